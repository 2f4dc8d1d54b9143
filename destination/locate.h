// destination/: where the update goes. Locating the installed client (here), the destination
// checks and the disk-space estimate (space.h, diskspace.cpp).
//
// Finding the installed client: WIN.INI's AppPath, then every fixed drive.
#pragma once

#include "core/filehelpers.h"
#include "platform/types.h"

extern FileStamp BestTime;
extern char BestDir[257];
extern win::BOOL SearchAborted;

win::BOOL LocateClient(char* destination);
win::BOOL IsAcceptedInstallation(const char* folder);
win::BOOL DISKSEARCHDIALOGPROC(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
void SearchTree(const char* folder, const char* programFile);
win::BOOL CheckCandidate(const char* folder);
win::BOOL JudgeDatabase(const char* databasePath);

// Puts BestTime, BestDir, SearchAborted and FreeMegabytes back to their start values (tests).
void ResetTargetState();
