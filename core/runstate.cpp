/*
 * Holds the run-wide flags, folders and error code that other code reads and sets directly, with
 * one function that returns them to their start values.
 */
#include "core/runstate.h"

#include <cstring>

#include "core/answers.h"

win::HINSTANCE AppInstance = 0;
win::WORD CrashMode = 0;
win::WORD QuietFinish = 0;
win::WORD SkipModem = 0;
win::WORD PresetDest = 0;
char PresetDir[kPathChars] = "";
win::WORD RestartNeeded = 0;
win::WORD WriteVersionInf = 0;
win::WORD UserExit = 0;
win::WORD UserStop = 0;
win::WORD ClientLaunched = 0;
char DestDir[kPathChars] = "";
char WindowsDir[kPathChars] = "";
win::UINT FatalErrorCode = 0;
win::HWND FrameWindow = 0;

void ResetRunState() {
    AppInstance = 0;
    CrashMode = QuietFinish = SkipModem = PresetDest = 0;
    RestartNeeded = WriteVersionInf = UserExit = UserStop = ClientLaunched = 0;
    std::memset(PresetDir, 0, sizeof PresetDir);
    std::memset(DestDir, 0, sizeof DestDir);
    std::memset(WindowsDir, 0, sizeof WindowsDir);
    FatalErrorCode = 0;
    ResetAnswers();
}
