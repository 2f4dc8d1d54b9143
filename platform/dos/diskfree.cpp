// Free space as DOS reports it: cluster figures are 16-bit, so a large host disk shows at most
// 65,535 clusters of at most 32 KB instead of wrapping around.
#include <sys/statvfs.h>

#include <algorithm>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/machine/host.h"
#include "platform/testing.h"

namespace win {
namespace {

constexpr unsigned long long kMaxClusters = 65535;
constexpr unsigned kMaxClusterBytes = 32768;
constexpr unsigned long long kFallbackClusterBytes = 8192;

std::optional<testing::HostDiskBytes> g_hostOverride;

}  // namespace

void testing::OverrideHostDisk(std::optional<HostDiskBytes> figures) {
    g_hostOverride = figures;
}

unsigned _dos_getdiskfree(unsigned drive, diskfree_t* info) {
    if (info == nullptr) {
        return DOSERR_INVALID_DRIVE;
    }
    const char letter = drive == 0 ? DriveOfPath("") : static_cast<char>('A' + drive - 1);
    if (drive > 26) {
        return DOSERR_INVALID_DRIVE;
    }
    const MachineSpec& machine = CurrentMachine();
    auto found = machine.drives.find(letter);
    if (found == machine.drives.end() || found->second.hostFolder.empty()) {
        return DOSERR_INVALID_DRIVE;
    }
    unsigned long long total = 0;
    unsigned long long free = 0;
    if (g_hostOverride) {
        total = g_hostOverride->total;
        free = g_hostOverride->free;
    } else {
        struct statvfs figures {};
        if (statvfs(found->second.hostFolder.c_str(), &figures) != 0) {
            return DOSERR_INVALID_DRIVE;
        }
        total = static_cast<unsigned long long>(figures.f_blocks) * figures.f_frsize;
        free = static_cast<unsigned long long>(figures.f_bavail) * figures.f_frsize;
    }

    DiskSpec disk;
    if (auto it = machine.disks.find(letter); it != machine.disks.end()) {
        disk = it->second;
    }
    if (host::HasSimulatedSpace(letter)) {
        free = host::SimulatedFree(letter);
        total = std::max(total, free);
    }
    const unsigned bytesPerSector = disk.bytesPerSector.value_or(512);
    unsigned sectorsPerCluster = 1;
    if (disk.sectorsPerCluster) {
        sectorsPerCluster = *disk.sectorsPerCluster;
    } else if (bytesPerSector != 0) {
        // The smallest cluster that keeps the disk within 16-bit cluster numbers.
        while (total / (static_cast<unsigned long long>(bytesPerSector) * sectorsPerCluster) >
                   kMaxClusters &&
               bytesPerSector * sectorsPerCluster * 2 <= kMaxClusterBytes) {
            sectorsPerCluster *= 2;
        }
    }
    // Some drives report a zero sector or cluster size. The geometry is then reported as it
    // is, and the cluster counts are of 8192-byte clusters, the size a program falls back to
    // when the product is zero, so that its reading of the free space agrees with the writes.
    unsigned long long cluster =
        static_cast<unsigned long long>(bytesPerSector) * sectorsPerCluster;
    if (cluster == 0) {
        cluster = kFallbackClusterBytes;
    }
    const unsigned long long avail = std::min(kMaxClusters, free / cluster);
    info->bytes_per_sector = bytesPerSector;
    info->sectors_per_cluster = sectorsPerCluster;
    info->avail_clusters = static_cast<unsigned>(avail);
    info->total_clusters =
        static_cast<unsigned>(std::max(avail, std::min(kMaxClusters, total / cluster)));
    return 0;
}

}  // namespace win
