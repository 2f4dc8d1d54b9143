// Process start: reads SETUP_MACHINE (a one-line error and exit 64 without it), installs the
// machine, takes the instance lock, opens the transcript, chooses the front end (SETUP_UI),
// joins the arguments into the Win16 command line and calls the program's entry point.
#pragma once

#include "platform/types.h"

namespace win {

using WinMainProc = int (*)(HINSTANCE instance, HINSTANCE previous, const char* commandLine,
                            int show);

// Returns the process exit status.
int Boot(int argc, char** argv, WinMainProc entry);

}  // namespace win
