// Deferred drawing: when nothing looks at the screen, paints only validate their windows and
// the windows are remembered, to be repainted in full the moment someone reads the screen.
#include <set>

#include "platform/gdi/internal.h"
#include "platform/windows_inspect.h"

namespace win {

namespace gdi {

namespace {

struct Deferral {
    bool on = false;
    bool catchingUp = false;  // repaints now draw, whatever the setting
    std::set<HWND> owed;
};

Deferral& State() {
    static Deferral state;
    return state;
}

void PaintPendingTree(HWND hwnd) {
    UpdateWindow(hwnd);
    for (HWND child : inspect::Children(hwnd)) {
        PaintPendingTree(child);
    }
}

}  // namespace

namespace detail {

bool PaintPassesOver(HWND hwnd) {
    Deferral& d = State();
    if (!d.on || d.catchingUp) {
        return false;
    }
    d.owed.insert(hwnd);
    return true;
}

bool RepaintsOwed() {
    return !State().owed.empty();
}

void ResetDeferral() {
    State() = Deferral{};
}

}  // namespace detail

void DeferDrawing(bool defer) {
    if (!defer && State().on) {
        BringScreenUpToDate();
    }
    State().on = defer;
}

bool DrawingDeferred() {
    return State().on;
}

void BringScreenUpToDate() {
    Deferral& d = State();
    if (d.catchingUp) {
        return;
    }
    d.catchingUp = true;
    std::set<HWND> owed;
    owed.swap(d.owed);
    // A whole client each: the paints passed over may have covered parts of it only, and
    // every window paints its whole state.
    for (HWND hwnd : owed) {
        if (IsWindow(hwnd)) {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
    }
    for (HWND top : inspect::TopLevelWindows()) {
        inspect::WindowInfo info;
        if (inspect::Describe(top, &info) && info.visible && !info.iconic) {
            PaintPendingTree(top);
        }
    }
    d.catchingUp = false;
}

}  // namespace gdi

}  // namespace win
