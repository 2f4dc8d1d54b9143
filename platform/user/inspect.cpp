// The read-only view of the window tree, and the levers front ends and tests need.
#include "platform/windows_inspect.h"

#include "platform/user/window_state.h"

namespace win {

namespace detail {

namespace {
// Pixels per dialog base unit. MeasureText also takes x as the width of one character when no
// measure function is set. ResetWindowLayer leaves this value and the two hooks below as they are;
// of the settings here it resets only g_failInstances.
POINT g_base{6, 13};
inspect::TextWidthFn g_measure = nullptr;
inspect::PaintHook g_paint = nullptr;
bool g_failInstances = false;
}  // namespace

void CallPaintHook(HWND hwnd) {
    if (g_paint != nullptr) {
        g_paint(hwnd);
    }
}

// Without a measure function each character counts as one horizontal base unit: 5 characters at
// the default 6 give 30 pixels.
int MeasureText(HWND control, const char* text, int length) {
    if (g_measure != nullptr) {
        return g_measure(control, text, length);
    }
    return length * g_base.x;
}

POINT BaseUnits() {
    return g_base;
}
bool ProcInstancesFail() {
    return g_failInstances;
}

}  // namespace detail

namespace inspect {

using namespace detail;

// Hidden and owned windows are included, in creation order; WindowFromPoint relies on that order
// for its stacking.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> out;
    for (Window* w : AllWindows()) {
        if ((w->style & WS_CHILD) == 0 && !w->foreign) {
            out.push_back(w->handle);
        }
    }
    return out;
}

std::vector<HWND> Children(HWND parent) {
    return ChildrenOf(parent);
}

// Fills a local copy first, so a false return leaves the caller's struct untouched.
bool Describe(HWND hwnd, WindowInfo* info) {
    Window* w = Find(hwnd);
    if (w == nullptr || info == nullptr) {
        return false;
    }
    WindowInfo i;
    i.handle = hwnd;
    i.className = w->className;
    i.id = w->id;
    i.text = w->text;
    i.style = w->style;
    i.parent = (w->style & WS_CHILD) != 0 ? w->parent : 0;
    i.owner = w->owner;
    GetWindowRect(hwnd, &i.window);
    POINT origin = ClientOrigin(*w);
    RECT client;
    GetClientRect(hwnd, &client);
    // GetClientRect starts at 0,0, so right and bottom are a width and a height. With the origin
    // at (104,73) and a client area of 192 by 73, this gives 104,73 to 296,146 on the screen.
    i.client = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    i.visible = IsWindowVisible(hwnd) != 0;
    i.enabled = IsWindowEnabled(hwnd) != 0;
    i.iconic = w->iconic;
    i.focused = GetFocus() == hwnd;
    i.task = w->task;
    i.templateId = w->templateId;
    i.modal = w->modal;
    i.fontFace = w->fontFace;
    i.pointSize = w->pointSize;
    if (w->kind == ControlKind::Button) {
        Window* parent = Find(w->parent);
        // The state of being the default button is not stored in the button; it is asked of the
        // parent.
        i.isDefault =
            parent != nullptr && IsPushButton(*w) && DefaultButtonOf(parent->handle) == hwnd;
        i.check = static_cast<UINT>(w->check);
        i.pressed = w->pressed;
    }
    if (w->kind == ControlKind::Edit) {
        i.selStart = w->selStart;
        i.selEnd = w->selEnd;
        i.scroll = w->scroll;
    }
    *info = i;
    return true;
}

// Windows have no stored stacking order, so the one created last counts as the topmost. Right and
// bottom edges lie outside a rectangle: one spanning 0 to 10 holds 9 but not 10.
HWND WindowFromPoint(POINT screen) {
    auto inside = [](const RECT& r, POINT p) {
        return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    };
    std::vector<HWND> tops = TopLevelWindows();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        if (!IsWindowVisible(*it)) {
            continue;
        }
        RECT r;
        GetWindowRect(*it, &r);
        if (!inside(r, screen)) {
            continue;
        }
        HWND found = *it;
        // Each pass steps into the last created visible child under the point and starts again
        // from there, until no child holds the point. A child is reached only through a parent
        // that holds the point too.
        for (bool deeper = true; deeper;) {
            deeper = false;
            std::vector<HWND> kids = ChildrenOf(found);
            for (auto k = kids.rbegin(); k != kids.rend(); ++k) {
                RECT kr;
                GetWindowRect(*k, &kr);
                if (IsWindowVisible(*k) && inside(kr, screen)) {
                    found = *k;
                    deeper = true;
                    break;
                }
            }
        }
        return found;
    }
    return 0;
}

unsigned long Generation() {
    return detail::Generation();
}

void SetDialogBaseUnits(int baseX, int baseY) {
    if (baseX > 0 && baseY > 0) {
        g_base = {baseX, baseY};
    }
}

POINT DialogBaseUnits() {
    return g_base;
}

void SetTextWidthMeasure(TextWidthFn measure) {
    g_measure = measure;
}

// Reports and clears the pending paint in one step, also when rect is null. With nothing pending
// the rectangle is the whole client area and the result is FALSE; for an unknown window rect is
// not written.
BOOL TakeUpdateRect(HWND hwnd, RECT* rect) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    bool pending = w->needsPaint;
    if (rect != nullptr) {
        if (pending) {
            *rect = w->update;
        } else {
            GetClientRect(hwnd, rect);
        }
    }
    w->needsPaint = false;
    return pending ? TRUE : FALSE;
}

void SetControlPaintHook(PaintHook hook) {
    g_paint = hook;
}

void SetKeyState(int virtualKey, bool down) {
    SetKey(virtualKey, down);
}

void FailProcInstances(bool fail) {
    g_failInstances = fail;
}

// Windows vanish without WM_DESTROY, and their procedures do not run.
void ResetWindowLayer() {
    ResetWindowsState();
    ResetQueues();
    ResetTasks();
    ResetAtoms();
    ResetKeys();
    ResetClasses();
    g_failInstances = false;
}

}  // namespace inspect

}  // namespace win
