// install/: putting the package on the machine. The install engine (here), system files
// (sysfile.h), the SYSTEM.INI sharing driver (sysini.h), the PIF writer (pif.h) and the
// Program Manager DDE client (progman.h).
//
// The install engine: puts the package's members into DestDir.
#pragma once

#include "platform/types.h"

extern char MergeDir[257];
// The command record handed to the decompression component, filled before every call.
extern win::BYTE UnzipCommand[80];

win::BOOL InstallFiles();
void PrepareDestination();
void ApplyRenames();
win::BOOL IsPreserved(const char* name);
win::WORD ExtractMember(const char* archivePath, const char* directory);
void RemoveInstalledFiles();
void DeleteListedFiles();
