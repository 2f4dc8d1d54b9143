#include "install/engine.h"

char MergeDir[257];

win::BOOL InstallFiles() {
    return win::FALSE;
}
void PrepareDestination() {}
void ApplyRenames() {}
win::BOOL IsPreserved(const char*) {
    return win::FALSE;
}
win::WORD ExtractMember(const char*, const char*) {
    return 47;
}
void RemoveInstalledFiles() {}
void DeleteListedFiles() {}
