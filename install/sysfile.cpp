// System files: a member of the package's SYSTEM folder replaces an older file of the Windows
// system folder or is added to it; the file-sharing driver also goes into SYSTEM.INI.
#include "install/sysfile.h"
#include "platform/ansi.h"

#include <cstring>

#include "core/filehelpers.h"
#include "core/log.h"
#include "core/runstate.h"
#include "core/services.h"
#include "install/sysini.h"
#include "platform/kernel.h"
#include "ui/dialogs.h"

namespace {

bool SameText(const char* a, const char* b) {
    return win::lstrcmpi(a, b) == 0;
}

}  // namespace

// FALSE means a failed copy or an extracted file that could not be removed; TRUE also covers a
// kept older file and a user who gave up, which UserStop tells apart.
win::BOOL InstallSystemFile(const char* extractedPath) {
    const char* baseName = BaseName(extractedPath);
    char systemDir[256] = "";
    win::GetSystemDirectory(systemDir, sizeof systemDir);

    bool sharingDriver = SameText(baseName, "VSHARE.386");
    // SharingDriverPresent also answers TRUE when SYSTEM.INI cannot be opened, so the driver is
    // then dropped as well.
    if (sharingDriver && SharingDriverPresent())
        return RemoveFile(extractedPath);

    char existing[260];
    win::wsprintf(existing, sizeof existing, "%s\\%s", systemDir, baseName);

    char destination[260];
    // The sharing driver skips the stamp comparison and the in-use check.
    if (!sharingDriver && FileExists(existing)) {
        FileStamp current = GetFileStamp(existing);
        FileStamp install = GetFileStamp(extractedPath);
        LogWrite("System file %s exists (current=%lu, install=%lu)", existing, current, install);
        // Equal stamps keep the existing file: only a strictly greater install stamp, say 6
        // against 5, replaces it.
        if (install <= current) {
            LogWrite("Retaining existing");
            return RemoveFile(extractedPath);
        }
        LogWrite("Replacing existing");
        // Each Retry tests again whether the module is still loaded, so the copy starts only once
        // it is gone.
        while (win::GetModuleHandle(baseName) != 0) {
            LogWrite("In use; prompt");
            if (!RetryBox("Setup needs to install a new version of a system file that is "
                          "currently in use.\n\nPlease close any open applications, then select "
                          "'Retry' below to continue.")) {
                // The extracted file stays where it is on this path.
                UserStop = 1;
                return win::TRUE;
            }
        }
        RestartNeeded = 1;
        std::strcpy(destination, existing);
    } else {
        PathJoin(destination, WindowsDir, "SYSTEM", baseName, static_cast<const char*>(nullptr));
    }

    LogWrite("Copy %s -> %s", extractedPath, destination);
    bool copied = CopyFileStamped(extractedPath, destination) != 0;
    if (!copied) {
        LogWrite("Copy failed");
        // For the driver a failed copy is not fatal: SYSTEM.INI is left alone and the extracted
        // file is still removed.
        if (!sharingDriver)
            return win::FALSE;
    } else if (sharingDriver) {
        // Runs only after a successful copy, so SYSTEM.INI gains no line for a driver that was not
        // copied.
        AddSharingDriver();
        RestartNeeded = 1;
    }
    return RemoveFile(extractedPath);
}
