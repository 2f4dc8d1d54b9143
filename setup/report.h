// How a run ended, told to whoever started it: the outcome with its exit status, the fatal
// code and its cause, or where the user left, and where update.log was written.
#pragma once

#include "platform/types.h"

// The cause of a FatalErrorCode as the table of codes gives it; nullptr for a code no step
// sets (10, 26, 27 and any other outside the table).
const char* FatalCause(win::UINT code);

// The DOS path update.log was finally written to, or false when it was written nowhere.
bool WhereLogWasWritten(char* path, int size);

// The end of a run that went through the end of run, with its exit status.
void ReportOutcome(int status);
// One of the two start-up refusals: its text, ending the run with 4.
void ReportRefusal(const char* text);
