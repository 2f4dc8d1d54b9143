// Process start: answers the host's own arguments (--help, --version), reads SETUP_MACHINE (a
// one-line error and exit 64 without it), opens the transcript, installs the machine and its
// DOS current directory, takes the instance lock, chooses the front end (SETUP_UI), joins the
// arguments into the Win16 command line and calls the program's entry point. Whatever keeps
// the run from starting ends it with 64 and one line on standard error.
#pragma once

#include <string>

#include "platform/types.h"

namespace win {

using WinMainProc = int (*)(HINSTANCE instance, HINSTANCE previous, const char* commandLine,
                            int show);

// What the host's arguments print: "--version" gives "name version", "--help" the usage.
struct ProgramInfo {
    const char* name = "";
    const char* version = "";
    const char* usage = "";
};

// Returns the process exit status.
int Boot(int argc, char** argv, WinMainProc entry, const ProgramInfo& program);
// The program's name as its lines on standard error begin with it ("setup").
const std::string& ProgramName();

// How the run ended, as the program tells it before its entry point returns: the transcript's
// last event ("end"), and the summary line on standard error at the end of a script or console
// run, or of a run with any front end when everyFrontend is set. A run that tells nothing still
// ends its transcript with its exit status.
void ReportRunEnd(int status, unsigned code, const std::string& reason, const std::string& summary,
                  bool everyFrontend = false);

// The end of a run that FatalAppExit cuts short: its end event and summary line at once.
void ReportFatalExit(const std::string& message);

}  // namespace win
