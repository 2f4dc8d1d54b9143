// Destination checks: a typed directory's form, the space the package needs on a drive, and
// the two prompts (the edit dialogs and the Retry/Cancel box) that the main sequence runs.
#include "destination/space.h"
#include "platform/ansi.h"

#include <cstring>

#include "core/log.h"
#include "core/runstate.h"
#include "destination/locate.h"
#include "platform/dos.h"
#include "platform/kernel.h"
#include "setup/package.h"
#include "ui/dialogs.h"

win::WORD FreeMegabytes = 0;

namespace {

constexpr win::DWORD kDefaultCluster = 8192;
constexpr win::DWORD kMergeReserve = 0x500000;
constexpr char kMergeDatabase[] = "IDB\\MERGE.DB";
constexpr char kMainDatabase[] = "IDB\\MAIN.IDX";

constexpr int kResultCancel = 406;
constexpr int kResultRestore = 409;

constexpr char kNotValidText[] =
    "You've entered a directory name that is not valid.\n\nPlease check your typing and try "
    "again.";
constexpr char kNoRoomText[] =
    "There isn't enough room on the drive you specified to update Halvana.\n\nPlease make more "
    "space available to continue.";
constexpr char kRetryText[] =
    "There is not enough disk space to update Halvana.  At least %lu free bytes are required "
    "for this update.\n\nTo make more disk space available, switch to the Windows File Manager "
    "to delete any unnecessary files on your hard disk.  Then, return to Setup and select 'Try  "
    "Again'.\n\nSelecting 'Cancel' will exit Setup.";

char UpperAscii(char c) {
    return win::AnsiUpperChar(c);
}

bool SameNameIgnoringCase(const char* a, const char* b) {
    return win::lstrcmpi(a, b) == 0;
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A member name that could reach outside the destination is never installed, so an existing
// file there is no replaced file.
bool StaysInsideDestination(const char* name) {
    if (name[0] == '\\' || name[0] == '/' || (name[0] != '\0' && name[1] == ':')) {
        return false;
    }
    const char* component = name;
    for (const char* p = name;; ++p) {
        if (*p == '\\' || *p == '/' || *p == '\0') {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') {
                return false;
            }
            if (*p == '\0') {
                return true;
            }
            component = p + 1;
        }
    }
}

// The entry's path below directory, as DestPath would form it there; false when it would not
// fit, so no other file's size is credited for it.
bool JoinFits(char (&path)[kPathChars], const char* directory, const char* name) {
    const std::size_t dirLength = std::strlen(directory);
    const bool endsInSeparator =
        dirLength != 0 && (directory[dirLength - 1] == '\\' || directory[dirLength - 1] == '/');
    const char* separator = endsInSeparator ? "" : "\\";
    if (dirLength + std::strlen(separator) + std::strlen(name) > kPathChars - 1) {
        return false;
    }
    win::wsprintf(path, sizeof path, "%s%s%s", directory, separator, name);
    return true;
}

int FirstCountedEntry() {
    return DunzipShipped ? 1 : 0;
}

void CopyDestination(char (&out)[kPathChars]) {
    std::memcpy(out, DestDir, sizeof out);
    out[sizeof out - 1] = '\0';
}

int DriveIndexOf(const char* directory) {
    return UpperAscii(directory[0]) - 'A';
}

}  // namespace

win::DWORD ClusterRound(win::DWORD size, win::DWORD cluster) {
    if (cluster == 0) {
        cluster = kDefaultCluster;
    }
    return (size + cluster) / cluster * cluster;
}

win::DWORD PackageNeed(win::DWORD cluster) {
    win::DWORD sum = 0;
    if (FileTable != nullptr) {
        for (int i = FirstCountedEntry(); i < FileTable->count; ++i) {
            const PackageEntry* entry = FileTable->entries[i];
            const win::DWORD rounded = ClusterRound(entry->installedSize, cluster);
            sum += rounded;
            // The shipped merge database lies beside the copy that the merge grows from it.
            if (SameNameIgnoringCase(entry->name, kMergeDatabase)) {
                sum += rounded;
            }
        }
    }
    return sum - MergeSizeB - MergeSizeA;
}

win::DWORD ExistingSavings(win::DWORD cluster, const char* directory) {
    win::DWORD credit = 0;  // summed as a signed 32-bit figure, kept unsigned to wrap cleanly
    if (FileTable != nullptr) {
        for (int i = FirstCountedEntry(); i < FileTable->count; ++i) {
            const PackageEntry* entry = FileTable->entries[i];
            // The main database is merged into, never replaced.
            if (SameNameIgnoringCase(entry->name, kMainDatabase) ||
                !StaysInsideDestination(entry->name)) {
                continue;
            }
            char path[kPathChars];
            if (!JoinFits(path, directory, entry->name) || !FileExists(path)) {
                continue;
            }
            const win::DWORD oldSize = ClusterRound(FileSize(path), cluster);
            const win::DWORD newSize = ClusterRound(entry->installedSize, cluster);
            const bool oldSmaller =
                static_cast<win::LONG>(oldSize) < static_cast<win::LONG>(newSize);
            credit += oldSmaller ? oldSize : newSize;
        }
    }
    return static_cast<win::LONG>(credit) < 0 ? 0 : credit;
}

win::BOOL EstimateSpace(int driveIndex, const char* directory, win::DWORD* total) {
    if (total != nullptr) {
        *total = 0;
    }
    const char letter = static_cast<char>('A' + driveIndex);
    const char root[4] = {letter, ':', '\\', '\0'};
    if (win::_access(root, 2) != 0) {
        LogWrite("%s not writable", root);
        return win::FALSE;
    }
    win::DWORD sectorsPerCluster = 0;
    win::DWORD bytesPerSector = 0;
    win::DWORD availableClusters = 0;
    if (!GetDiskSpace(root, &sectorsPerCluster, &bytesPerSector, &availableClusters, nullptr)) {
        return win::FALSE;
    }

    win::DWORD cluster = bytesPerSector * sectorsPerCluster;
    if (cluster == 0) {
        cluster = kDefaultCluster;
    }
    const win::DWORD freeBytes = cluster * availableClusters;
    FreeMegabytes = static_cast<win::WORD>(freeBytes >> 20);
    LogWrite("Drive %c: cluster size = %lu, free space = %lu", letter, cluster, freeBytes);

    win::DWORD need = PackageNeed(cluster);
    if (SetupInfo.MergeMembersA.count != 0) {
        need += kMergeReserve;
    }
    const win::DWORD savings = ExistingSavings(cluster, directory);
    LogWrite("Space needed = %lu, extra from old = %lu, existing savings = %lu", need,
             win::DWORD{0}, savings);
    if (savings < need) {
        need -= savings;
    }
    LogWrite("Total = %lu", need);
    if (total != nullptr) {
        *total = need;
    }
    if (need < freeBytes) {
        LogWrite("It'll fit");
        return win::TRUE;
    }
    LogWrite("Won't fit");
    return win::FALSE;
}

win::BOOL IsValidDirName(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length < 3 || !IsAsciiLetter(text[0]) || text[1] != ':' || text[2] != '\\') {
        return win::FALSE;
    }
    static constexpr char kForbidden[] = "*+=;:\"?/<>,";
    for (std::size_t i = 3; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E || std::strchr(kForbidden, c) != nullptr) {
            return win::FALSE;
        }
    }

    // Only the last component is held to 8.3; the earlier ones are the user's own business.
    const char* last = std::strrchr(text, '\\') + 1;
    const std::size_t lastLength = std::strlen(last);
    const char* dot = std::strrchr(last, '.');
    if (dot == nullptr) {
        return lastLength <= 8 ? win::TRUE : win::FALSE;
    }
    const std::size_t stem = static_cast<std::size_t>(dot - last);
    const std::size_t extension = lastLength - stem - 1;
    return stem <= 8 && extension <= 3 ? win::TRUE : win::FALSE;
}

win::BOOL AskDirectory(int dialogId, const char* text) {
    char editText[kPathChars];
    CopyDestination(editText);

    for (;;) {
        const int result = RunEditDialog(dialogId, editText, text);
        // A dialog that cannot be shown is no answer, and asking again would never end.
        if (result == kResultCancel || result <= 0) {
            return win::FALSE;
        }
        if (result == kResultRestore) {
            CopyDestination(editText);
            continue;
        }

        // The destination is kept without a trailing backslash, except for a drive root.
        char candidate[kPathChars];
        std::memcpy(candidate, editText, sizeof candidate);
        std::size_t length = std::strlen(candidate);
        bool accepted = IsValidDirName(candidate);
        while (accepted && length > 3 && candidate[length - 1] == '\\') {
            candidate[--length] = '\0';
        }
        accepted = accepted && PathExists(candidate) && IsAcceptedInstallation(candidate);
        if (!accepted) {
            ErrorBox(kNotValidText);
            continue;
        }
        if (!EstimateSpace(DriveIndexOf(candidate), candidate, nullptr)) {
            ErrorBox(kNoRoomText);
            continue;
        }
        std::memcpy(DestDir, candidate, sizeof candidate);
        return win::TRUE;
    }
}

win::BOOL EnsureSpace() {
    // A drive the machine does not have (a destination given with P) has no space to make:
    // it is an invalid folder, not a full disk.
    if (IsAsciiLetter(DestDir[0]) && DestDir[1] == ':' &&
        win::GetDriveType(DriveIndexOf(DestDir)) == 0) {
        LogWrite("Drive %c: does not exist", UpperAscii(DestDir[0]));
        ErrorBox(kNotValidText);
        return win::FALSE;
    }
    for (;;) {
        win::DWORD total = 0;
        if (EstimateSpace(DriveIndexOf(DestDir), DestDir, &total)) {
            return win::TRUE;
        }
        if (!RetryBox(kRetryText, total)) {
            return win::FALSE;
        }
    }
}
