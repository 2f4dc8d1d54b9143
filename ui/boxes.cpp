// The three message boxes: formatted text, a beep, a task-modal box owned by the frame.
#include <cstdarg>

#include "platform/kernel.h"
#include "ui/dialogs.h"
#include "ui/frame.h"

using namespace win;

namespace {

// Formats into buffer; false when the format is malformed or the text does not fit.
bool Format(char* buffer, std::size_t size, const char* format, std::va_list args) {
    if (format == nullptr) {
        return false;
    }
    // One byte more than the text may use shows whether it was cut.
    int n = wvsprintf(buffer, size + 1, format, args);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

int Show(const char* text, UINT type) {
    HWND owner = IsWindow(FrameWindow) ? FrameWindow : 0;
    return MessageBox(owner, text, "Setup", type | MB_TASKMODAL);
}

}  // namespace

BOOL RetryBox(const char* format, ...) {
    char text[512 + 1];
    std::va_list args;
    va_start(args, format);
    bool ok = Format(text, 512, format, args);
    va_end(args);
    if (!ok) {
        return FALSE;
    }
    MessageBeep(MB_ICONEXCLAMATION);
    return Show(text, MB_RETRYCANCEL | MB_ICONHAND) == IDRETRY ? TRUE : FALSE;
}

BOOL AskBox(const char* format, ...) {
    char text[1024 + 1];
    std::va_list args;
    va_start(args, format);
    bool ok = Format(text, 1024, format, args);
    va_end(args);
    if (!ok) {
        return FALSE;
    }
    MessageBeep(MB_ICONQUESTION);
    return Show(text, MB_YESNO | MB_ICONQUESTION) == IDYES ? TRUE : FALSE;
}

int ErrorBox(const char* format, ...) {
    char text[512 + 1];
    std::va_list args;
    va_start(args, format);
    bool ok = Format(text, 512, format, args);
    va_end(args);
    if (!ok) {
        return 0;
    }
    MessageBeep(MB_ICONEXCLAMATION);
    return Show(text, MB_OK | MB_ICONHAND);
}
