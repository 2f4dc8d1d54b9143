// The built-in control classes: BUTTON (push, default push, radio, check box), STATIC (text,
// icon, black rectangle) and EDIT (a single-line field with caret, selection and horizontal
// scrolling).
#include <algorithm>
#include <string>

#include "platform/frontend.h"
#include "platform/resources.h"
#include "platform/user/window_state.h"

namespace win::detail {

namespace {

// The type is a value in the low four style bits, so it is compared for equality and not tested as
// a flag.
DWORD ButtonType(const Window& w) {
    return w.style & 0x0F;
}

// The siblings of a control that form its group: from the nearest WS_GROUP at or before it
// to the next WS_GROUP after it.
std::vector<HWND> GroupOf(const Window& w) {
    std::vector<HWND> siblings = ChildrenOf(w.parent);
    auto self = std::find(siblings.begin(), siblings.end(), w.handle);
    if (self == siblings.end()) {
        return {};
    }
    // The search begins at the control itself, so one that carries WS_GROUP opens its own group.
    // With siblings A (WS_GROUP), B, C, D (WS_GROUP), asking for A, B or C gives {A, B, C}, and D
    // starts the next group.
    auto begin = self;
    while (begin != siblings.begin()) {
        Window* c = Find(*begin);
        if (c != nullptr && (c->style & WS_GROUP) != 0) {
            break;
        }
        --begin;
    }
    // Starting one past the control keeps its own WS_GROUP from closing the group at once. The end
    // is exclusive, so the next group's first control stays out.
    auto end = self + 1;
    while (end != siblings.end()) {
        Window* c = Find(*end);
        if (c != nullptr && (c->style & WS_GROUP) != 0) {
            break;
        }
        ++end;
    }
    return {begin, end};
}

// Both letter ranges lie 0x20 above their capitals, as 'a' (0x61) does above 'A' (0x41). The pairs
// in the switch do not keep that distance and are mapped one by one.
BYTE UpperAnsi(BYTE c) {
    if (c >= 'a' && c <= 'z') {
        return static_cast<BYTE>(c - 0x20);
    }
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return static_cast<BYTE>(c - 0x20);
    }
    switch (c) {
        case 0x9A:
            return 0x8A;
        case 0x9C:
            return 0x8C;
        case 0x9E:
            return 0x8E;
        case 0xFF:
            return 0x9F;
        default:
            return c;
    }
}

// A character as it comes back from the OEM character set (code page 437): kept when it has
// a place there, otherwise its nearest plain letter, otherwise "?".
BYTE ThroughOem(BYTE c) {
    // ASCII comes back unchanged, so the two tables below are searched just for bytes from 0x80
    // up.
    if (c < 0x80) {
        return c;
    }
    static const std::string kInOem =
        "\xC7\xFC\xE9\xE2\xE4\xE0\xE5\xE7\xEA\xEB\xE8\xEF\xEE\xEC\xC4\xC5\xC9\xE6\xC6\xF4\xF6"
        "\xF2\xFB\xF9\xFF\xD6\xDC\xA2\xA3\xA5\x83\xE1\xED\xF3\xFA\xF1\xD1\xAA\xBA\xBF\xAC\xBD"
        "\xBC\xA1\xAB\xBB\xDF\xB5\xB1\xF7\xB0\xB7\xB2\xA0";
    if (kInOem.find(static_cast<char>(c)) != std::string::npos) {
        return c;
    }
    static const struct {
        const char* from;
        char to;
    } kNearest[] = {
        {"\xC0\xC1\xC2\xC3", 'A'},
        {"\xC8\xCA\xCB", 'E'},
        {"\xCC\xCD\xCE\xCF", 'I'},
        {"\xD2\xD3\xD4\xD5\xD8", 'O'},
        {"\xD9\xDA\xDB", 'U'},
        {"\xDD\x9F", 'Y'},
        {"\xE3", 'a'},
        {"\xF5\xF8", 'o'},
        {"\xFD", 'y'},
        {"\xD0", 'D'},
        {"\xF0", 'd'},
        {"\x8A", 'S'},
        {"\x9A", 's'},
        {"\x8E", 'Z'},
        {"\x9E", 'z'},
        {"\x8C", 'O'},
        {"\x9C", 'o'},
    };
    for (const auto& entry : kNearest) {
        if (std::string(entry.from).find(static_cast<char>(c)) != std::string::npos) {
            return static_cast<BYTE>(entry.to);
        }
    }
    return '?';
}

int ClientWidth(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    // The floor of 1 keeps the width positive in a field narrower than its margins: a client width
    // of 3 would otherwise give -1.
    return std::max(1, r.right - r.left - 4);  // two pixels of margin on each side
}

// w.scroll is the index of the first character shown, and selEnd is the caret. A caret left of the
// view pulls scroll back to it; one to the right pushes scroll on, a character at a time, until
// the text between them fits. With 10-pixel characters, a width of 50, scroll 0 and caret 8, the
// loop stops at scroll 3, where five characters measure 50.
void ScrollToCaret(Window& w) {
    int caret = w.selEnd;
    if (caret < w.scroll) {
        w.scroll = caret;
    }
    int width = ClientWidth(w.handle);
    while (w.scroll < caret &&
           MeasureText(w.handle, w.text.c_str() + w.scroll, caret - w.scroll) > width) {
        ++w.scroll;
    }
    w.scroll = std::clamp(w.scroll, 0, static_cast<int>(w.text.size()));
}

// Scrolling comes before the repaint request, so the field is drawn at its new offset.
// EditSelectAll and EM_SETSEL go through the same steps without NotifyChanged.
void EditChanged(Window& w) {
    ScrollToCaret(w);
    HWND hwnd = w.handle;
    InvalidateRect(hwnd, nullptr, TRUE);
    Touch();
    NotifyChanged(hwnd);
}

// selStart is the fixed end and may lie after selEnd, so the two are ordered first. In "abcdef"
// with selStart 4 and selEnd 1, "bcd" goes and the caret lands at 1. A false result tells the
// Backspace and Delete code that nothing was selected, so it removes one character instead.
bool DeleteSelection(Window& w) {
    int a = std::min(w.selStart, w.selEnd);
    int b = std::max(w.selStart, w.selEnd);
    if (a == b) {
        return false;
    }
    w.text.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
    w.selStart = w.selEnd = a;
    return true;
}

// Upper-casing runs before the OEM conversion, so a capital that has no OEM place is still
// replaced by its plain letter.
void TypeChar(Window& w, BYTE c) {
    if ((w.style & ES_UPPERCASE) != 0) {
        c = UpperAnsi(c);
    }
    if ((w.style & ES_OEMCONVERT) != 0) {
        c = ThroughOem(c);
    }
    // Saved before the selection is deleted, because both refusals below must bring back the
    // selected text as well as the caret.
    std::string before = w.text;
    int beforeStart = w.selStart;
    int beforeEnd = w.selEnd;
    DeleteSelection(w);
    // The length is checked after the selection is gone, so typing over a selection works in a
    // full field: with limit 10 and three of ten characters selected, seven remain and the new one
    // is accepted.
    if (static_cast<int>(w.text.size()) >= w.limit) {
        w.text = before;
        w.selStart = beforeStart;
        w.selEnd = beforeEnd;
        MessageBeep(0);
        return;
    }
    w.text.insert(w.text.begin() + w.selEnd, static_cast<char>(c));
    ++w.selEnd;
    w.selStart = w.selEnd;
    // Without horizontal scrolling a field takes no more than it can show.
    if ((w.style & ES_AUTOHSCROLL) == 0 &&
        MeasureText(w.handle, w.text.c_str(), static_cast<int>(w.text.size())) >
            ClientWidth(w.handle)) {
        w.text = before;
        w.selStart = beforeStart;
        w.selEnd = beforeEnd;
        MessageBeep(0);
        return;
    }
    EditChanged(w);
}

void MoveCaret(Window& w, int to) {
    // Clamping here lets the arrow keys pass selEnd - 1 or selEnd + 1 unchecked; at the start of
    // the text, -1 becomes 0.
    to = std::clamp(to, 0, static_cast<int>(w.text.size()));
    w.selEnd = to;
    // With Shift held, selStart stays where it was, so the move extends or shrinks the selection
    // instead of dropping it.
    if (!KeyDown(VK_SHIFT)) {
        w.selStart = to;
    }
    EditChanged(w);
}

}  // namespace

// The kind is tested first because the low style bits have other meanings in other classes; a
// STATIC, for one, keeps SS_ICON there.
bool IsPushButton(const Window& w) {
    return w.kind == ControlKind::Button &&
           (ButtonType(w) == BS_PUSHBUTTON || ButtonType(w) == BS_DEFPUSHBUTTON);
}

bool IsRadio(const Window& w) {
    return w.kind == ControlKind::Button &&
           (ButtonType(w) == BS_RADIOBUTTON || ButtonType(w) == BS_AUTORADIOBUTTON);
}

// The check mark changes before WM_COMMAND is sent, so a handler that asks for BM_GETCHECK sees
// the new state. Radio buttons and check boxes without an automatic style keep their mark here,
// and the parent has to set it.
void ClickButton(HWND button) {
    Window* w = Find(button);
    if (w == nullptr || !IsWindowEnabled(button) || !IsWindowVisible(button)) {
        return;
    }
    if (ButtonType(*w) == BS_AUTORADIOBUTTON) {
        for (HWND other : GroupOf(*w)) {
            Window* o = Find(other);
            if (o != nullptr && ButtonType(*o) == BS_AUTORADIOBUTTON) {
                o->check = other == button ? 1 : 0;
                InvalidateRect(other, nullptr, TRUE);
            }
        }
        Touch();
    } else if (ButtonType(*w) == BS_AUTOCHECKBOX) {
        w->check = w->check != 0 ? 0 : 1;
        InvalidateRect(button, nullptr, TRUE);
        Touch();
    }
    w = Find(button);
    if (w == nullptr) {
        return;
    }
    // The parent handle is copied out and w is not touched after the send, since the WM_COMMAND
    // handler may destroy the button.
    HWND parent = w->parent;
    SendMessage(parent, WM_COMMAND, static_cast<WPARAM>(w->id), MAKELPARAM(button, BN_CLICKED));
}

void EditSelectAll(HWND edit) {
    Window* w = Find(edit);
    if (w == nullptr || w->kind != ControlKind::Edit) {
        return;
    }
    // The caret goes to the end of the text, so ScrollToCaret brings the end of a long text into
    // view, not its beginning.
    w->selStart = 0;
    w->selEnd = static_cast<int>(w->text.size());
    ScrollToCaret(*w);
    InvalidateRect(edit, nullptr, TRUE);
    Touch();
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return 0;
    }
    switch (msg) {
        case BM_GETCHECK:
            return w->check;
        case BM_SETCHECK:
            // Changes this button alone. Clearing the others of a group is left to the sender, as
            // CheckRadioButton does with one message for each button.
            w->check = static_cast<int>(wParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            Touch();
            return 0;
        case WM_LBUTTONDOWN:
            if (IsWindowEnabled(hwnd)) {
                w->pressed = true;
                Touch();
            }
            return 0;
        case WM_LBUTTONUP:
            // A release counts only after a press on this same button. The flag is cleared before
            // ClickButton, because the click handler may destroy the window and leave w dangling.
            if (w->pressed) {
                w->pressed = false;
                Touch();
                ClickButton(hwnd);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE) {
                ClickButton(hwnd);
            }
            return 0;
        case WM_PAINT:
            CallPaintHook(hwnd);
            return DefWindowProc(hwnd, msg, wParam, lParam);
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        CallPaintHook(hwnd);
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return 0;
    }
    // Measured before the message changes the text. It still holds in the VK_DELETE test, since
    // DeleteSelection returns false only when it removed nothing.
    int length = static_cast<int>(w->text.size());
    switch (msg) {
        case WM_CHAR: {
            auto c = static_cast<BYTE>(wParam);
            if (c == VK_BACK) {
                // A selection is removed whole and ends the key's work. Otherwise the character
                // before the caret goes: with the caret at 2 in "abc", index 1 is erased and the
                // caret moves to 1. At position 0 the text stays as it is.
                if (!DeleteSelection(*w) && w->selEnd > 0) {
                    w->text.erase(static_cast<std::size_t>(w->selEnd - 1), 1);
                    w->selStart = --w->selEnd;
                }
                EditChanged(*w);
            } else if (c >= 0x20) {
                // Control codes below 0x20 other than Backspace never reach the text.
                TypeChar(*w, c);
            }
            return 0;
        }
        case WM_KEYDOWN:
            switch (static_cast<int>(wParam)) {
                case VK_BACK:
                    if (!DeleteSelection(*w) && w->selEnd > 0) {
                        w->text.erase(static_cast<std::size_t>(w->selEnd - 1), 1);
                        w->selStart = --w->selEnd;
                    }
                    EditChanged(*w);
                    break;
                case VK_DELETE:
                    if (!DeleteSelection(*w) && w->selEnd < length) {
                        w->text.erase(static_cast<std::size_t>(w->selEnd), 1);
                        w->selStart = w->selEnd;
                    }
                    EditChanged(*w);
                    break;
                case VK_HOME:
                    MoveCaret(*w, 0);
                    break;
                case VK_END:
                    MoveCaret(*w, length);
                    break;
                case VK_LEFT:
                    MoveCaret(*w, w->selEnd - 1);
                    break;
                case VK_RIGHT:
                    MoveCaret(*w, w->selEnd + 1);
                    break;
                default:
                    break;
            }
            return 0;
        case EM_SETSEL: {
            // The start is in the low word and the end in the high word. An end of 0xFFFF means
            // the end of the text, so 0 and 0xFFFF select everything, while a start of 0xFFFF
            // collapses the selection at the caret. In "hello", 2 and 9 become 2 and 5.
            int start = LOWORD(static_cast<DWORD>(lParam));
            int end = HIWORD(static_cast<DWORD>(lParam));
            if (end == 0xFFFF || end > length) {
                end = length;
            }
            if (start == 0xFFFF) {
                start = end = w->selEnd;
            }
            w->selStart = std::clamp(start, 0, length);
            w->selEnd = std::clamp(end, 0, length);
            ScrollToCaret(*w);
            InvalidateRect(hwnd, nullptr, TRUE);
            Touch();
            return 0;
        }
        case EM_GETSEL:
            // The two ends are returned in ascending order, so the caller cannot tell which of
            // them holds the caret.
            return MAKELONG(static_cast<WORD>(std::min(w->selStart, w->selEnd)),
                            static_cast<WORD>(std::max(w->selStart, w->selEnd)));
        case EM_LIMITTEXT:
            // Zero selects the limit of 30000, not an empty field. Text already longer than a new
            // limit is not cut; the limit acts when TypeChar adds a character.
            w->limit = wParam != 0 ? static_cast<int>(wParam) : 30000;
            return 0;
        case WM_PAINT:
            CallPaintHook(hwnd);
            return DefWindowProc(hwnd, msg, wParam, lParam);
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace win::detail
