// Who plays the user. A front end watches the windows and, when the program waits, does what a
// person would: it posts the same messages a person would cause (a button's WM_COMMAND, a
// WM_CHAR into an edit field, a WM_SYSCOMMAND SC_CLOSE) and answers message boxes.
#pragma once

#include <memory>
#include <string>

#include "platform/types.h"

namespace win {

class Frontend {
  public:
    virtual ~Frontend() = default;

    // A dialog was created from its template (modal or modeless) and initialised.
    virtual void DialogOpened(HWND dialog, int templateId, bool modal) = 0;
    // A dialog is about to be destroyed.
    virtual void DialogClosed(HWND dialog, int templateId) = 0;
    // A modal dialog's loop found the queue empty: the user must act now (post something).
    // Returning false means the front end cannot act; the dialog then ends with -1.
    virtual bool ModalIdle(HWND dialog, int templateId) = 0;
    // PeekMessage found the queue empty while the program works: the user may act.
    virtual void WorkIdle() = 0;
    // A message box: the answer is an IDxx value.
    virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                           UINT type) = 0;
    // A control's text or value changed (for showing progress).
    virtual void ControlChanged(HWND control) = 0;
    virtual void ControlValue(HWND control, const char* kind, DWORD value) = 0;
    // Whether the screen's pixels are looked at while the program runs (a window on a display,
    // snapshots). When nothing looks, drawing may wait until the screen is read.
    virtual bool ShowsScreen() const { return false; }
};

// The front end in force; Boot installs it from SETUP_UI.
Frontend& CurrentFrontend();
void InstallFrontend(std::unique_ptr<Frontend> frontend);

// Front ends by name: "script", "console" (and "gui" when built). nullptr for an unknown name,
// for "script" when SETUP_ANSWERS names a file that cannot be read or holds a fault, and for
// "gui" when the window cannot be opened.
std::unique_ptr<Frontend> MakeFrontend(const std::string& name);
// Why the last MakeFrontend gave nullptr, as one line; empty when it gave a front end or the
// name was not known.
const std::string& FrontendRefusal();

// Front ends built elsewhere ("gui") register their maker before MakeFrontend is asked. A
// maker that gives nullptr may say why first.
using FrontendFactory = std::unique_ptr<Frontend> (*)();
void RegisterFrontend(const std::string& name, FrontendFactory factory);
void SetFrontendRefusal(const std::string& why);

}  // namespace win
