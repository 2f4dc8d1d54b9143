// Modal and modeless dialogs and the message pump that keeps the modeless ones alive during
// long operations.
#include "ui/dialogs.h"

#include <cstring>

#include "core/answers.h"
#include "core/runstate.h"
#include "ui/frame.h"

using namespace win;

// Opens dialogs in two ways and keeps messages moving during long work. Modal ones go through
// RunDialog or RunEditDialog, which load the shared text buffers before DialogBox, because the
// procedures read them on WM_INITDIALOG, and note the answer afterwards. Modeless ones occupy a
// slot in ModelessTable until CloseModeless gives back the window and its procedure instance.
// PumpMessages offers messages to those open windows before dispatching them normally.
char DialogText[512] = "";
char EditText[256] = "";
int DatabaseChoice = 0;
ModelessSlot ModelessTable[4];

// While these are null, the Run functions fall back to the plain procedures.
DLGPROC ActionDialogInstance = nullptr;
DLGPROC ActionRadioDialogInstance = nullptr;
DLGPROC EditDialogInstance = nullptr;

namespace {

// Copies text into a fixed buffer, cut to fit, or empties it for none.
void CopyText(char* buffer, std::size_t size, const char* text) {
    if (text == nullptr) {
        buffer[0] = '\0';
        return;
    }
    std::size_t n = std::strlen(text);
    // One byte stays reserved for the terminator: a text of 600 characters is cut to 511 in the
    // 512-byte DialogText.
    if (n > size - 1) {
        n = size - 1;
    }
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

HWND Owner() {
    return IsWindow(FrameWindow) ? FrameWindow : 0;
}

}  // namespace

HWND OpenModeless(int dialogId, DLGPROC proc) {
    ModelessSlot* slot = nullptr;
    for (ModelessSlot& s : ModelessTable) {
        if (s.id == 0) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) {
        ErrorBox("Too many simultaneous dialogs");
        return 0;
    }
    slot->instance = MakeProcInstance(proc, AppInstance);
    if (slot->instance == nullptr) {
        ErrorBox("Failed MPI for dialog %d", dialogId);
        return 0;
    }
    slot->window = CreateDialog(AppInstance, dialogId, Owner(), slot->instance);
    if (slot->window == 0) {
        FreeProcInstance(slot->instance);
        slot->instance = nullptr;
        ErrorBox("Failed to create dialog %d", dialogId);
        return 0;
    }
    // Written last, so a failure above leaves the slot free, and messages handled during creation
    // do not see it as in use.
    slot->id = dialogId;
    return slot->window;
}

BOOL CloseModeless(int dialogId) {
    for (ModelessSlot& slot : ModelessTable) {
        // Free slots carry id 0, so without the second test a request for 0 would match one of
        // them.
        if (slot.id == dialogId && dialogId != 0) {
            // Cleared before DestroyWindow, so code run by the messages it sends no longer finds
            // this slot in use.
            slot.id = 0;
            DestroyWindow(slot.window);
            slot.window = 0;
            // The window is called through this instance until it is destroyed, so the instance
            // has to go second.
            FreeProcInstance(slot.instance);
            slot.instance = nullptr;
            return TRUE;
        }
    }
    ErrorBox("No such dialog open");
    return FALSE;
}

// Drains the queue without waiting. WM_QUIT is removed and not posted again, so the caller must
// act on FALSE.
BOOL PumpMessages() {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            return FALSE;
        }
        bool taken = false;
        for (ModelessSlot& slot : ModelessTable) {
            // IsDialogMessage handles keys such as Tab and dispatches what it takes; dispatching
            // the message again would deliver it twice.
            if (slot.id != 0 && IsDialogMessage(slot.window, &msg)) {
                taken = true;
                break;
            }
        }
        if (!taken) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    return TRUE;
}

int RunDialog(int dialogId, const char* text) {
    CopyText(DialogText, sizeof DialogText, text);
    DLGPROC proc = nullptr;
    if (dialogId == 223) {
        proc = ActionRadioDialogInstance != nullptr ? ActionRadioDialogInstance
                                                    : ACTIONRADIODIALOGPROC;
    } else {
        proc = ActionDialogInstance != nullptr ? ActionDialogInstance : ACTIONDIALOGPROC;
    }
    int result = DialogBox(AppInstance, dialogId, Owner(), proc);
    NoteDialogAnswer(dialogId, result);
    return result;
}

int RunEditDialog(int dialogId, char* directory, const char* text) {
    CopyText(DialogText, sizeof DialogText, text);
    CopyText(EditText, sizeof EditText, directory);
    DLGPROC proc = EditDialogInstance != nullptr ? EditDialogInstance : EDITDIALOGPROC;
    int result = DialogBox(AppInstance, dialogId, Owner(), proc);
    NoteDialogAnswer(dialogId, result);
    // The caller's buffer must have room for 256 bytes, since the size of EditText is the limit
    // used here. For other results it stays unchanged.
    if (result == 408 && directory != nullptr) {
        CopyText(directory, sizeof EditText, EditText);
    }
    return result;
}

void ResetDialogs() {
    for (ModelessSlot& slot : ModelessTable) {
        // A window may already be gone, for instance destroyed along with its owner.
        if (slot.id != 0 && IsWindow(slot.window)) {
            DestroyWindow(slot.window);
        }
        slot = ModelessSlot{};
    }
    DialogText[0] = '\0';
    EditText[0] = '\0';
    DatabaseChoice = 0;
    ActionDialogInstance = nullptr;
    ActionRadioDialogInstance = nullptr;
    EditDialogInstance = nullptr;
}
