// Hooks for tests of the platform and of its users: faults and figures a test cannot get
// from the host on demand.
#pragma once

#include <optional>

namespace win::testing {

// The next count GlobalAlloc calls fail, as when memory runs out.
void FailNextGlobalAllocs(int count);

// Host disk figures for every drive's free-space query, in bytes, in place of what the host
// reports (for a disk larger than the test machine has). nullopt restores the host's figures.
struct HostDiskBytes {
    unsigned long long total = 0;
    unsigned long long free = 0;
};
void OverrideHostDisk(std::optional<HostDiskBytes> figures);

}  // namespace win::testing
