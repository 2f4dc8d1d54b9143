// The install engine: puts the package's members into DestDir.
#pragma once

#include "platform/types.h"

extern char MergeDir[257];

win::BOOL InstallFiles();
void PrepareDestination();
void ApplyRenames();
win::BOOL IsPreserved(const char* name);
win::WORD ExtractMember(const char* archivePath, const char* directory);
void RemoveInstalledFiles();
void DeleteListedFiles();
