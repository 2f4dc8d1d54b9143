// Global memory: blocks behind 16-bit handles, as the Win16 handle table has them. Blocks never
// move, so a locked address stays valid until the block is freed.
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/kernel.h"
#include "platform/testing.h"

namespace win {
namespace {

// Hands out heap blocks under numeric handles and finds them again by handle or by address.
// GlobalAlloc enters each block in g_blocks and g_byAddress, and GlobalFree takes it out of both;
// the two maps must stay in step, because GlobalHandle looks up in the first whatever it finds in
// the second. Lock counts are kept for GlobalUnlock's answer and do not hold back GlobalFree.
struct Block {
    void* memory = nullptr;
    DWORD size = 0;
    int locks = 0;
};

// Handle values step by 2 from here, leaving room below for the fixed handles of the system.
constexpr unsigned kFirstHandle = 0x0106;
constexpr unsigned kLastHandle = 0xFFFE;

std::map<HGLOBAL, Block> g_blocks;
std::map<const char*, HGLOBAL> g_byAddress;
unsigned g_nextHandle = kFirstHandle;
int g_failures = 0;

// Moves on from the last value given, so a freed handle is not reused until the counter has
// wrapped round. The check for a full table comes first because the search below would otherwise
// never end.
HGLOBAL FreeHandle() {
    const std::size_t slots = (kLastHandle - kFirstHandle) / 2 + 1;
    if (g_blocks.size() >= slots) {
        return 0;
    }
    while (true) {
        const auto handle = static_cast<HGLOBAL>(g_nextHandle);
        g_nextHandle += 2;
        if (g_nextHandle > kLastHandle) {
            g_nextHandle = kFirstHandle;
        }
        if (g_blocks.count(handle) == 0) {
            return handle;
        }
    }
}

}  // namespace

void testing::FailNextGlobalAllocs(int count) {
    // A negative count switches the forced failures off.
    g_failures = count < 0 ? 0 : count;
}

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    if (g_failures > 0) {
        --g_failures;
        return 0;
    }
    const HGLOBAL handle = FreeHandle();
    if (handle == 0) {
        return 0;
    }
    // An empty block still takes one byte so that it has an address of its own; its recorded size
    // stays 0, which is what GlobalSize reports.
    const std::size_t size = bytes == 0 ? 1 : bytes;
    void* memory = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(1, size) : std::malloc(size);
    if (memory == nullptr) {
        return 0;
    }
    g_blocks[handle] = Block{memory, bytes, 0};
    g_byAddress[static_cast<const char*>(memory)] = handle;
    return handle;
}

void* GlobalLock(HGLOBAL block) {
    auto it = g_blocks.find(block);
    if (it == g_blocks.end()) {
        return nullptr;
    }
    ++it->second.locks;
    return it->second.memory;
}

BOOL GlobalUnlock(HGLOBAL block) {
    auto it = g_blocks.find(block);
    if (it == g_blocks.end() || it->second.locks == 0) {
        return FALSE;
    }
    // TRUE means that locks remain. FALSE covers the last unlock as well as an unknown or unlocked
    // block.
    return --it->second.locks > 0 ? TRUE : FALSE;
}

// Returns 0 on success and the handle itself when it is unknown.
HGLOBAL GlobalFree(HGLOBAL block) {
    auto it = g_blocks.find(block);
    if (it == g_blocks.end()) {
        return block;
    }
    g_byAddress.erase(static_cast<const char*>(it->second.memory));
    std::free(it->second.memory);
    g_blocks.erase(it);
    return 0;
}

HGLOBAL GlobalHandle(const void* address) {
    if (address == nullptr || g_byAddress.empty()) {
        return 0;
    }
    const auto* at = static_cast<const char*>(address);
    // Finds the first block that starts after the address and steps back to the one that starts at
    // or before it. For a block of 16 bytes at 1000, address 1015 belongs to it and 1016 does not.
    auto it = g_byAddress.upper_bound(at);
    if (it == g_byAddress.begin()) {
        return 0;
    }
    --it;
    const Block& block = g_blocks.at(it->second);
    const std::size_t extent = block.size == 0 ? 1 : block.size;
    if (std::less<const char*>()(at, it->first + extent)) {
        return it->second;
    }
    return 0;
}

DWORD GlobalSize(HGLOBAL block) {
    auto it = g_blocks.find(block);
    return it == g_blocks.end() ? 0 : it->second.size;
}

}  // namespace win
