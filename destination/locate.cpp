// Finding the installed client: the folder WIN.INI remembers, else a walk of every fixed drive
// for the client's program file, each installation judged by its main database's version.
#include "destination/locate.h"

#include <cstring>

#include "clientdb/db.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/services.h"
#include "destination/space.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "setup/driver.h"
#include "setup/package.h"
#include "ui/dialogs.h"

// Keeps the newest accepted installation in BestTime and BestDir, where a BestTime of 0 means that
// none has been accepted yet. LocateClient resets that state, tries the remembered folder and, if
// it is not accepted, runs SearchTree on the fixed drives. A folder that holds the program file
// goes to CheckCandidate, which asks JudgeDatabase about the version and records the folder if its
// stamp is newer. SearchTree pumps messages as it goes, so the dialog procedure can set
// SearchAborted and unwind the recursion.
FileStamp BestTime = 0;
char BestDir[257] = "";
// Stays set after an aborted search, and SearchTree returns at once until LocateClient or
// ResetTargetState clears it.
win::BOOL SearchAborted = win::FALSE;

namespace {

constexpr int kSearchDialog = 202;
constexpr int kFolderControl = 501;
constexpr int kExitButton = 403;
constexpr std::size_t kMaxPath = 256;
constexpr char kProgramFile[] = "VURO.EXE";

// The open search dialog's folder line, for showing each folder; 0 outside LocateClient. It is
// looked up once: the walk sets its text for every folder it enters.
win::HWND FolderLine = 0;

// Cuts text that is too long and always terminates it; size must be at least 1.
void CopyText(char* out, const char* text, std::size_t size) {
    std::size_t n = std::strlen(text);
    if (n >= size) {
        n = size - 1;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Whether folder + "\" + name still is a DOS path; a longer one cannot exist there, and a cut
// one would name another folder (and could make the walk go round forever).
bool JoinFits(const char* folder, const char* name) {
    // Counts a separator even after a root's own backslash: "C:\" with "VURO.EXE" counts as 12,
    // though the joined path has 11 characters.
    return std::strlen(folder) + 1 + std::strlen(name) <= kMaxPath;
}

}  // namespace

win::BOOL JudgeDatabase(const char* databasePath) {
    DbHandle db = nullptr;
    if (DbOpen(databasePath, &db) != 0) {
        LogWrite("IAB:DBO failed on %s", databasePath);
        return win::FALSE;
    }

    // Both stay 0 when the version record cannot be read, so only an accepted word of 0 would then
    // match.
    unsigned major = 0;
    unsigned minor = 0;
    win::DWORD size = 0;
    auto* data = static_cast<win::BYTE*>(DbRead(db, GID_VERSION, nullptr, &size));
    if (data != nullptr) {
        // A record too short for a byte reads as 0 for it.
        if (size > 1) {
            major = data[1];
        }
        if (size > 2) {
            minor = data[2];
        }
        MemFree(data);
    }
    DbClose(db);

    bool accepted = false;
    for (win::WORD i = 0; i < SetupInfo.AcceptedDbVersionCount && i < 64; ++i) {
        const unsigned word = SetupInfo.AcceptedDbVersions[i];
        // A word below 256 accepts its major version with any minor; a larger one needs both,
        // minor in the high byte. For example, 3 accepts every 3.x, while 515 (2 * 256 + 3)
        // accepts only major 3 with minor 2.
        if ((word < 256 && word == major) || word == minor * 256 + major) {
            accepted = true;
            break;
        }
    }
    LogWrite("IAB:Verdict for %s (build %0X) = %s", databasePath, major, accepted ? "yes" : "no");
    return accepted ? win::TRUE : win::FALSE;
}

// True means that a main database was found here, not that its version was accepted; acceptance
// shows only in BestTime.
win::BOOL CheckCandidate(const char* folder) {
    char idbFolder[260];
    PathJoin(idbFolder, folder, "IDB", nullptr);
    char database[260];
    FileStamp stamp = 0;
    if (DbFind(database, idbFolder, DB_ID_MAIN, &stamp) == nullptr) {
        return win::FALSE;
    }
    // A zero stamp cannot be recorded, as it would read as "none accepted".
    if (stamp == 0) {
        return win::TRUE;
    }
    LogWrite("CFA:Time for %s = %lu", database, stamp);
    // The strict comparison keeps the first folder found when two stamps are equal.
    if (JudgeDatabase(database) && stamp > BestTime) {
        BestTime = stamp;
        CopyText(BestDir, folder, sizeof BestDir);
    }
    return win::TRUE;
}

// Overwrites the shared best result, so a call during a search would lose what that search had
// found.
win::BOOL IsAcceptedInstallation(const char* folder) {
    BestTime = 0;
    return CheckCandidate(folder) && BestTime != 0 ? win::TRUE : win::FALSE;
}

void SearchTree(const char* folder, const char* programFile) {
    if (SearchAborted) {
        return;
    }
    if (FolderLine != 0) {
        win::SetWindowText(FolderLine, folder);
    }

    bool found = false;
    if (JoinFits(folder, programFile)) {
        char program[260];
        PathJoin(program, folder, programFile, nullptr);
        found = FileExists(program) && CheckCandidate(folder);
    }
    PumpMessages();
    // An installation ends the descent even if its version was rejected. The abort flag is tested
    // again because pumping may just have set it.
    if (found || SearchAborted || !JoinFits(folder, "*.*")) {
        return;
    }

    // Each level keeps its own search record, so the walk can nest to any depth.
    char pattern[260];
    PathJoin(pattern, folder, "*.*", nullptr);
    FindRecord record{};
    const int search = FindFirstEntry(pattern, &record);
    if (search == -1) {
        return;
    }
    do {
        // Following "." or ".." would recurse without end; this also skips any other folder whose
        // name starts with a dot.
        if ((record.attrib & win::A_SUBDIR) == 0 || record.name[0] == '.') {
            continue;
        }
        if (!JoinFits(folder, record.name)) {
            continue;
        }
        char subfolder[260];
        PathJoin(subfolder, folder, record.name, nullptr);
        SearchTree(subfolder, programFile);
    } while (!SearchAborted && FindNextEntry(search, &record));
    // Reached after an abort too, so each nesting level closes its own search.
    FindEnd(search);
}

// The destination must hold 257 bytes; it is left empty on every failure.
win::BOOL LocateClient(char* destination) {
    destination[0] = '\0';
    const win::HWND dialog = OpenModeless(kSearchDialog, DISKSEARCHDIALOGPROC);
    if (dialog == 0) {
        return win::FALSE;
    }
    FolderLine = win::GetDlgItem(dialog, kFolderControl);
    SearchAborted = win::FALSE;
    BestTime = 0;

    win::GetProfileString("VURO", "AppPath", "", BestDir, sizeof BestDir);
    if (BestDir[0] != '\0') {
        char database[260];
        const int n = win::wsprintf(database, sizeof database, "%s\\idb\\main.idx", BestDir);
        if (n > 0 && static_cast<std::size_t>(n) <= kMaxPath && FileExists(database)) {
            LogWrite("AppPath = %s", BestDir);
            if (FolderLine != 0) {
                win::SetWindowText(FolderLine, BestDir);
            }
            CheckCandidate(BestDir);
        }
    }

    if (BestTime == 0) {
        // BestDir may still hold the remembered folder that was not accepted.
        BestDir[0] = '\0';
        for (int drive = 0; drive < 26 && !SearchAborted; ++drive) {
            const int type = win::GetDriveType(drive);
            if (type == 1) {
                break;
            }
            if (type == win::DRIVE_FIXED) {
                char root[4] = {static_cast<char>('A' + drive), ':', '\\', '\0'};
                SearchTree(root, kProgramFile);
            }
        }
    }

    CloseModeless(kSearchDialog);
    FolderLine = 0;

    // An abort discards even an installation already accepted.
    if (SearchAborted) {
        LogWrite("User aborted disk search");
        return win::FALSE;
    }
    if (BestTime == 0) {
        LogWrite("No previous ver found");
        return win::FALSE;
    }
    LogWrite("Most recent = %s", BestDir);
    CopyText(destination, BestDir, 257);
    return win::TRUE;
}

win::BOOL DISKSEARCHDIALOGPROC(win::HWND dialog, win::UINT message, win::WPARAM wParam,
                               win::LPARAM) {
    if (message == win::WM_INITDIALOG) {
        return win::TRUE;
    }
    if (message == win::WM_COMMAND && wParam == kExitButton) {
        // If the user declines to exit, the flag stays clear and the walk goes on.
        if (UserExitPrompt(dialog)) {
            SearchAborted = win::TRUE;
        }
        return win::TRUE;
    }
    return win::FALSE;
}

void ResetTargetState() {
    BestTime = 0;
    BestDir[0] = '\0';
    SearchAborted = win::FALSE;
    FolderLine = 0;
    FreeMegabytes = 0;
}
