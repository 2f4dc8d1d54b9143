// The drive's free-space figures, and whether a number of bytes fits in its free clusters.
#include <cctype>

#include "destination/space.h"
#include "platform/dos.h"

using win::DWORD;

// Only the first character of path picks the drive, so a path that starts with anything but a
// letter fails. On failure the outputs stay untouched, and a null output pointer skips that
// figure.
win::BOOL GetDiskSpace(const char* path, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* availableClusters, DWORD* totalClusters) {
    unsigned drive = 0;  // the current drive
    if (path != nullptr && path[0] != 0) {
        int letter = std::toupper(static_cast<unsigned char>(path[0]));
        if (letter < 'A' || letter > 'Z') {
            return win::FALSE;
        }
        // DOS numbers drives from 1 here, so "C:\" gives 3, while 0 stays free to mean the current
        // drive.
        drive = static_cast<unsigned>(letter - 'A' + 1);
    }
    win::diskfree_t info{};
    if (win::_dos_getdiskfree(drive, &info) != 0) {
        return win::FALSE;
    }
    if (sectorsPerCluster != nullptr) {
        *sectorsPerCluster = info.sectors_per_cluster & 0xFFFF;
    }
    if (bytesPerSector != nullptr) {
        *bytesPerSector = info.bytes_per_sector & 0xFFFF;
    }
    if (availableClusters != nullptr) {
        *availableClusters = info.avail_clusters & 0xFFFF;
    }
    if (totalClusters != nullptr) {
        *totalClusters = info.total_clusters & 0xFFFF;
    }
    return win::TRUE;
}

DWORD ClustersNeeded(DWORD byteCount, DWORD bytesPerSector, DWORD sectorsPerCluster) {
    if (bytesPerSector == 0 || sectorsPerCluster == 0) {
        return byteCount / 8196;
    }
    // Both steps add a whole unit before dividing, so an exact multiple counts one more. With
    // 512-byte sectors and 4 sectors per cluster, 2048 bytes give 5 sectors and then 2 clusters.
    const DWORD sectors = (byteCount + bytesPerSector) / bytesPerSector;
    return (sectors + sectorsPerCluster) / sectorsPerCluster;
}

win::BOOL DriveHasRoom(int driveIndex, DWORD byteCount) {
    if (driveIndex < 0 || driveIndex > 25) {
        return win::FALSE;
    }
    const char root[4] = {static_cast<char>('A' + driveIndex), ':', '\\', 0};
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD available = 0;
    if (!GetDiskSpace(root, &sectorsPerCluster, &bytesPerSector, &available, nullptr)) {
        return win::FALSE;
    }
    const DWORD clusters = ClustersNeeded(byteCount, bytesPerSector, sectorsPerCluster);
    // The comparison is strict: a drive with exactly the needed clusters free is refused.
    return available > clusters ? win::TRUE : win::FALSE;
}
