// The tracked allocator: blocks of up to 32 bytes from pools of 500 slots, larger ones as
// global blocks, with the count and peak of global blocks held.
#pragma once

#include "platform/types.h"

// A zero-filled block of at least size bytes. Never returns null: it retries or ends the run.
void* MemAlloc(win::DWORD size);
// A block whose bytes are left as they come, counted as MemAlloc counts it, for a buffer that
// every use fills before it reads: clearing it would only touch its pages.
void* MemAllocUncleared(win::DWORD size);
win::BOOL MemFree(void* block);
// Releases every pool and returns the peak count of global blocks.
win::WORD MemReleasePools();
// The count of global blocks held now (tests).
win::WORD MemGlobalCount();
