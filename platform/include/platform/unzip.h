// The decompression component: the stand-in for dunzip.dll, built on libzip. Bound by
// LoadLibrary("...\\dunzip.dll") and GetProcAddress(.., "dunzip").
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace win::unzip {

// The entry point: takes the 80-byte command record (little-endian, far pointers as tokens of
// MakeFarPointer) and returns the component's 16-bit result code.
using DunzipProc = WORD (*)(BYTE* command);

WORD dunzip(BYTE* command);

// The bytes the caller has just written to the archive file still open as written, which
// archivePath names: while that path names this very file, unchanged, the component reads
// them instead of opening the file again. A later offer replaces this one; an offer of no
// bytes is none.
void OfferArchive(const char* archivePath, HFILE written, const BYTE* bytes, std::size_t size);
// The component reads every archive from its file again.
void WithdrawArchive();

// Makes the component known to LoadLibrary; Boot calls it.
void RegisterDunzip();

}  // namespace win::unzip
