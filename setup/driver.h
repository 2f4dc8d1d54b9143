// setup/: the entry (main.cpp), this driver, the command-line options (options.cpp) and the
// package reader (package.h). The driver is the only code that calls every other folder.
//
// The setup driver: the entry point, the options, the main and install sequences, the end of
// the run.
#pragma once

#include "platform/types.h"

int SetupMain(win::HINSTANCE instance, win::HINSTANCE previous, const char* commandLine, int show);
void ParseOptions(const char* commandLine);
void MainSequence();
win::BOOL InstallSequence();
win::BOOL UserExitPrompt(win::HWND window);
win::BOOL RunCleanup();
