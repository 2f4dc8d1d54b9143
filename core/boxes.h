// The three message boxes: formatted text, a beep, a task-modal box owned by the frame.
#pragma once

#include "platform/types.h"

// True when the user chose Retry.
win::BOOL RetryBox(const char* format, ...);
// True when the user chose Yes.
win::BOOL AskBox(const char* format, ...);
// The box's result, or 0 when the text could not be formatted and nothing was shown.
int ErrorBox(const char* format, ...);
