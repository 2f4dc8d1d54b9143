#include "core/memory.h"

#include <cstdint>
#include <cstring>

#include "core/boxes.h"
#include "core/log.h"
#include "core/services.h"
#include "platform/kernel.h"

namespace {

constexpr win::WORD kSmallBlockSize = 32;
constexpr win::WORD kPoolBlockCount = 500;
// The data area starts with a reference back to its pool. Each slot holds the in-use word and
// the link word, padded so that the 32 data bytes are aligned for any pointer a caller keeps.
constexpr win::WORD kAreaHeader = 8;
constexpr win::WORD kSlotHeader = 8;
constexpr win::WORD kSlotSize = kSlotHeader + kSmallBlockSize;
constexpr win::DWORD kAreaSize = kAreaHeader + static_cast<win::DWORD>(kPoolBlockCount) * kSlotSize;
static_assert(kAreaSize < 0x10000, "slot offsets are words");

struct SmallPool {
    win::WORD blockSize;
    win::WORD blockCount;
    win::WORD freeCount;
    win::WORD firstFree;  // offset of the first free slot in the data area, 0 when none
    unsigned char* data;
    SmallPool* next;
};

struct Slot {
    win::WORD inUse;
    win::WORD link;  // next free slot's offset while free, the requested size while in use
};

SmallPool* pools = nullptr;
win::WORD globalCount = 0;
win::WORD globalPeak = 0;

Slot* SlotAt(unsigned char* data, win::WORD offset) {
    return reinterpret_cast<Slot*>(data + offset);
}

void* GlobalBlock(win::DWORD size, bool cleared = true) {
    const win::UINT flags = win::GMEM_MOVEABLE | (cleared ? win::GMEM_ZEROINIT : 0u);
    for (;;) {
        win::HGLOBAL handle = win::GlobalAlloc(flags, size);
        void* address = handle != 0 ? win::GlobalLock(handle) : nullptr;
        if (address != nullptr) {
            ++globalCount;
            if (globalCount > globalPeak) {
                globalPeak = globalCount;
            }
            return address;
        }
        if (handle != 0) {
            win::GlobalFree(handle);
        }
        if (!MemoryRetry()) {
            // Writes held back to go out together are made, as they were made at once before.
            LogRunBeforeDisk();
            win::FatalAppExit(0, "Setup cannot continue.");
        }
    }
}

win::BOOL FreeGlobalBlock(void* block) {
    win::HGLOBAL handle = win::GlobalHandle(block);
    if (handle == 0) {
        return win::FALSE;
    }
    // Only the start of a block releases it; an address inside one (a pool's slot header,
    // say) must not free the whole block.
    void* start = win::GlobalLock(handle);
    win::GlobalUnlock(handle);
    if (start != block) {
        return win::FALSE;
    }
    win::GlobalUnlock(handle);
    if (win::GlobalFree(handle) != 0) {
        return win::FALSE;
    }
    --globalCount;
    return win::TRUE;
}

SmallPool* NewPool() {
    auto* pool = static_cast<SmallPool*>(GlobalBlock(sizeof(SmallPool)));
    pool->data = static_cast<unsigned char*>(GlobalBlock(kAreaSize));
    pool->blockSize = kSmallBlockSize;
    pool->blockCount = kPoolBlockCount;
    pool->freeCount = kPoolBlockCount;
    pool->firstFree = kAreaHeader;
    std::memcpy(pool->data, &pool, sizeof pool);
    for (win::WORD i = 0; i < kPoolBlockCount; ++i) {
        win::WORD offset = static_cast<win::WORD>(kAreaHeader + i * kSlotSize);
        Slot* slot = SlotAt(pool->data, offset);
        slot->inUse = 0;
        slot->link = i + 1 < kPoolBlockCount ? static_cast<win::WORD>(offset + kSlotSize) : 0;
    }
    pool->next = pools;
    pools = pool;
    return pool;
}

void* TakeSlot(SmallPool* pool, win::DWORD size) {
    win::WORD offset = pool->firstFree;
    Slot* slot = SlotAt(pool->data, offset);
    pool->firstFree = slot->link;
    slot->link = static_cast<win::WORD>(size);
    slot->inUse = 1;
    --pool->freeCount;
    unsigned char* block = pool->data + offset + kSlotHeader;
    std::memset(block, 0, kSmallBlockSize);
    return block;
}

// The pool whose data area holds block as a slot's data, or null for a global block.
SmallPool* PoolOf(const void* block, win::WORD* offset) {
    auto address = reinterpret_cast<const unsigned char*>(block);
    for (SmallPool* pool = pools; pool != nullptr; pool = pool->next) {
        const unsigned char* first = pool->data + kAreaHeader + kSlotHeader;
        const unsigned char* end = pool->data + kAreaSize;
        // Compare as integers: addresses of unrelated blocks are not ordered by the language.
        auto a = reinterpret_cast<std::uintptr_t>(address);
        if (a >= reinterpret_cast<std::uintptr_t>(first) &&
            a < reinterpret_cast<std::uintptr_t>(end) &&
            (a - reinterpret_cast<std::uintptr_t>(first)) % kSlotSize == 0) {
            *offset = static_cast<win::WORD>(a - reinterpret_cast<std::uintptr_t>(pool->data) -
                                             kSlotHeader);
            return pool;
        }
    }
    return nullptr;
}

}  // namespace

void* MemAlloc(win::DWORD size) {
    if (size <= kSmallBlockSize) {
        for (SmallPool* pool = pools; pool != nullptr; pool = pool->next) {
            if (pool->freeCount != 0) {
                return TakeSlot(pool, size);
            }
        }
        return TakeSlot(NewPool(), size);
    }
    return GlobalBlock(size);
}

void* MemAllocUncleared(win::DWORD size) {
    if (size <= kSmallBlockSize) {
        return MemAlloc(size);
    }
    return GlobalBlock(size, false);
}

win::BOOL MemFree(void* block) {
    if (block == nullptr) {
        return win::FALSE;
    }
    win::WORD offset = 0;
    if (SmallPool* pool = PoolOf(block, &offset)) {
        Slot* slot = SlotAt(pool->data, offset);
        if (slot->inUse == 0) {
            ErrorBox("Small block already free");
            return win::FALSE;
        }
        slot->inUse = 0;
        slot->link = pool->firstFree;
        pool->firstFree = offset;
        ++pool->freeCount;
        return win::TRUE;
    }
    return FreeGlobalBlock(block);
}

win::WORD MemReleasePools() {
    while (pools != nullptr) {
        SmallPool* pool = pools;
        pools = pool->next;
        FreeGlobalBlock(pool->data);
        FreeGlobalBlock(pool);
    }
    return globalPeak;
}

win::WORD MemGlobalCount() {
    return globalCount;
}
