// USER's text services for the ANSI character set (Windows-1252): upper-casing and comparing
// without case, as the program's file-name comparisons and displayed names need them.
#pragma once

#include "platform/types.h"

namespace win {

// The capital of one character: a-z and the accented small letters of the set.
char AnsiUpperChar(char c);
// Upper-cases a zero-terminated text in place and returns it.
char* AnsiUpper(char* text);
// Upper-cases count characters in place; returns count.
UINT AnsiUpperBuff(char* text, UINT count);
// Compares two texts without case: < 0, 0 or > 0.
int lstrcmpi(const char* a, const char* b);

}  // namespace win
