/*
 * Carries a run from the start-up checks to the exit status. SetupMain reads the options, opens
 * the package and hands over to MainSequence, which settles the destination and calls
 * InstallSequence; RunCleanup and EndOfRun then follow, whether or not those steps succeeded.
 * Outcomes travel through shared run state rather than return values: EndOfRun reads UserExit,
 * UserStop, FatalErrorCode, ClientLaunched and RestartNeeded to pick the last dialogs, the status
 * and the restart. The start-up refusals return before any of this.
 */
#include "setup/driver.h"

#include <cstring>

#include "clientdb/merge.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "destination/locate.h"
#include "destination/space.h"
#include "install/engine.h"
#include "install/progman.h"
#include "install/sysini.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "setup/package.h"
#include "setup/report.h"
#include "ui/dialogs.h"
#include "ui/frame.h"

namespace {

// Where the fatal-error box sends the user.
constexpr const char* kSupportTelephone = "1-800-555-0148";

constexpr int kWelcomeDialog = 201;
constexpr int kExitDialog = 205;
constexpr int kReviewDialog = 208;
constexpr int kUpdatedDialog = 213;
constexpr int kNotFoundDialog = 215;
constexpr int kRestartDialog = 218;
constexpr int kLaunchDialog = 219;
constexpr int kInstalledDialog = 221;
constexpr int kUnfinishedDialog = 222;

// Restart, launch and exit each act on one exact answer from RunDialog, so a dialog that is closed
// or cannot be shown means no restart, no launch and no exit.
constexpr int kUpdateButton = 401;
constexpr int kReviewButton = 402;
constexpr int kExitButton = 403;
constexpr int kRestartNowButton = 408;
constexpr int kLaunchButton = 412;

// The start-up refusals end the run before anything else: no log line, no window.
constexpr int kRefused = 4;

void Refuse(const char* text) {
    ErrorBox("%s", text);
    ReportRefusal(text);
}

void WriteVersionFile() {
    if (DestDir[0] == '\0') {
        return;  // no destination: never write into the root of C:
    }
    char path[kPathChars + 16];
    DestPath(path, "VERSION.INF");
    // DestPath leaves the path empty when it does not fit.
    if (path[0] == '\0') {
        return;
    }
    win::WritePrivateProfileString("Application Information", "Application", "nuv.exe", path);
    win::WritePrivateProfileString("Application Information", "Version", SetupInfo.VersionString,
                                   path);
}

// Offers the launch until the user declines or WinExec reports success, which is a value of 32 or
// more. A failed start shows the dialog again, and declining then sets ClientLaunched back to 0,
// so the flag is 1 on return only after a real start.
void LaunchLoop() {
    for (;;) {
        int r = RunDialog(kLaunchDialog, nullptr);
        if (r != kLaunchButton) {
            ClientLaunched = 0;
            return;
        }
        ClientLaunched = 1;
        // The 16 extra bytes hold " -P " and " -R ". With a restart pending, A.EXE and C:\X give
        // "A.EXE -P C:\X -R "; EndOfRun then leaves out its own restart.
        char command[sizeof SetupInfo.LaunchProgram + kPathChars + 16];
        win::wsprintf(command, sizeof command, "%s -P %s%s", SetupInfo.LaunchProgram, DestDir,
                      RestartNeeded ? " -R " : "");
        if (win::WinExec(command, win::SW_SHOW) >= 32) {
            return;
        }
    }
}

// The end of the run after the clean-up; returns the exit status.
int EndOfRun() {
    if (!UserExit && !UserStop) {
        if (WriteVersionInf == 1) {
            WriteVersionFile();
        }
        if (SetupInfo.LaunchProgram[0] != '\0' && FatalErrorCode == 0) {
            LaunchLoop();
        }
        if (!ClientLaunched && FatalErrorCode == 0) {
            if (!QuietFinish) {
                bool installed = SetupInfo.LaunchProgram[0] == '\0' && PresetDest;
                RunDialog(installed ? kInstalledDialog : kUpdatedDialog, nullptr);
            }
            // QuietFinish does not silence this question. Any answer but the restart button clears
            // the flag that the ExitWindows test below reads.
            if (RestartNeeded && RunDialog(kRestartDialog, nullptr) != kRestartNowButton) {
                RestartNeeded = 0;
            }
        }
    } else if (PresetDest) {
        if (!QuietFinish) {
            RunDialog(kUnfinishedDialog, nullptr);
        }
        // With a preset destination, leaving outranks an error: code 9 together with UserStop ends
        // as status 3 here, but as status 1 without the preset.
        FatalErrorCode = 0;
    }
    DestroyFrame();
    // Must stay after RunCleanup, which still hands blocks to MemFree.
    LogWrite("Peak handles = %u", MemReleasePools());
    int status = 0;
    if (FatalErrorCode != 0) {
        LogWrite("Fatal error #%u", FatalErrorCode);
        ErrorBox(
            "An error (#%u) has occurred, and Setup is unable to continue.\n\nThis problem could "
            "be caused by a corrupted copy of the Setup program or by a bad disk.  It might be "
            "helpful to reset your system and try again.  If the problem persists, please "
            "contact Halvana Customer Relations at %s for assistance.",
            FatalErrorCode, kSupportTelephone);
        status = 1;
    } else if (UserStop) {
        status = 3;
    } else if (UserExit) {
        status = 2;
    }
    // Flushed before the restart below, which can end the session.
    LogFlush();
    UnregisterDdeClient();
    if (!ClientLaunched && RestartNeeded) {
        win::ExitWindows(win::EW_RESTARTWINDOWS, 0);
    }
    ReportOutcome(status);
    return status;
}

}  // namespace

int SetupMain(win::HINSTANCE instance, win::HINSTANCE previous, const char* commandLine,
              int /*show*/) {
    ClientLaunched = 0;
    if (previous != 0) {
        Refuse("The Setup program is already running.");
        return kRefused;
    }
    if (win::FindWindow("NUV Frame", nullptr) != 0 ||
        win::FindWindow("NUV Frame25", nullptr) != 0 || win::GetModuleHandle("VURO.EXE") != 0) {
        Refuse("Please exit Halvana before running the Setup program.");
        return kRefused;
    }
    AppInstance = instance;
    win::GetWindowsDirectory(WindowsDir, kPathChars);
    // Parsed before the first log line, so that crash mode already governs how that line is
    // written.
    ParseOptions(commandLine);
    if (CrashMode) {
        LogWrite("Opt: Crash mode");
    }
    if (SkipModem) {
        LogWrite("Opt: Skip modem");
    }
    if (PackagePath[0] != '\0') {
        LogWrite("Opt: Install file = %s", PackagePath);
    }
    // Windows does not start without SYSTEM.INI: an interrupted run is mended before anything else.
    RecoverSystemIni();
    RegisterDdeClient();
    // The order matters: the frame's title comes from the block that ReadSetupInfo parses, and
    // that needs the open file.
    if (OpenPackage() && ReadSetupInfo() && CreateFrame(SetupInfo.FrameTitle)) {
        MainSequence();
    }
    // Runs even when the chain above stopped halfway. It frees the package's lists but leaves the
    // text fields of SetupInfo, which EndOfRun still reads for the version and the launch command.
    RunCleanup();
    return EndOfRun();
}

void MainSequence() {
    if (PresetDest) {
        // Copies DestDir's full size, so PresetDir must be at least as large.
        std::memcpy(DestDir, PresetDir, sizeof DestDir);
        if (EnsureSpace()) {
            InstallSequence();
        } else {
            UserExit = 1;
        }
        return;
    }
    if (SetupInfo.NotFirstDisk[0] != '\0') {
        ErrorBox(
            "This is not the first disk of the setup program.\nPlease insert Disk 1 and run "
            "SETUP.EXE");
        UserExit = 1;
        return;
    }
    LocateClient(DestDir);
    if (UserExit) {
        return;
    }
    // An empty DestDir after the search means no client was found; only then is the user asked for
    // a folder.
    if (DestDir[0] == '\0' && !AskDirectory(kNotFoundDialog, SetupInfo.NotFoundText)) {
        UserExit = 1;
        return;
    }
    for (;;) {
        int r = RunDialog(kWelcomeDialog, SetupInfo.WelcomeText);
        if (r <= 0) {
            // A welcome that cannot be shown cannot be answered; asking again would never end.
            UserExit = 1;
            return;
        }
        if (r == kUpdateButton) {
            // Declining the space check leaves before anything is installed.
            if (EnsureSpace()) {
                InstallSequence();
            } else {
                UserExit = 1;
            }
            return;
        }
        if (r == kReviewButton) {
            if (AskDirectory(kReviewDialog, nullptr)) {
                InstallSequence();
                return;
            }
            // No folder was chosen, so the welcome dialog is shown again.
            continue;
        }
        if (UserExitPrompt(0)) {
            return;
        }
    }
}

win::BOOL InstallSequence() {
    if (!InstallFiles()) {
        return win::FALSE;
    }
    // A failed merge takes the new files out again and never reaches the deletions below, so the
    // listed files are still there.
    if (!MergeDatabase()) {
        RemoveInstalledFiles();
        return win::FALSE;
    }
    DeleteListedFiles();
    if (SetupInfo.ItemFile[0] != '\0') {
        char path[kPathChars + 16];
        DestPath(path, SetupInfo.ItemFile);
        // The package can set QuietFinish to any word: 2 would suppress the completion dialogs,
        // which test for nonzero, yet still add the item.
        if (QuietFinish != 1) {
            // An item without its program would start nothing; the group stays as it was.
            if (path[0] == '\0') {
                LogWrite("No Program Manager item: the program's path does not fit");
            } else {
                AddProgmanItem(SetupInfo.GroupName, SetupInfo.ItemTitle, path);
            }
        }
    }
    return win::TRUE;
}

// Returns TRUE once the user confirms leaving. The window is hidden while the question is up and
// comes back only if the user stays; 0 means there is no window to hide.
win::BOOL UserExitPrompt(win::HWND window) {
    if (window != 0) {
        win::ShowWindow(window, win::SW_HIDE);
    }
    if (RunDialog(kExitDialog, nullptr) == kExitButton) {
        LogWrite("User exit");
        UserExit = 1;
        return win::TRUE;
    }
    if (window != 0) {
        win::ShowWindow(window, win::SW_SHOW);
    }
    return win::FALSE;
}

win::BOOL RunCleanup() {
    ReleasePackage();
    return win::TRUE;
}
