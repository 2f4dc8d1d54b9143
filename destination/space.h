// Destination checks and the disk-space estimate.
#pragma once

#include "platform/types.h"

extern win::WORD FreeMegabytes;

win::BOOL GetDiskSpace(const char* path, win::DWORD* sectorsPerCluster, win::DWORD* bytesPerSector,
                       win::DWORD* availableClusters, win::DWORD* totalClusters);
win::BOOL DriveHasRoom(int driveIndex, win::DWORD byteCount);
// The clusters DriveHasRoom asks for: one sector and one cluster beyond the exact need, or
// byteCount / 8196 when a geometry figure is 0.
win::DWORD ClustersNeeded(win::DWORD byteCount, win::DWORD bytesPerSector,
                          win::DWORD sectorsPerCluster);
win::DWORD ClusterRound(win::DWORD size, win::DWORD cluster);
win::DWORD PackageNeed(win::DWORD cluster);
win::DWORD ExistingSavings(win::DWORD cluster, const char* directory);
win::BOOL EstimateSpace(int driveIndex, const char* directory, win::DWORD* total);
win::BOOL IsValidDirName(const char* text);
win::BOOL AskDirectory(int dialogId, const char* text);
win::BOOL EnsureSpace();
