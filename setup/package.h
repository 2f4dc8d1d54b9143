// The setup package: the setup-info block, the file table and the members' stored bytes,
// appended to the program (found through the locator block) or given as an install file.
#pragma once

#include <cstddef>

#include "platform/types.h"

struct PackageEntry {
    win::DWORD installedSize;
    win::DWORD storedSize;
    win::DWORD dataOffset;  // absolute offset of the stored bytes in the package file
    char name[1];           // zero-terminated, allocated to its length
};

struct FileTableData {
    win::WORD count;
    win::DWORD totalInstalled;
    PackageEntry* entries[1];  // count references, allocated to the count
};

struct TextList {
    win::WORD count = 0;
    char** firsts = nullptr;
    char** partners = nullptr;  // pair lists only
};

struct SetupInfoData {
    char SpareText[257];
    char GroupName[64];
    char ItemTitle[128];
    char ItemFile[64];
    char FrameTitle[64];
    char VersionString[32];
    char WelcomeText[512];
    char NotFoundText[256];
    char LaunchProgram[32];
    char NotFirstDisk[32];
    win::WORD DbVersion;
    win::WORD SpareDwordCount;
    win::DWORD* SpareDwords;
    TextList SparePairs;
    TextList RenameRules;
    TextList DestSubdirs;
    TextList WinDirDeletes;
    TextList DestDeletes;
    TextList MergeMembersA;
    TextList MergeMembersB;
    win::WORD AcceptedDbVersionCount;
    win::WORD AcceptedDbVersions[64];
    win::WORD SpareWordCount;
    win::WORD SpareWords[64];
};

extern SetupInfoData SetupInfo;
extern FileTableData* FileTable;    // null until read
extern FileTableData* MergeTableA;  // null unless MergeMembersA has entries
extern FileTableData* MergeTableB;  // null unless MergeMembersB has entries
extern win::DWORD MergeSizeA;
extern win::DWORD MergeSizeB;

extern char PackagePath[257];
extern win::HFILE PackageFile;  // HFILE_ERROR while not open
extern char LocatorText[20];
extern win::BOOL DunzipShipped;

// A member's name is joined to DestDir in path buffers; a longer name can never be installed.
inline constexpr std::size_t kMemberNameLimit = 256;

// The names a package may hold, shared by the reader and the package tool's check and
// extraction so that they always agree. A name is a path relative to the destination with
// backslashes between its folders.
//
// Why a file-table name is refused, or nullptr for a name the setup installs: empty, over
// kMemberNameLimit, absolute, with a drive, with a forward slash, with a ".." component, or a
// component that names no file (empty or ".").
const char* MemberNameFault(const char* name);
// A merge-list name stands for the file-table entry of the same name, ignoring case.
bool SameMemberName(const char* a, const char* b);
// The index of the first of count entries (nameOf(i) gives the i-th name) that a merge-list
// name stands for; -1 when none does, and the package is refused.
template <typename NameOf>
long MergeMemberIndex(const char* listName, std::size_t count, NameOf nameOf) {
    for (std::size_t i = 0; i < count; ++i) {
        if (SameMemberName(nameOf(i), listName)) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// The locator block that the package builder patches: "_ZoffZ_" NUL, offset at +8,
// LocatorText at +12 (32 bytes).
inline constexpr int kLocatorSize = 32;

win::BOOL OpenPackage();
win::BOOL ReadSetupInfo();
// kept: room for the entry's stored size, which then also receives the bytes copied.
win::BOOL CopyMember(win::HFILE file, const PackageEntry* entry, win::BYTE* kept = nullptr);
win::BOOL InstallDunzip();
win::BOOL LoadDunzip();
void UnloadDunzip();
// Calls the loaded entry point with the command record; 0xFFFF when none is loaded.
win::WORD CallDunzip(win::BYTE* command);
// The loaded component may read an archive just written to the open file written from these
// bytes instead of from the file (see win::unzip::OfferArchive); Withdraw ends that.
void OfferToDunzip(const char* archivePath, win::HFILE written, const win::BYTE* bytes,
                   std::size_t size);
void WithdrawFromDunzip();
win::BOOL DunzipLoaded();
// DestDir + "\" + name into out (257 bytes), or DestDir alone for an empty name; under a drive
// root ("D:\") no second separator. An empty text (and a log line) when the joined path would
// not fit.
char* DestPath(char* out, const char* name);
// Releases everything the reader holds (part of RunCleanup).
void ReleasePackage();
