// The decompression component: the stand-in for dunzip.dll, built on libzip. Bound by
// LoadLibrary("...\\dunzip.dll") and GetProcAddress(.., "dunzip").
#pragma once

#include "platform/types.h"

namespace win::unzip {

// The entry point: takes the 80-byte command record (little-endian, far pointers as tokens of
// MakeFarPointer) and returns the component's 16-bit result code.
using DunzipProc = WORD (*)(BYTE* command);

WORD dunzip(BYTE* command);

// Makes the component known to LoadLibrary; Boot calls it.
void RegisterDunzip();

}  // namespace win::unzip
