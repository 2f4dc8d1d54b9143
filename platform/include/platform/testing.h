// Hooks for tests of the platform and of its users: faults and figures a test cannot get
// from the host on demand.
#pragma once

#include <filesystem>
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

// How often the directory cache read a host folder's entries since the machine was installed.
unsigned long long FolderReads();
// Whether the host was seen to give the folder's file system change times finer than its clock
// tick, so that a cached listing is confirmed exactly by the folder's stamp alone. Elsewhere a
// folder changed within the current tick is read again when it is next looked at.
bool FineFolderStamps(const std::filesystem::path& hostFolder);

}  // namespace win::testing
