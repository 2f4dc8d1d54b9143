// Writes with a disk-space prompt, the two fixed retry prompts, and path joining.
#pragma once

#include "platform/types.h"

// Writes count bytes at the file's position; on a short write rewinds and asks
// DiskSpaceRetry. False (and UserStop set) when the user gives up.
win::BOOL WriteRetry(win::HFILE file, const void* buffer, win::WORD count);
win::BOOL DiskSpaceRetry();
win::BOOL MemoryRetry();

// Joins the parts (up to a null end marker) with backslashes into out (260 bytes), or into a
// new MemAlloc block when out is null. Empty parts are skipped; a part ending in a backslash
// loses it. Text beyond 259 characters is cut at the buffer.
char* PathJoin(char* out, ...);
