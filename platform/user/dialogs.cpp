// Dialogs made from templates: modal (DialogBox) and modeless (CreateDialog), the dialog
// manager's keyboard handling (IsDialogMessage) and the calls on dialog items.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "platform/frontend.h"
#include "platform/kernel.h"
#include "platform/resources.h"
#include "platform/transcript.h"
#include "platform/user/window_state.h"

namespace win {

namespace detail {

namespace {

// Adding half the divisor first rounds to the nearest pixel for non-negative units: 5 units at
// base 7 and divisor 4 give (35 + 2) / 4 = 9, where plain division would give 8.
int Scale(int units, int base, int divisor) {
    return (units * base + divisor / 2) / divisor;
}

// Asks for the window's state on screen, so it suits a dialog that is already up; CanFocus reads
// only the control's own style bits and works while the dialog is still hidden.
bool Focusable(HWND hwnd) {
    return IsWindowVisible(hwnd) && IsWindowEnabled(hwnd);
}

// A control that can take the focus once its dialog shows (also before the dialog does).
bool CanFocus(const Window& c) {
    return (c.style & WS_VISIBLE) != 0 && (c.style & WS_DISABLED) == 0;
}

// Keeps the order of ChildrenOf, which thereby becomes the Tab order and decides which control
// gets the first focus.
std::vector<HWND> TabStops(HWND dialog) {
    std::vector<HWND> out;
    for (HWND child : ChildrenOf(dialog)) {
        Window* c = Find(child);
        if (c != nullptr && (c->style & WS_TABSTOP) != 0 && CanFocus(*c)) {
            out.push_back(child);
        }
    }
    return out;
}

void FocusControl(HWND control) {
    SetFocus(control);
    // An edit field entered from the keyboard has its whole text selected, so typing replaces it.
    // The control is looked up after SetFocus, whose messages may have run program code.
    if (Window* c = Find(control); c != nullptr && c->kind == ControlKind::Edit) {
        EditSelectAll(control);
    }
}

void TabFocus(HWND dialog, bool backwards) {
    std::vector<HWND> stops = TabStops(dialog);
    // With no stops, the index arithmetic below would wrap below zero or divide by zero.
    if (stops.empty()) {
        return;
    }
    HWND focus = GetFocus();
    auto at = std::find(stops.begin(), stops.end(), focus);
    std::size_t index = 0;
    // A focus outside the list enters it at the end the user is coming from.
    if (at == stops.end()) {
        index = backwards ? stops.size() - 1 : 0;
    } else {
        auto i = static_cast<std::size_t>(at - stops.begin());
        // Wraps at both ends. Adding the size before subtracting keeps the unsigned index from
        // underflowing: with 3 stops, going back from 0 gives (0 + 3 - 1) % 3 = 2.
        index = backwards ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size();
    }
    FocusControl(stops[index]);
}

HWND TemplateDefault(HWND dialog) {
    for (HWND child : ChildrenOf(dialog)) {
        Window* c = Find(child);
        // The low four bits of a button's style are its type, a number and not flags, so they are
        // compared as a whole.
        if (c != nullptr && c->kind == ControlKind::Button &&
            (c->style & 0x0F) == BS_DEFPUSHBUTTON) {
            return child;
        }
    }
    return 0;
}

void SendCommand(HWND dialog, int id) {
    // A dialog need not have a control with this id: the command is sent all the same, with 0 for
    // the control, so Escape cancels a dialog that has no Cancel button.
    HWND control = GetDlgItem(dialog, id);
    SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(control, BN_CLICKED));
}

void PressEnter(HWND dialog) {
    HWND focus = GetFocus();
    Window* f = Find(focus);
    // A push button holding the focus takes Enter ahead of the dialog's default button.
    if (f != nullptr && IsDescendant(dialog, focus) && IsPushButton(*f)) {
        ClickButton(focus);
        return;
    }
    LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
    // The high word tells whether there is a default at all; without one, Enter counts as IDOK.
    if (HIWORD(static_cast<DWORD>(def)) != DC_HASDEFID) {
        SendCommand(dialog, IDOK);
        return;
    }
    int id = LOWORD(static_cast<DWORD>(def));
    HWND button = GetDlgItem(dialog, id);
    // A disabled or hidden default button must not act through the keyboard, so the user gets a
    // beep and the dialog no command.
    if (button != 0 && !Focusable(button)) {
        MessageBeep(0);
        return;
    }
    SendCommand(dialog, id);
}

// The control whose text marks c as its mnemonic ("&x"), or 0.
HWND MnemonicControl(HWND dialog, char c) {
    auto lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (HWND child : ChildrenOf(dialog)) {
        Window* w = Find(child);
        if (w == nullptr || !Focusable(child)) {
            continue;
        }
        // In a label with SS_NOPREFIX an ampersand is ordinary text.
        if (w->kind == ControlKind::Static && (w->style & SS_NOPREFIX) != 0) {
            continue;
        }
        if (w->kind != ControlKind::Button && w->kind != ControlKind::Static) {
            continue;
        }
        const std::string& t = w->text;
        for (std::size_t i = 0; i + 1 < t.size(); ++i) {
            if (t[i] != '&') {
                continue;
            }
            // A doubled ampersand shows as one and marks nothing, so both are stepped over: in
            // "R&&D e&xit" the scan passes "&&" and finds x as the mnemonic.
            if (t[i + 1] == '&') {
                ++i;
                continue;
            }
            if (std::tolower(static_cast<unsigned char>(t[i + 1])) == lower) {
                return child;
            }
            // The first single ampersand settles the control's mnemonic; later ones are not
            // considered.
            break;
        }
    }
    return 0;
}

bool PressMnemonic(HWND dialog, char c) {
    HWND control = MnemonicControl(dialog, c);
    Window* w = Find(control);
    if (w == nullptr) {
        return false;
    }
    if (w->kind == ControlKind::Static) {
        // A label's mnemonic moves to the control after it.
        std::vector<HWND> children = ChildrenOf(dialog);
        auto at = std::find(children.begin(), children.end(), control);
        // The search can start with a step forward because the label itself came from this same
        // list of children.
        for (++at; at != children.end(); ++at) {
            if (Focusable(*at)) {
                FocusControl(*at);
                break;
            }
        }
        // The key counts as used even when no control after the label can take the focus.
        return true;
    }
    // A push button is clicked without moving the focus; other buttons, such as check boxes, take
    // the focus and then the click.
    if (IsPushButton(*w)) {
        ClickButton(control);
    } else {
        FocusControl(control);
        ClickButton(control);
    }
    return true;
}

HWND CreateFromTemplate(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, bool modal) {
    const DialogTemplate* t = FindDialogTemplate(templateId);
    if (t == nullptr) {
        return 0;
    }
    POINT base = BaseUnits();
    // The dialog is built hidden, whatever its template says, and shown only after WM_INITDIALOG,
    // so the user does not see it being filled. It is an owned popup, never a child.
    DWORD style = (t->style | WS_POPUP) & ~(WS_VISIBLE | WS_CHILD);
    HWND dialog =
        CreateWindow("DIALOG", t->caption.c_str(), style, 0, 0, 0, 0, owner, 0, instance, nullptr);
    Window* w = Find(dialog);
    if (w == nullptr) {
        return 0;
    }
    // Attached before the controls are created, so the procedure can already receive messages
    // while they are being made.
    w->dialogProc = proc;
    w->modal = modal;
    w->fontFace = t->fontFace;
    w->pointSize = t->pointSize;
    Frame f = NonClient(*w);
    // The template measures the client area, in quarters of the base width and eighths of the base
    // height; the frame comes on top. At a base width of 8, 100 units make 200 pixels plus both
    // side borders.
    int cx = Scale(t->cx, base.x, 4) + f.left + f.right;
    int cy = Scale(t->cy, base.y, 8) + f.top + f.bottom;
    int x = 0;
    int y = 0;
    Window* o = Find(w->owner);
    POINT origin{0, 0};
    if (o != nullptr) {
        origin = ClientOrigin(*o);
    }
    // A template position of 0,0 asks for centring; other positions count from the owner's client
    // area, or from the screen's corner without an owner. A 200-pixel dialog centred on an area
    // from 0 to 640 starts at x = 220.
    if (t->x == 0 && t->y == 0) {
        // Centred on the owner, or on the screen without one.
        RECT area{0, 0, 640, 480};
        if (o != nullptr) {
            GetWindowRect(o->handle, &area);
        } else {
            area = ScreenRect();
        }
        x = area.left + (area.right - area.left - cx) / 2;
        y = area.top + (area.bottom - area.top - cy) / 2;
    } else {
        x = origin.x + Scale(t->x, base.x, 4);
        y = origin.y + Scale(t->y, base.y, 8);
    }
    w->rect = {x, y, x + cx, y + cy};
    w->normal = w->rect;
    for (const DialogItemTemplate& item : t->items) {
        int ix = Scale(item.x, base.x, 4);
        int iy = Scale(item.y, base.y, 8);
        int icx = Scale(item.cx, base.x, 4);
        int icy = Scale(item.cy, base.y, 8);
        bool icon = Lower(item.className) == "static" && (item.style & 0x0F) == SS_ICON;
        // Icons keep their fixed size of 32 by 32 pixels, whatever the template gives.
        if (icon) {
            icx = icy = 32;
        }
        HWND control =
            CreateWindow(item.className.c_str(), item.text.c_str(), item.style | WS_CHILD, ix, iy,
                         icx, icy, dialog, static_cast<HMENU>(item.id), instance, nullptr);
        // One control that cannot be made fails the whole dialog; destroying it takes the controls
        // made so far with it.
        if (control == 0) {
            DestroyWindow(dialog);
            return 0;
        }
        if (Window* c = Find(control); c != nullptr) {
            c->check = item.check;
        }
    }
    // Looked up afresh, since the dialog may have gone while its controls were created.
    w = Find(dialog);
    if (w == nullptr) {
        return 0;
    }
    w->templateId = templateId;
    std::vector<HWND> stops = TabStops(dialog);
    HWND first = stops.empty() ? 0 : stops.front();
    // The procedure is told which control is to get the focus. A zero answer means it has placed
    // the focus itself. It may also destroy the dialog or that control, hence the checks that
    // follow.
    LRESULT wantsFocus = SendMessage(dialog, WM_INITDIALOG, first, 0);
    if (!IsWindow(dialog)) {
        return 0;
    }
    if (wantsFocus != 0 && first != 0 && IsWindow(first)) {
        FocusControl(first);
    }
    // A modal dialog is shown regardless of its template, while a modeless one without WS_VISIBLE
    // stays hidden until the program shows it.
    if (modal || (t->style & WS_VISIBLE) != 0) {
        ShowWindow(dialog, SW_SHOW);
    }
    return dialog;
}

std::optional<std::string> EditFieldText(HWND dialog) {
    HWND edit = GetDlgItem(dialog, 501);
    Window* e = Find(edit);
    // No edit field gives nullopt, which the transcript can tell from a field left empty.
    if (e == nullptr || e->kind != ControlKind::Edit) {
        return std::nullopt;
    }
    return e->text;
}

}  // namespace

// Follows the same precedence as PressEnter: the focused push button first, then the template's
// default, and 0 if there is neither.
HWND DefaultButtonOf(HWND dialog) {
    HWND focus = GetFocus();
    Window* f = Find(focus);
    if (f != nullptr && IsDescendant(dialog, focus) && IsPushButton(*f)) {
        return focus;
    }
    return TemplateDefault(dialog);
}

LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return 0;
    }
    if (DLGPROC proc = w->dialogProc; proc != nullptr) {
        BOOL handled = proc(hwnd, msg, wParam, lParam);
        // This answer goes back unchanged, zero included, because CreateFromTemplate decides the
        // focus by it. For other messages zero means "not handled" and leads on to the defaults
        // below.
        if (msg == WM_INITDIALOG) {
            return handled;
        }
        if (handled) {
            return TRUE;
        }
    }
    switch (msg) {
        // Reached only without a dialog procedure; TRUE lets the first tab stop have the focus.
        case WM_INITDIALOG:
            return TRUE;
        case WM_CLOSE:
            // A dialog closed from its system menu is cancelled.
            PostMessage(hwnd, WM_COMMAND, IDCANCEL, MAKELPARAM(GetDlgItem(hwnd, IDCANCEL), 0));
            return 0;
        case DM_GETDEFID: {
            HWND def = TemplateDefault(hwnd);
            // PressEnter takes this apart again: the id in the low word, DC_HASDEFID in the high
            // word, and 0 for no default.
            return def == 0 ? 0 : MAKELONG(static_cast<WORD>(GetDlgCtrlID(def)), DC_HASDEFID);
        }
        case WM_PAINT:
            CallPaintHook(hwnd);
            return DefWindowProc(hwnd, msg, wParam, lParam);
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace detail

using namespace detail;

DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE) {
    // Callers must be ready for nullptr even with a valid procedure. On success the procedure
    // comes back as it is, so FreeProcInstance has nothing to release.
    if (proc == nullptr || ProcInstancesFail()) {
        return nullptr;
    }
    return proc;
}

void FreeProcInstance(DLGPROC) {}

int DialogBox(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc) {
    if (FindDialogTemplate(templateId) == nullptr || InFrontendCall()) {
        return -1;
    }
    HWND previousFocus = GetFocus();
    HWND dialog = CreateFromTemplate(instance, templateId, owner, proc, true);
    if (dialog == 0) {
        return -1;
    }
    HWND ownerWindow = GetParent(dialog);
    bool ownerDisabled = false;
    // Only an owner that was enabled is disabled and later enabled again, so a dialog opened over
    // an already disabled owner leaves it disabled.
    if (ownerWindow != 0 && IsWindowEnabled(ownerWindow)) {
        EnableWindow(ownerWindow, FALSE);
        ownerDisabled = true;
    }
    // A dialog that ended while it opened was never up for the user.
    bool opened = false;
    if (Window* w = Find(dialog); w != nullptr && !w->ended) {
        FrontendCall call;
        CurrentFrontend().DialogOpened(dialog, templateId, true);
        opened = true;
    }
    int result = -1;
    bool quit = false;
    WPARAM quitCode = 0;
    for (;;) {
        // Looked up on every pass, as any message may have destroyed the dialog; the result then
        // stays -1. EndDialog only sets a mark, which takes effect here before another message is
        // fetched.
        Window* w = Find(dialog);
        if (w == nullptr) {
            break;
        }
        if (w->ended) {
            result = w->result;
            break;
        }
        MSG msg;
        // Takes messages for all windows; those not meant for the dialog are dispatched normally,
        // so other windows keep working meanwhile.
        if (PeekQueued(&msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The quit belongs to the program's own loop: it ends this dialog and waits.
                quit = true;
                quitCode = msg.wParam;
                result = 0;
                break;
            }
            if (!IsDialogMessage(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
            continue;
        }
        bool acted = false;
        {
            FrontendCall call;
            // With the queue empty, the frontend is asked to move things on; its call guard ends
            // with this block, before messages are handled again.
            acted = CurrentFrontend().ModalIdle(dialog, templateId);
        }
        if (!acted) {
            // Nobody can answer: the dialog ends as one that could not be shown.
            if (Window* again = Find(dialog); again != nullptr && !again->ended) {
                result = -1;
                break;
            }
        }
    }
    // The owner is enabled before the dialog is destroyed, since a disabled window cannot take
    // over activation or the focus.
    if (ownerDisabled && IsWindow(ownerWindow)) {
        EnableWindow(ownerWindow, TRUE);
    }
    if (IsWindow(dialog)) {
        HWND label = GetDlgItem(dialog, 503);
        std::string text;
        if (Window* l = Find(label); l != nullptr) {
            text = l->text;
        }
        // Must come before DestroyWindow, while the controls still hold their texts.
        transcript::Dialog(templateId, text, EditFieldText(dialog), result);
        // DialogClosed is reported only for a dialog whose DialogOpened was.
        if (opened) {
            FrontendCall call;
            CurrentFrontend().DialogClosed(dialog, templateId);
        }
        DestroyWindow(dialog);
    }
    if (previousFocus != 0 && IsWindow(previousFocus)) {
        SetFocus(previousFocus);
    }
    if (quit) {
        // Posted again once this dialog is gone. An enclosing DialogBox takes it, ends in its turn
        // and passes it on, until the program's own loop receives it.
        PostQuitMessage(static_cast<int>(quitCode));
    }
    return result;
}

HWND CreateDialog(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc) {
    HWND dialog = CreateFromTemplate(instance, templateId, owner, proc, false);
    if (dialog == 0) {
        return 0;
    }
    transcript::Opened(templateId);
    // A dialog created during a frontend call is still made and recorded, but not announced to the
    // frontend.
    if (!InFrontendCall()) {
        FrontendCall call;
        CurrentFrontend().DialogOpened(dialog, templateId, false);
    }
    return dialog;
}

BOOL EndDialog(HWND dialog, int result) {
    Window* w = Find(dialog);
    if (w == nullptr || w->kind != ControlKind::Dialog) {
        return FALSE;
    }
    // Destroys nothing: DialogBox notices the mark and cleans up a modal dialog, while a modeless
    // one is just hidden and remains for the program to destroy.
    w->ended = true;
    w->result = result;
    if (!w->modal) {
        ShowWindow(dialog, SW_HIDE);
    }
    return TRUE;
}

// TRUE means the message has been dealt with, dispatching included, so the caller must not
// dispatch it again; FALSE leaves it entirely to the caller.
BOOL IsDialogMessage(HWND dialog, MSG* msg) {
    if (msg == nullptr || Find(dialog) == nullptr) {
        return FALSE;
    }
    if (msg->hwnd != dialog && !IsDescendant(dialog, msg->hwnd)) {
        return FALSE;
    }
    // Keys go to the window they were posted to, as they go to the focus window: an edit
    // field wants its characters, so they are no mnemonics there.
    Window* target = Find(msg->hwnd);
    bool toEdit = target != nullptr && target->kind == ControlKind::Edit;
    switch (msg->message) {
        case WM_KEYDOWN:
            switch (static_cast<int>(msg->wParam)) {
                case VK_RETURN:
                    PressEnter(dialog);
                    return TRUE;
                case VK_ESCAPE:
                    SendCommand(dialog, IDCANCEL);
                    return TRUE;
                case VK_TAB:
                    TabFocus(dialog, KeyDown(VK_SHIFT));
                    return TRUE;
                default:
                    break;
            }
            break;
        case WM_SYSCHAR:
            // Mnemonics with Alt work in edit fields too, unlike the plain characters below.
            if (!PressMnemonic(dialog, static_cast<char>(msg->wParam))) {
                MessageBeep(0);
            }
            return TRUE;
        case WM_CHAR:
            // These key codes equal the character codes that TranslateMessage makes of them, so
            // one comparison serves for both.
            if (msg->wParam == VK_RETURN || msg->wParam == VK_TAB || msg->wParam == VK_ESCAPE) {
                return TRUE;  // the key itself was handled as WM_KEYDOWN
            }
            if (!toEdit && PressMnemonic(dialog, static_cast<char>(msg->wParam))) {
                return TRUE;
            }
            break;
        default:
            break;
    }
    // Translating a key press is what queues the WM_CHAR that arrives here later as a possible
    // mnemonic.
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    const Window* c = FirstChildWithId(dialog, id);
    return c != nullptr ? c->handle : 0;
}

int GetDlgCtrlID(HWND hwnd) {
    Window* w = Find(hwnd);
    return w != nullptr ? w->id : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) {
    HWND control = GetDlgItem(dialog, id);
    if (control == 0) {
        return FALSE;
    }
    SetWindowText(control, text);
    return TRUE;
}

int GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    HWND control = GetDlgItem(dialog, id);
    if (control == 0) {
        // A missing control still leaves the caller an empty, terminated string.
        if (buffer != nullptr && size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    return GetWindowText(control, buffer, size);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    // A missing control gives 0, which cannot be told from a control that answers 0.
    return control == 0 ? 0 : SendMessage(control, msg, wParam, lParam);
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    // Both ends are included: for 10 to 12 with 11 to check, 10 and 12 are cleared and 11 is set.
    // Ids without a control are passed over, and a check outside the range clears them all.
    for (int id = first; id <= last; ++id) {
        SendDlgItemMessage(dialog, id, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND control = GetDlgItem(dialog, id);
    if (control == 0) {
        return FALSE;
    }
    SendMessage(control, BM_SETCHECK, static_cast<WPARAM>(check), 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    // A control that does not exist reads as BST_UNCHECKED, which is 0.
    return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

int GetDialogTemplateId(HWND dialog) {
    Window* w = Find(dialog);
    // Already valid during WM_INITDIALOG, but still unset while the controls are being created.
    return w != nullptr ? w->templateId : 0;
}

}  // namespace win
