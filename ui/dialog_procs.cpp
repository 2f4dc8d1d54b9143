// The dialog procedures that serve the setup's templates.
#include <cctype>
#include <cstring>

#include "core/runstate.h"
#include "destination/space.h"
#include "install/engine.h"
#include "platform/ansi.h"
#include "platform/kernel.h"
#include "ui/dialogs.h"

using namespace win;

namespace {

// Serves the messages of the setup's dialogs. The action and edit procedures fill their controls
// on WM_INITDIALOG from shared globals such as DialogText, EditText and FreeMegabytes, so those
// must be set before a dialog opens. Other messages go through EndsDialog, whose result they pass
// to EndDialog, while the user's input travels back in DatabaseChoice and EditText. The copying
// dialog does not end itself: its cancel button asks first and then raises UserStop.
bool IsCommandButton(WPARAM id) {
    return id >= 400 && id <= 499;
}

bool SameIgnoringCase(const char* a, const char* b) {
    return win::lstrcmpi(a, b) == 0;
}

// A command button ends a modal dialog with its id, a close from the system menu with 406.
bool EndsDialog(UINT msg, WPARAM wParam, WPARAM* result) {
    // The whole wParam is compared as a control id: 408 ends the dialog, while a radio button's
    // 601 falls through and leaves *result untouched.
    if (msg == WM_COMMAND && IsCommandButton(wParam)) {
        *result = wParam;
        return true;
    }
    if (msg == WM_CLOSE) {
        *result = 406;
        return true;
    }
    return false;
}

void PutDialogText(HWND dialog) {
    // With no text, control 503 keeps whatever its template put there.
    if (DialogText[0] != '\0') {
        SetDlgItemText(dialog, 503, DialogText);
    }
}

}  // namespace

BOOL ACTIONDIALOGPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            PutDialogText(dialog);
            return TRUE;
        default:
            if (WPARAM result = 0; EndsDialog(msg, wParam, &result)) {
                EndDialog(dialog, result);
                return TRUE;
            }
            return FALSE;
    }
}

BOOL ACTIONRADIODIALOGPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: {
            PutDialogText(dialog);
            EnableWindow(GetDlgItem(dialog, 601), TRUE);
            EnableWindow(GetDlgItem(dialog, 602), TRUE);
            if (FreeMegabytes > 0) {
                char line[128];
                wsprintf(line, sizeof line, "You have %d megabytes available.",
                         static_cast<int>(FreeMegabytes));
                SetDlgItemText(dialog, 508, line);
            }
            // With 25 MB the last button is checked and DatabaseChoice becomes 2; with 12 MB that
            // button is hidden and the choice is 1. Below 10 MB neither branch runs and
            // DatabaseChoice keeps its earlier value.
            if (FreeMegabytes >= 20) {
                CheckRadioButton(dialog, 600, 602, 602);
                DatabaseChoice = 2;
            } else if (FreeMegabytes >= 10) {
                ShowWindow(GetDlgItem(dialog, 602), SW_HIDE);
                // Closes the gap left by the hidden button: 600 spans x 133 to 238, and 601 starts
                // 5 pixels further on at 243.
                MoveWindow(GetDlgItem(dialog, 601), 243, 117, 105, 20, TRUE);
                MoveWindow(GetDlgItem(dialog, 600), 133, 117, 105, 20, TRUE);
                CheckRadioButton(dialog, 600, 602, 601);
                DatabaseChoice = 1;
            }
            return TRUE;
        }
        default:
            if (WPARAM result = 0; EndsDialog(msg, wParam, &result)) {
                EndDialog(dialog, result);
                return TRUE;
            }
            if (msg == WM_COMMAND && wParam >= 600 && wParam <= 602) {
                // Stored on every click (601 gives 1), so the value is already current when a
                // command button ends the dialog.
                DatabaseChoice = wParam - 600;
                return TRUE;
            }
            return FALSE;
    }
}

BOOL EDITDIALOGPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            // The field takes no more than EditText holds, so nothing typed is cut off later.
            SendDlgItemMessage(dialog, 501, EM_LIMITTEXT, sizeof EditText - 1, 0);
            SetDlgItemText(dialog, 501, EditText);
            PutDialogText(dialog);
            return TRUE;
        default:
            if (WPARAM result = 0; EndsDialog(msg, wParam, &result)) {
                // A close from the system menu keeps nothing that was typed.
                if (msg == WM_COMMAND) {
                    // Any button from 400 to 499 stores the field here; RunEditDialog then hands
                    // it to its caller for result 408 alone.
                    GetDlgItemText(dialog, 501, EditText, sizeof EditText);
                }
                EndDialog(dialog, result);
                return TRUE;
            }
            return FALSE;
    }
}

BOOL COPYINGDIALOGPROC(HWND, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_COMMAND:
            if (wParam != 406) {
                return FALSE;
            }
            // Past the database member the old client is already overwritten: say so.
            if (MergeDir[0] != '\0' && SameIgnoringCase(MergeDir, DestDir) && PresetDest == 0) {
                if (AskBox("Are you sure you want to cancel the install?\n\nSince you're "
                           "overwriting a previous version of NUV, stopping now will make that "
                           "software unusable.")) {
                    // AskBox gives TRUE for Yes alone, so any other outcome leaves UserStop as it
                    // was and the dialog stays open.
                    UserStop = 1;
                }
            } else if (AskBox("Are you sure you want to cancel the install?")) {
                UserStop = 1;
            }
            return TRUE;
        default:
            return FALSE;
    }
}

// Ends nothing itself, so a dialog using it has to be closed from outside. TRUE on WM_INITDIALOG
// lets the system set the default focus.
BOOL UPGRADEDLGPROC(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}
