// Destination checks and the disk-space estimate.
#pragma once

#include "platform/types.h"

extern win::WORD FreeMegabytes;

win::BOOL GetDiskSpace(const char* path, win::DWORD* sectorsPerCluster, win::DWORD* bytesPerSector,
                       win::DWORD* availableClusters, win::DWORD* totalClusters);
win::BOOL DriveHasRoom(int driveIndex, win::DWORD byteCount);
win::DWORD ClusterRound(win::DWORD size, win::DWORD cluster);
win::DWORD PackageNeed(win::DWORD cluster);
win::DWORD ExistingSavings(win::DWORD cluster, const char* directory);
// The directory tests expect the total in whole clusters: with 4096-byte clusters a member of
// 10000 bytes adds 12288 to the figure the retry box names.
win::BOOL EstimateSpace(int driveIndex, const char* directory, win::DWORD* total);
win::BOOL IsValidDirName(const char* text);
win::BOOL AskDirectory(int dialogId, const char* text);
win::BOOL EnsureSpace();
