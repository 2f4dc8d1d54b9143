// The simulated free space of drives with a [disk X] FreeBytes: writes use it up, shrinking
// and deleting give it back.
#include <map>

#include "platform/machine.h"
#include "platform/machine/host.h"

namespace win::host {
namespace {

std::map<char, unsigned long long> g_free;

}  // namespace

bool HasSimulatedSpace(char drive) {
    return g_free.count(drive) != 0;
}

unsigned long long SimulatedFree(char drive) {
    auto it = g_free.find(drive);
    return it == g_free.end() ? 0 : it->second;
}

void ChargeSpace(char drive, long long bytes) {
    auto it = g_free.find(drive);
    if (it == g_free.end() || bytes == 0) {
        return;
    }
    if (bytes > 0) {
        const auto taken = static_cast<unsigned long long>(bytes);
        it->second = taken >= it->second ? 0 : it->second - taken;
    } else {
        it->second += static_cast<unsigned long long>(-bytes);
    }
}

void ResetSpace() {
    g_free.clear();
    for (const auto& [letter, disk] : CurrentMachine().disks) {
        if (disk.freeBytes) {
            g_free[letter] = *disk.freeBytes;
        }
    }
}

}  // namespace win::host
