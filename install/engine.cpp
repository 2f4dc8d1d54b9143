// The install engine: prepares the destination, then walks the file table, copying each
// member's archive out of the package and extracting it into its folder under DestDir.
#include "install/engine.h"
#include "platform/ansi.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/filehelpers.h"
#include "core/log.h"
#include "core/runstate.h"
#include "core/services.h"
#include "install/pif.h"
#include "install/sysfile.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "setup/package.h"
#include "ui/dialogs.h"
#include "ui/gauge.h"

char MergeDir[257];
win::BYTE UnzipCommand[80];

namespace {

constexpr int kCopyDialog = 200;
constexpr int kPresetCopyDialog = 220;
constexpr int kStoppedDialog = 212;
constexpr int kGaugeControl = 502;
constexpr int kCurrentFileControl = 503;
constexpr std::size_t kMaxPath = 256;
constexpr std::size_t kShownChars = 30;
constexpr std::size_t kShownTail = 24;

using win::AnsiUpperChar;

bool SameText(const char* a, const char* b) {
    return win::lstrcmpi(a, b) == 0;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// A name from the package that stays inside its base folder: relative, no drive, no step up.
// Folders are separated by backslashes only: names are split at them to find their folder, so
// a forward slash (which the machine also takes as a separator) would name another file.
bool StaysInside(const char* name) {
    if (name == nullptr || name[0] == '\0' || IsSeparator(name[0]))
        return false;
    if (std::strchr(name, ':') != nullptr || std::strchr(name, '/') != nullptr)
        return false;
    const char* part = name;
    for (;;) {
        const char* end = part;
        while (*end != '\0' && !IsSeparator(*end))
            ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.')
            return false;
        if (*end == '\0')
            return true;
        part = end + 1;
    }
}

// Names that would leave the base folder or not fit a path buffer joined to it are refused.
bool AcceptName(const char* name, const char* base) {
    if (!StaysInside(name)) {
        LogWrite("Refused %s (not a name inside %s)", name != nullptr ? name : "", base);
        return false;
    }
    if (std::strlen(base) + 1 + std::strlen(name) > kMaxPath) {
        LogWrite("Refused %s (path too long)", name);
        return false;
    }
    return true;
}

// A member names a file: no empty part (a doubled or trailing backslash) and no "." part.
bool IsFileName(const char* name) {
    const char* part = name;
    for (;;) {
        const char* end = std::strchr(part, '\\');
        std::size_t length =
            end != nullptr ? static_cast<std::size_t>(end - part) : std::strlen(part);
        if (length == 0 || (length == 1 && part[0] == '.'))
            return false;
        if (end == nullptr)
            return true;
        part = end + 1;
    }
}

bool IsMergeMember(const char* name) {
    const TextList* lists[] = {&SetupInfo.MergeMembersA, &SetupInfo.MergeMembersB};
    for (const TextList* list : lists)
        for (win::WORD i = 0; i < list->count; ++i)
            if (list->firsts != nullptr && list->firsts[i] != nullptr &&
                SameText(list->firsts[i], name))
                return true;
    return false;
}

bool IsDotEntry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

void PutWord(int offset, win::WORD value) {
    UnzipCommand[offset] = win::LOBYTE(value);
    UnzipCommand[offset + 1] = win::HIBYTE(value);
}

void PutDword(int offset, win::DWORD value) {
    PutWord(offset, win::LOWORD(value));
    PutWord(offset + 2, win::HIWORD(value));
}

win::WORD UnzipCallbackA(win::WORD, win::WORD, win::WORD, win::WORD, win::WORD, win::WORD) {
    return 1;
}

win::WORD UnzipCallbackB(win::WORD, win::WORD, win::WORD, win::WORD, win::WORD, win::WORD,
                         win::WORD, win::WORD, win::WORD, win::WORD) {
    return 1;
}

// The current-file text for control 503: a long path shows as "..." and its tail.
void ShowCurrentFile(win::HWND dialog, const char* text) {
    char shown[kMaxPath + 2];
    std::size_t length = std::strlen(text);
    if (length > kShownChars) {
        std::strcpy(shown, "...");
        std::strcpy(shown + 3, text + length - kShownTail);
    } else {
        std::strcpy(shown, text);
    }
    for (char* p = shown; *p != '\0'; ++p)
        *p = AnsiUpperChar(*p);
    win::SetDlgItemText(dialog, kCurrentFileControl, shown);
}

void SetGauge(win::HWND dialog, win::UINT message, win::DWORD value) {
    win::SendDlgItemMessage(dialog, kGaugeControl, message, 0, static_cast<win::LPARAM>(value));
}

// The file set aside for a member; readOnly: the file it was taken from was read-only.
struct SetAsideFile {
    char path[kMaxPath + 16];
    bool readOnly;
};

// A set-aside copy keeps the read-only attribute of the file it was, which DOS never deletes.
bool RemoveSetAside(const char* path) {
    unsigned attrib = 0;
    if (win::_dos_getfileattr(path, &attrib) == 0 && (attrib & win::A_RDONLY) != 0)
        win::_dos_setfileattr(path, attrib & ~win::A_RDONLY & ~win::A_SUBDIR);
    return RemoveFile(path);
}

// Extracts again after the prompts that allow it; anything else ends the install with the
// component's code. A full disk first gives up the file set aside for this member (kept), so
// the member needs no more room than when the old file is simply replaced.
void ExtractWithRetries(const char* tempPath, const char* target, const char* directory,
                        SetAsideFile* kept) {
    win::WORD rc;
    do {
        RemoveFile(target);
        rc = ExtractMember(tempPath, directory);
        switch (rc) {
            case 0:
            case 49:  // skipped: the size check decides
                rc = 0;
                break;
            case 4:
            case 5:
                if (!MemoryRetry())
                    FatalErrorCode = 1000u + rc;
                break;
            case 28:
            case 50:
                if (rc == 50 && kept->path[0] != '\0') {
                    if (RemoveSetAside(kept->path) && kept->readOnly)
                        LogWrite("Removed the previous read-only %s to make room", target);
                    kept->path[0] = '\0';
                    break;
                }
                if (!DiskSpaceRetry())
                    FatalErrorCode = 1000u + rc;
                break;
            default:
                FatalErrorCode = 1000u + rc;
                break;
        }
    } while (rc != 0 && FatalErrorCode == 0);
}

// The file that a member replaces is set aside beside it until the new one has passed its size
// check, so that a broken member never leaves the client without the file it had. Gives false
// (and an empty kept path) when there is nothing to set aside or it cannot be moved; the
// extraction then removes the old file first, as it always does.
bool SetAside(const char* target, SetAsideFile* kept) {
    kept->path[0] = '\0';
    kept->readOnly = false;
    unsigned attrib = 0;
    if (!FileExists(target) || win::_dos_getfileattr(target, &attrib) != 0)
        return false;
    char folder[kMaxPath + 4];
    DirPart(target, folder);
    for (unsigned n = 0; n < 0x100; ++n) {
        char candidate[kMaxPath + 16];
        win::wsprintf(candidate, sizeof candidate, "%s\\~OLD%04X.TMP", folder, n);
        if (std::strlen(candidate) > kMaxPath || PathExists(candidate))
            continue;
        if (!RenameFile(target, candidate))
            return false;
        std::strcpy(kept->path, candidate);
        kept->readOnly = (attrib & win::A_RDONLY) != 0;
        return true;
    }
    return false;
}

// After a failed extraction the file set aside takes its place again, read-only as it was.
void PutBack(const char* target, const SetAsideFile& kept) {
    if (kept.path[0] == '\0')
        return;
    RemoveFile(target);
    if (RenameFile(kept.path, target))
        LogWrite("Put back the previous %s", target);
    else
        LogWrite("Couldn't put back %s, it is kept as %s", target, kept.path);
}

// Once the new file is in, the one set aside goes, also when it was read-only.
void DropSetAside(const char* target, const SetAsideFile& kept) {
    if (kept.path[0] == '\0')
        return;
    if (!RemoveSetAside(kept.path))
        LogWrite("Couldn't remove %s, the previous %s", kept.path, target);
    else if (kept.readOnly)
        LogWrite("Replaced read-only %s; the new one is not read-only", target);
}

// An archive up to this size is kept as it is copied into its temporary file, and the
// component reads it from memory instead of reading the file back; a larger one is read from
// the file, so that memory stays the same whatever the size of the members.
constexpr win::DWORD kKeptArchiveLimit = 256 * 1024;
std::vector<win::BYTE> g_keptArchive;

win::BYTE* RoomToKeep(win::DWORD size) {
    if (size == 0 || size > kKeptArchiveLimit) {
        return nullptr;
    }
    try {
        if (g_keptArchive.size() < size) {
            g_keptArchive.resize(size);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return g_keptArchive.data();
}

// One member of the walk from its temporary archive on; false ends the walk (FatalErrorCode or
// UserStop tells why).
bool InstallFromArchive(const PackageEntry* entry, const char* tempPath, const char* target,
                        const char* directory, bool systemMember) {
    win::HFILE archive = win::_lcreat(tempPath, 0);
    if (archive == win::HFILE_ERROR) {
        FatalErrorCode = 19;
        return false;
    }
    win::BYTE* image = RoomToKeep(entry->storedSize);
    if (!CopyMember(archive, entry, image)) {
        win::_lclose(archive);
        return false;
    }
    if (image != nullptr) {
        OfferToDunzip(tempPath, archive, image, entry->storedSize);
    }
    if (win::_lclose(archive) != 0) {
        FatalErrorCode = 20;
        return false;
    }
    PumpMessages();
    if (UserStop)
        return false;

    SetAsideFile kept{};
    SetAside(target, &kept);
    ExtractWithRetries(tempPath, target, directory, &kept);
    if (FatalErrorCode == 0 && FileSize(target) != entry->installedSize)
        FatalErrorCode = 21;
    if (FatalErrorCode != 0) {
        PutBack(target, kept);
        return false;
    }
    DropSetAside(target, kept);
    RemoveFile(tempPath);
    if (systemMember && !InstallSystemFile(target)) {
        FatalErrorCode = 30;
        return false;
    }
    return true;
}

// The folders members were extracted into during this walk.
std::vector<std::string> g_extractedInto;

bool InstallMember(win::HWND dialog, win::WORD index, const PackageEntry* entry) {
    char tempPath[kMaxPath + 4] = "";
    win::GetTempFileName(0, "dec", index, tempPath);

    char dirPart[kMaxPath + 4];
    DirPart(entry->name, dirPart);
    bool systemMember = SameText(dirPart, "SYSTEM");
    char target[kMaxPath + 4];
    char directory[kMaxPath + 4];
    if (systemMember) {
        DestPath(target, BaseName(entry->name));
        std::strcpy(directory, DestDir);
    } else {
        DestPath(target, entry->name);
        DestPath(directory, dirPart);
    }

    ShowCurrentFile(dialog, systemMember ? BaseName(entry->name) : target);
    if (SameText(entry->name, "DOSGAME.EXE"))
        WriteGamePif();
    MakeDirs(directory);
    bool targetFits = std::strlen(target) <= kShownChars;
    ShowCurrentFile(dialog, systemMember && !targetFits ? BaseName(entry->name) : target);

    bool known = false;
    for (const std::string& folder : g_extractedInto)
        known = known || SameText(folder.c_str(), directory);
    if (!known)
        g_extractedInto.emplace_back(directory);

    bool installed = InstallFromArchive(entry, tempPath, target, directory, systemMember);
    WithdrawFromDunzip();
    // The temporary archive never outlives its member, whatever ended it.
    if (!installed && tempPath[0] != '\0')
        RemoveFile(tempPath);
    return installed;
}

// Removes what matches the pattern in the folder: files that an interrupted run left, which
// nothing refers to any more.
void RemoveLeftovers(const char* folder, const char* pattern) {
    char search[260];
    PathJoin(search, folder, pattern, static_cast<const char*>(nullptr));
    FindRecord record{};
    int handle = FindFirstEntry(search, &record);
    if (handle == -1)
        return;
    do {
        if ((record.attrib & win::A_SUBDIR) != 0)
            continue;
        char path[260];
        PathJoin(path, folder, record.name, static_cast<const char*>(nullptr));
        if (RemoveSetAside(path))
            LogWrite("Removed %s, left by an earlier run", path);
    } while (FindNextEntry(handle, &record));
    FindEnd(handle);
}

// The temporary folder, as the names of the temporary archives are formed in it.
void RemoveStaleArchives() {
    char name[kMaxPath + 4] = "";
    win::GetTempFileName(0, "dec", 1, name);
    char folder[kMaxPath + 4];
    DirPart(name, folder);
    if (folder[0] != '\0')
        RemoveLeftovers(folder, "~DEC????.TMP");
}

}  // namespace

win::BOOL InstallFiles() {
    PrepareDestination();
    if (!InstallDunzip() || !LoadDunzip())
        return win::FALSE;

    LogWrite("Installing files");
    UserStop = 0;
    RemoveStaleArchives();
    g_extractedInto.clear();

    int dialogId = PresetDest ? kPresetCopyDialog : kCopyDialog;
    win::HWND dialog = OpenModeless(dialogId, COPYINGDIALOGPROC);
    win::DWORD range = FileTable->totalInstalled - MergeSizeA - MergeSizeB;
    SetGauge(dialog, GM_SETRANGE, range);

    win::DWORD position = 0;
    win::WORD start = 0;
    if (DunzipShipped) {
        position = FileTable->entries[0]->installedSize;
        start = 1;
    }

    for (win::WORD i = start; i < FileTable->count; ++i) {
        const PackageEntry* entry = FileTable->entries[i];
        if (IsPreserved(entry->name)) {
            LogWrite("Not installing %s (preserved)", entry->name);
            position += entry->installedSize;
            continue;
        }
        // Database images for the merge lie raw in the package; the merge reads them there.
        // Their bytes still count towards the position, as the gauge clamps at its range.
        if (IsMergeMember(entry->name)) {
            LogWrite("Not installing %s (merged)", entry->name);
            position += entry->installedSize;
            continue;
        }
        if (!AcceptName(entry->name, DestDir)) {
            position += entry->installedSize;
            continue;
        }
        if (!IsFileName(entry->name)) {
            LogWrite("Refused %s (not a file name)", entry->name);
            position += entry->installedSize;
            continue;
        }
        if (SameText(entry->name, "IDB\\MERGE.DB"))
            std::strcpy(MergeDir, DestDir);
        SetGauge(dialog, GM_SETPOS, position);
        if (!InstallMember(dialog, i, entry))
            break;
        position += entry->installedSize;
        PumpMessages();
        if (UserStop)
            break;
    }

    if (position == FileTable->totalInstalled)
        SetGauge(dialog, GM_SETPOS, position);
    CloseModeless(dialogId);

    if (FatalErrorCode != 0) {
        if (PresetDest)
            RemoveInstalledFiles();
        return win::FALSE;
    }
    if (UserStop) {
        LogWrite("User stopped install");
        if (PresetDest)
            RemoveInstalledFiles();
        else
            RunDialog(kStoppedDialog, "");
        return win::FALSE;
    }
    // Every member is in: a file set aside by an interrupted run holds an old copy of one of
    // them and is no longer needed.
    for (const std::string& folder : g_extractedInto)
        RemoveLeftovers(folder.c_str(), "~OLD????.TMP");
    return win::TRUE;
}

void PrepareDestination() {
    LogWrite("Preparing dest dir");
    const TextList& subdirs = SetupInfo.DestSubdirs;
    for (win::WORD i = 0; i < subdirs.count; ++i) {
        if (!AcceptName(subdirs.firsts[i], DestDir))
            continue;
        char path[kMaxPath + 4];
        MakeDirs(DestPath(path, subdirs.firsts[i]));
    }
    ApplyRenames();
}

void ApplyRenames() {
    const TextList& rules = SetupInfo.RenameRules;
    for (win::WORD i = 0; i < rules.count; ++i) {
        const char* pattern = rules.firsts[i];
        const char* newName = rules.partners != nullptr ? rules.partners[i] : nullptr;
        if (newName == nullptr || newName[0] == '\0')
            continue;
        if (!AcceptName(pattern, DestDir) || !AcceptName(newName, DestDir))
            continue;

        // Old names are taken from the destination: the rules rename the client's own files.
        char searchPattern[260];
        PathJoin(searchPattern, DestDir, pattern, static_cast<const char*>(nullptr));
        char dirPart[kMaxPath + 4];
        DirPart(pattern, dirPart);

        FindRecord record{};
        int handle = FindFirstEntry(searchPattern, &record);
        if (handle == -1)
            continue;
        do {
            const char* found = record.name;
            if (IsDotEntry(found))
                continue;
            char oldPath[260];
            PathJoin(oldPath, DestDir, dirPart, found, static_cast<const char*>(nullptr));
            char fileName[kMaxPath + 4];
            if (newName[0] == '*') {
                std::strcpy(fileName, found);
                char* dot = std::strchr(fileName, '.');
                if (dot != nullptr) {
                    const char* ext = std::strlen(newName) >= 2 ? newName + 2 : "";
                    std::strncpy(dot + 1, ext, sizeof fileName - (dot + 1 - fileName) - 1);
                    fileName[sizeof fileName - 1] = '\0';
                }
            } else {
                std::strcpy(fileName, newName);
            }
            char newPath[260];
            PathJoin(newPath, DestDir, dirPart, fileName, static_cast<const char*>(nullptr));
            // Renaming a file onto itself would first delete it.
            if (SameText(oldPath, newPath)) {
                LogWrite("Rename passed over (same file): %s", oldPath);
                continue;
            }
            LogWrite("Rename: %s -> %s", oldPath, newPath);
            RemoveFile(newPath);
            if (!RenameFile(oldPath, newPath))
                LogWrite("Rename failed");
        } while (FindNextEntry(handle, &record));
        FindEnd(handle);
    }
}

win::BOOL IsPreserved(const char* name) {
    const TextList& rules = SetupInfo.RenameRules;
    char nameDir[kMaxPath + 4];
    char nameStem[kMaxPath + 4];
    char nameExt[kMaxPath + 4];
    DirPart(name, nameDir);
    StemPart(name, nameStem);
    ExtPart(name, nameExt);
    for (win::WORD i = 0; i < rules.count; ++i) {
        const char* newName = rules.partners != nullptr ? rules.partners[i] : nullptr;
        if (newName != nullptr && newName[0] != '\0')
            continue;
        const char* pattern = rules.firsts[i];
        char part[kMaxPath + 4];
        if (!SameText(DirPart(pattern, part), nameDir))
            continue;
        StemPart(pattern, part);
        if (part[0] != '*' && !SameText(part, nameStem))
            continue;
        ExtPart(pattern, part);
        if (part[0] == '*' || SameText(part, nameExt))
            return win::TRUE;
    }
    return win::FALSE;
}

win::WORD ExtractMember(const char* archivePath, const char* directory) {
    win::DWORD archiveFar = win::MakeFarPointer(archivePath);
    win::DWORD directoryFar = win::MakeFarPointer(directory);
    win::DWORD callbackAFar = win::MakeFarPointer(reinterpret_cast<const void*>(&UnzipCallbackA));
    win::DWORD callbackBFar = win::MakeFarPointer(reinterpret_cast<const void*>(&UnzipCallbackB));

    std::memset(UnzipCommand, 0, sizeof UnzipCommand);
    PutWord(0x00, sizeof UnzipCommand);
    PutWord(0x02, 8);
    PutDword(0x04, archiveFar);
    PutDword(0x12, directoryFar);
    PutWord(0x1A, 1);
    PutWord(0x1C, 1);
    PutWord(0x20, 1);
    PutWord(0x22, 1);
    PutDword(0x2E, callbackAFar);
    PutWord(0x3C, 1);
    PutDword(0x46, callbackBFar);

    win::WORD rc = CallDunzip(UnzipCommand);

    win::ReleaseFarPointer(callbackBFar);
    win::ReleaseFarPointer(callbackAFar);
    win::ReleaseFarPointer(directoryFar);
    win::ReleaseFarPointer(archiveFar);
    return rc;
}

void RemoveInstalledFiles() {
    if (DestDir[0] == '\0' || !PathExists(DestDir))
        return;
    LogWrite("Cleaning up");
    for (win::WORD i = 0; FileTable != nullptr && i < FileTable->count; ++i) {
        const char* name = FileTable->entries[i]->name;
        // Members that were never written here must not take a client file of their name.
        if (IsPreserved(name) || IsMergeMember(name) || !StaysInside(name))
            continue;
        if (std::strlen(DestDir) + 1 + std::strlen(name) > kMaxPath)
            continue;
        char path[kMaxPath + 4];
        RemoveFile(DestPath(path, name));
    }
}

namespace {

void DeleteMatches(const TextList& list, const char* base) {
    for (win::WORD i = 0; i < list.count; ++i) {
        const char* entry = list.firsts[i];
        if (!AcceptName(entry, base))
            continue;
        char pattern[260];
        PathJoin(pattern, base, entry, static_cast<const char*>(nullptr));
        char directory[260];
        std::strcpy(directory, pattern);
        char* slash = std::strrchr(directory, '\\');
        if (slash != nullptr)
            *slash = '\0';
        else
            directory[0] = '\0';

        FindRecord record{};
        int handle = FindFirstEntry(pattern, &record);
        if (handle == -1)
            continue;
        do {
            if (IsDotEntry(record.name))
                continue;
            char path[260];
            PathJoin(path, directory, record.name, static_cast<const char*>(nullptr));
            RemoveFile(path);
            LogWrite("Deleted file %s", path);
        } while (FindNextEntry(handle, &record));
        FindEnd(handle);
    }
}

}  // namespace

void DeleteListedFiles() {
    DeleteMatches(SetupInfo.WinDirDeletes, WindowsDir);
    DeleteMatches(SetupInfo.DestDeletes, DestDir);
}
