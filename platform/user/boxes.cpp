// Message boxes, the beep, the restart of Windows and the controls' value notifications: each
// reaches the front end and the transcript.
#include <string>

#include "platform/frontend.h"
#include "platform/transcript.h"
#include "platform/user.h"
#include "platform/user/window_state.h"

namespace win {

namespace {

const char* KindOf(UINT type) {
    // The low four bits select the buttons; icon and default-button flags are masked off, so MB_OK
    // with an icon still gives "error".
    switch (type & 0x000F) {
        case MB_OK:
            return "error";
        case MB_RETRYCANCEL:
            return "retry";
        case MB_YESNO:
            return "ask";
        case MB_OKCANCEL:
            return "okcancel";
        case MB_YESNOCANCEL:
            return "yesnocancel";
        case MB_ABORTRETRYIGNORE:
            return "abortretryignore";
        default:
            return "other";
    }
}

// Null marks a value that is no known button, which MessageBox uses to reject the front end's
// answer.
const char* ResultName(int result) {
    switch (result) {
        case IDOK:
            return "ok";
        case IDCANCEL:
            return "cancel";
        case IDABORT:
            return "abort";
        case IDRETRY:
            return "retry";
        case IDIGNORE:
            return "ignore";
        case IDYES:
            return "yes";
        case IDNO:
            return "no";
        default:
            return nullptr;
    }
}

}  // namespace

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    std::string body = text != nullptr ? text : "";
    std::string title = caption != nullptr ? caption : "";
    // A box requested from within a front end call is not shown or recorded and returns 0.
    if (detail::InFrontendCall()) {
        return 0;
    }
    // The owner takes no input while its box is up.
    bool disabled = false;
    // Only an owner that was enabled is disabled here, so one that was already disabled stays so
    // afterwards.
    if (owner != 0 && IsWindow(owner) && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabled = true;
    }
    int result = 0;
    {
        // The inner block ends this object's life before the owner is enabled again.
        detail::FrontendCall call;
        result = CurrentFrontend().MessageBox(owner, body, title, type);
    }
    // The owner may have been destroyed while the box was up.
    if (disabled && IsWindow(owner)) {
        EnableWindow(owner, TRUE);
    }
    const char* name = ResultName(result);
    if (name == nullptr) {
        return 0;
    }
    transcript::Box(KindOf(type), body, name);
    return result;
}

BOOL MessageBeep(UINT) {
    return TRUE;
}

// Only records the restart and reports success; the caller keeps running.
BOOL ExitWindows(DWORD returnCode, UINT) {
    transcript::Restart(static_cast<UINT>(returnCode));
    return TRUE;
}

void NotifyControlValue(HWND control, const char* kind, DWORD value) {
    detail::Window* w = detail::Find(control);
    if (w == nullptr || kind == nullptr) {
        return;
    }
    // Stays 0 unless the control is a child of a window with a template id. The transcript then
    // gets no line, but the front end is still told.
    int dialogId = 0;
    if ((w->style & WS_CHILD) != 0) {
        if (detail::Window* parent = detail::Find(w->parent); parent != nullptr) {
            dialogId = parent->templateId;
        }
    }
    if (dialogId != 0) {
        transcript::Value(dialogId, kind, value);
    }
    detail::Touch();
    // A change made during a front end call is not reported back to it, which keeps the two from
    // calling each other in a loop.
    if (!detail::InFrontendCall()) {
        detail::FrontendCall call;
        CurrentFrontend().ControlValue(control, kind, value);
    }
}

}  // namespace win
