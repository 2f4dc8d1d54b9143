/*
 * Keeps the user in charge when a resource runs short: failed writes and allocations ask through a
 * retry box, and the answer decides whether the caller's loop goes round again. It also joins path
 * parts within a fixed length.
 */
#include "core/services.h"

#include <cstdarg>
#include <cstring>

#include "core/boxes.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "platform/kernel.h"

namespace {

constexpr std::size_t kJoinLimit = 259;

}  // namespace

win::BOOL WriteRetry(win::HFILE file, const void* buffer, win::WORD count) {
    win::LONG position = win::_llseek(file, 0, win::SEEK_CURRENT);
    for (;;) {
        win::UINT written = win::_lwrite(file, buffer, count);
        if (written == count) {
            return win::TRUE;
        }
        // Rewind so that a retry rewrites the same bytes at the same place.
        win::_llseek(file, position, win::SEEK_BEGIN);
        // Giving up leaves the file position back at the start of this write.
        if (!DiskSpaceRetry()) {
            UserStop = 1;
            return win::FALSE;
        }
    }
}

win::BOOL DiskSpaceRetry() {
    return RetryBox(
        "Setup needs more disk space.\n\nPlease make more space available and select 'Retry' "
        "below.");
}

// The allocator calls this in a loop and ends the program when the answer is no.
win::BOOL MemoryRetry() {
    return RetryBox(
        "There isn't enough memory available to continue.\n\nClose one or more applications "
        "and select 'Retry' below.");
}

char* PathJoin(char* out, ...) {
    char work[kJoinLimit + 1] = "";
    std::size_t length = 0;
    std::va_list parts;
    va_start(parts, out);
    while (const char* part = va_arg(parts, const char*)) {
        if (*part == '\0') {
            continue;
        }
        if (length != 0 && length < kJoinLimit) {
            work[length++] = '\\';
        }
        std::size_t room = kJoinLimit - length;
        std::size_t take = std::strlen(part);
        if (take > room) {
            take = room;
        }
        std::memcpy(work + length, part, take);
        length += take;
        work[length] = '\0';
        // Dropping the backslash here lets the next part add exactly one: "C:\" and "IDB" give
        // "C:\IDB". A lone "C:\" therefore comes out as "C:".
        if (length != 0 && work[length - 1] == '\\') {
            work[--length] = '\0';
        }
    }
    va_end(parts);
    if (out == nullptr) {
        out = static_cast<char*>(MemAlloc(static_cast<win::DWORD>(length + 1)));
    }
    std::memcpy(out, work, length + 1);
    return out;
}
