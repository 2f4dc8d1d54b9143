// core/: the run-wide services every part of the setup uses; they reach nothing of the program
// but platform/. The run state (here), the log (log.h), tracked memory (memory.h), writes with
// the disk-space prompt and path joining (services.h), file helpers on DOS paths
// (filehelpers.h) and the three message boxes (boxes.h).
//
// The run state that the driver owns and every subsystem reads.
#pragma once

#include "platform/types.h"

inline constexpr int kPathChars = 257;  // 256 characters and the terminating zero

extern win::HINSTANCE AppInstance;

extern win::WORD CrashMode;
extern win::WORD QuietFinish;
extern win::WORD SkipModem;
extern win::WORD PresetDest;
extern char PresetDir[kPathChars];
extern win::WORD RestartNeeded;
extern win::WORD WriteVersionInf;
extern win::WORD UserExit;
extern win::WORD UserStop;
extern win::WORD ClientLaunched;
extern char DestDir[kPathChars];
extern char WindowsDir[kPathChars];
extern win::UINT FatalErrorCode;

// The frame window that owns every dialog and message box; 0 before the frame exists and after
// it is gone. The frame keeps it; it is not part of the reset below.
extern win::HWND FrameWindow;

// Puts every item above back to its start value (tests run several setups in one process).
void ResetRunState();
