// Far pointers as tokens: records laid out for the 16-bit world keep a 32-bit value that names
// a host address through this table.
#include <map>

#include "platform/kernel.h"

namespace win {
namespace {

std::map<DWORD, void*> g_targets;
DWORD g_next = 0x00010000;

}  // namespace

DWORD MakeFarPointer(const void* address) {
    if (address == nullptr) {
        return 0;
    }
    while (g_targets.count(g_next) != 0 || g_next == 0) {
        ++g_next;
    }
    const DWORD token = g_next++;
    g_targets[token] = const_cast<void*>(address);
    return token;
}

void* FarPointerTarget(DWORD farPointer) {
    auto it = g_targets.find(farPointer);
    return it == g_targets.end() ? nullptr : it->second;
}

void ReleaseFarPointer(DWORD farPointer) {
    g_targets.erase(farPointer);
}

}  // namespace win
