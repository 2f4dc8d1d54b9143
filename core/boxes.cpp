#include "core/boxes.h"

#include <cstdarg>

#include "core/answers.h"
#include "core/runstate.h"
#include "platform/kernel.h"
#include "platform/user.h"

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

// Formats the text (at most bufferSize - 1 characters), beeps and shows the box: the box's
// result, or 0 when the text could not be formatted and nothing was shown.
int FormatAndShow(std::size_t bufferSize, UINT beep, UINT type, const char* format,
                  std::va_list args) {
    char text[1024 + 1];
    if (!Format(text, bufferSize, format, args)) {
        return 0;
    }
    MessageBeep(beep);
    HWND owner = IsWindow(FrameWindow) ? FrameWindow : 0;
    int result = MessageBox(owner, text, "Setup", type | MB_TASKMODAL);
    const UINT buttons = type & 0x000F;
    NoteBoxAnswer(buttons == MB_RETRYCANCEL ? "retry"
                  : buttons == MB_YESNO     ? "ask"
                                            : "error",
                  text, result);
    return result;
}

}  // namespace

BOOL RetryBox(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    int result = FormatAndShow(512, MB_ICONEXCLAMATION, MB_RETRYCANCEL | MB_ICONHAND, format, args);
    va_end(args);
    return result == IDRETRY ? TRUE : FALSE;
}

BOOL AskBox(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    int result = FormatAndShow(1024, MB_ICONQUESTION, MB_YESNO | MB_ICONQUESTION, format, args);
    va_end(args);
    return result == IDYES ? TRUE : FALSE;
}

int ErrorBox(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    int result = FormatAndShow(512, MB_ICONEXCLAMATION, MB_OK | MB_ICONHAND, format, args);
    va_end(args);
    return result;
}
