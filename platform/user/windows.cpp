// Windows: creation and destruction, the tree of parents and owners, texts, styles, geometry,
// visibility, focus and invalidation.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/frontend.h"
#include "platform/kernel.h"
#include "platform/machine.h"
#include "platform/resources.h"
#include "platform/tasks.h"
#include "platform/transcript.h"
#include "platform/user/window_state.h"
#include "platform/windows_inspect.h"

namespace win {

namespace detail {

namespace {

// One map keyed by handle owns the windows; parents, owners and focus are stored as handles and
// resolved through Find, so a link to a dead window finds nothing. CreateWindow enters a window in
// the map before sending WM_CREATE, and DestroyWindow removes owned windows first, then sends
// WM_DESTROY, then takes down the children and the window itself. Deliver makes the window's task
// current while its procedure runs. That procedure may destroy windows, so code that goes on
// afterwards often looks the handle up again. Touch raises the generation number to signal a
// change.
struct State {
    std::map<HWND, std::unique_ptr<Window>> windows;
    HWND nextHandle = 0x0100;
    std::uint64_t nextOrder = 1;
    HWND focus = 0;
    unsigned long generation = 1;
    // The window found last: a message's handling asks for the same few windows many times.
    HWND lastHandle = 0;
    Window* lastFound = nullptr;
};

State& S() {
    static State state;
    return state;
}

// Returns 0 when every try meets a handle in use, and both creators treat that as failure. The
// counter goes from 0xFFFE back to 0x0100, which keeps it within 16 bits and away from the low
// values.
HWND AllocateHandle() {
    State& s = S();
    // Handles are not reused soon, so a message left for a dead window finds nobody.
    for (int tries = 0; tries < 0x10000; ++tries) {
        HWND h = s.nextHandle;
        s.nextHandle = static_cast<HWND>(s.nextHandle >= 0xFFFE ? 0x0100 : s.nextHandle + 1);
        if (h != 0 && h != HWND_BROADCAST && s.windows.count(h) == 0) {
            return h;
        }
    }
    return 0;
}

POINT ScreenSize() {
    if (HaveMachine()) {
        const DisplaySpec& d = CurrentMachine().display;
        if (d.width > 0 && d.height > 0) {
            return {d.width, d.height};
        }
    }
    return {640, 480};
}

void Erase(HWND hwnd) {
    State& s = S();
    s.windows.erase(hwnd);
    // Find returns the remembered pointer without asking the map, so it must be dropped together
    // with the window.
    if (s.lastHandle == hwnd) {
        s.lastFound = nullptr;
    }
    if (s.focus == hwnd) {
        s.focus = 0;
    }
}

// Declared ahead as a wrapper: ForgetQueuedFor belongs to the enclosing namespace, and declaring
// it in this unnamed one would name a different function.
void PurgeQueued(HWND hwnd);

// Sends WM_DESTROY to the descendants but not to hwnd itself; that is up to the caller. A parent
// hears of it before its children, yet is erased after them.
void DestroyTree(HWND hwnd) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return;
    }
    for (HWND child : ChildrenOf(hwnd)) {
        Window* c = Find(child);
        if (c != nullptr && !c->destroying) {
            // Set before the message goes out, so a DestroyWindow call from the handler returns
            // FALSE instead of starting a second teardown.
            c->destroying = true;
            Deliver(*c, WM_DESTROY, 0, 0);
            DestroyTree(child);
        }
    }
    PurgeQueued(hwnd);
    Erase(hwnd);
}

}  // namespace

void ForgetQueuedFor(HWND hwnd);  // queue.cpp

namespace {
void PurgeQueued(HWND hwnd) {
    ForgetQueuedFor(hwnd);
}
}  // namespace

Window* Find(HWND hwnd) {
    State& s = S();
    // The pointer stays good while other windows come and go, because the map holds unique_ptrs
    // and the Window itself does not move. Failed lookups are not remembered.
    if (s.lastFound != nullptr && s.lastHandle == hwnd) {
        return s.lastFound;
    }
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end()) {
        return nullptr;
    }
    s.lastHandle = hwnd;
    s.lastFound = it->second.get();
    return s.lastFound;
}

// The map runs in handle order, which stops matching creation order once handles wrap, hence the
// sort. The pointers dangle as soon as their window is erased, so a caller that sends messages
// should keep handles instead.
std::vector<Window*> AllWindows() {
    std::vector<Window*> out;
    out.reserve(S().windows.size());
    for (auto& [h, w] : S().windows) {
        out.push_back(w.get());
    }
    std::sort(out.begin(), out.end(),
              [](const Window* a, const Window* b) { return a->order < b->order; });
    return out;
}

Window* FirstWaitingForPaint(int task, HWND hwnd) {
    Window* first = nullptr;
    for (auto& [h, w] : S().windows) {
        if (!w->needsPaint || w->task != task || w->foreign || w->destroying) {
            continue;
        }
        // The cheap tests come before the walk up the parents in IsWindowVisible. With orders 5,
        // 9, 3, all visible, 5 is taken, 9 is skipped unchecked, and 3 replaces 5.
        if ((hwnd != 0 && w->handle != hwnd) || (first != nullptr && first->order < w->order)) {
            continue;
        }
        // A hidden window is passed over but keeps its needsPaint mark, so the paint is still due
        // once it is shown.
        if (IsWindowVisible(w->handle)) {
            first = w.get();
        }
    }
    return first;
}

std::vector<HWND> ChildrenOf(HWND parent) {
    // The children alone are put in creation order: most windows asked have none.
    std::vector<Window*> children;
    for (auto& [h, w] : S().windows) {
        // The style counts as well as the handle: a window whose WS_CHILD bit was cleared through
        // SetWindowLong is no longer listed, though its parent field remains.
        if (w->parent == parent && (w->style & WS_CHILD) != 0) {
            children.push_back(w.get());
        }
    }
    std::sort(children.begin(), children.end(),
              [](const Window* a, const Window* b) { return a->order < b->order; });
    std::vector<HWND> out;
    out.reserve(children.size());
    for (const Window* w : children) {
        out.push_back(w->handle);
    }
    return out;
}

// When several children share the id, the one created first wins.
Window* FirstChildWithId(HWND parent, int id) {
    Window* first = nullptr;
    for (const auto& [h, w] : S().windows) {
        if (w->parent == parent && (w->style & WS_CHILD) != 0 && w->id == id &&
            (first == nullptr || w->order < first->order)) {
            first = w.get();
        }
    }
    return first;
}

// A window is not its own descendant, and owners are not followed: the walk ends at the first
// window without WS_CHILD.
bool IsDescendant(HWND ancestor, HWND hwnd) {
    Window* w = Find(hwnd);
    while (w != nullptr && (w->style & WS_CHILD) != 0) {
        if (w->parent == ancestor) {
            return true;
        }
        w = Find(w->parent);
    }
    return false;
}

Frame NonClient(const Window& w) {
    Frame f;
    // Child controls get no insets, even with a border style; a child of dialog kind is measured
    // like a top-level window.
    if ((w.style & WS_CHILD) != 0 && w.kind != ControlKind::Dialog) {
        return f;
    }
    int border = 0;
    if ((w.style & (WS_THICKFRAME)) != 0) {
        border = 4;
    } else if ((w.style & DS_MODALFRAME) != 0 || (w.style & WS_DLGFRAME) != 0) {
        border = 4;
    } else if ((w.style & WS_BORDER) != 0) {
        border = 1;
    }
    if (w.maximized) {
        border = 0;
    }
    f.left = f.right = f.top = f.bottom = border;
    // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared; a
    // plain nonzero test would give any bordered window a caption. A thick frame with a caption
    // yields 4 on three sides and 23 on top; maximized, it yields 0 and 19.
    if ((w.style & WS_CAPTION) == WS_CAPTION) {
        f.top += 19;
    }
    return f;
}

// A child's rect is relative to its parent's client area, so the origins add up recursively. A
// captioned, thick-framed parent at (100, 50) has its client origin at (104, 73); a plain control
// at (10, 10) inside it comes out at (114, 83).
POINT ClientOrigin(const Window& w) {
    POINT p{w.rect.left, w.rect.top};
    if ((w.style & WS_CHILD) != 0) {
        Window* parent = Find(w.parent);
        if (parent != nullptr) {
            POINT po = ClientOrigin(*parent);
            p.x += po.x;
            p.y += po.y;
        }
    }
    Frame f = NonClient(w);
    p.x += f.left;
    p.y += f.top;
    return p;
}

LRESULT Deliver(Window& w, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Procedure and handle are copied out first, as the procedure may destroy the window and leave
    // w dangling. Callers must not touch their own pointer afterwards without a new Find.
    WNDPROC proc = w.proc;
    HWND hwnd = w.handle;
    if (proc == nullptr) {
        return 0;
    }
    TaskScope scope(w.task);
    return proc(hwnd, msg, wParam, lParam);
}

void Touch() {
    ++S().generation;
}

void ResetWindowsState() {
    State& s = S();
    s.windows.clear();
    s.lastFound = nullptr;
    s.focus = 0;
    s.nextOrder = 1;
    s.nextHandle = 0x0100;
    // The generation is raised rather than set back, so whoever compares it with an earlier value
    // notices the reset.
    ++s.generation;
}

HWND CreateForeign(const std::string& className) {
    Window* w = nullptr;
    auto owned = std::make_unique<Window>();
    w = owned.get();
    w->handle = AllocateHandle();
    if (w->handle == 0) {
        return 0;
    }
    w->className = className;
    w->kind = ControlKind::Other;
    w->proc = DefWindowProc;
    w->style = WS_OVERLAPPEDWINDOW;  // running elsewhere; not drawn by us
    w->task = -1;
    w->foreign = true;
    w->order = S().nextOrder++;
    HWND h = w->handle;
    S().windows[h] = std::move(owned);
    return h;
}

unsigned long Generation() {
    return S().generation;
}

RECT ScreenRect() {
    POINT size = ScreenSize();
    return {0, 0, size.x, size.y};
}

void NotifyChanged(HWND hwnd) {
    // While a front-end callback is running the notice is dropped, so the front end is not entered
    // a second time.
    if (!InFrontendCall()) {
        FrontendCall call;
        CurrentFrontend().ControlChanged(hwnd);
    }
}

}  // namespace detail

using namespace detail;

// Returns 0 for a null or unknown class, a child without a live parent, no free handle, a
// WM_CREATE that answers -1, or a window that is gone when WM_CREATE returns.
HWND CreateWindow(const char* className, const char* title, DWORD style, int x, int y, int cx,
                  int cy, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    if (className == nullptr) {
        return 0;
    }
    const WindowClass* cls = FindClass(className);
    if (cls == nullptr) {
        return 0;
    }
    auto owned = std::make_unique<Window>();
    Window& w = *owned;
    w.className = cls->name;
    w.proc = cls->proc;
    w.style = style;
    w.text = title != nullptr ? title : "";
    w.instance = instance;
    w.extra.assign(static_cast<std::size_t>(cls->windowExtra), 0);
    w.task = CurrentTask();
    std::string lower = Lower(cls->name);
    w.kind = lower == "button"   ? ControlKind::Button
             : lower == "static" ? ControlKind::Static
             : lower == "edit"   ? ControlKind::Edit
             : lower == "dialog" ? ControlKind::Dialog
                                 : ControlKind::Other;
    if ((style & WS_CHILD) != 0) {
        if (Find(parent) == nullptr) {
            return 0;
        }
        w.parent = parent;
        // For child windows the menu argument carries the control id.
        w.id = menu;
    } else if (parent != 0) {
        // Owned windows belong to the owner's top-level window.
        Window* o = Find(parent);
        while (o != nullptr && (o->style & WS_CHILD) != 0) {
            o = Find(o->parent);
        }
        // An unknown parent leaves a top-level window without an owner, whereas it makes the
        // creation of a child fail.
        w.owner = o != nullptr ? o->handle : 0;
    }
    POINT screen = ScreenSize();
    // The default in x decides y as well, and the default in cx decides cy, whatever was passed
    // for them. On a 640 by 480 screen the default size is 480 by 360.
    if (x == CW_USEDEFAULT) {
        x = 0;
        y = 0;
    }
    if (cx == CW_USEDEFAULT) {
        cx = screen.x * 3 / 4;
        cy = screen.y * 3 / 4;
    }
    w.rect = {x, y, x + cx, y + cy};
    w.normal = w.rect;
    w.iconic = (style & WS_MINIMIZE) != 0;
    w.maximized = (style & WS_MAXIMIZE) != 0;
    if (w.kind == ControlKind::Edit) {
        w.selStart = w.selEnd = 0;
    }
    w.handle = AllocateHandle();
    if (w.handle == 0) {
        return 0;
    }
    w.order = S().nextOrder++;
    HWND hwnd = w.handle;
    // From here the map owns the window, and its procedure can use the handle while it handles
    // WM_CREATE.
    S().windows[hwnd] = std::move(owned);

    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = cx;
    cs.cy = cy;
    cs.x = x;
    cs.y = y;
    cs.style = style;
    cs.lpszName = title;
    cs.lpszClass = className;
    // The structure travels in lParam as a far pointer. It is released right after the message
    // because cs is a local and dies with this call.
    DWORD far = MakeFarPointer(&cs);
    LRESULT created = Deliver(*Find(hwnd), WM_CREATE, 0, static_cast<LPARAM>(far));
    ReleaseFarPointer(far);
    // DestroyTree is called directly, so the refused window gets no WM_DESTROY of its own, though
    // children it made meanwhile do. The lookup covers a procedure that destroyed the window
    // before answering -1.
    if (created == -1) {
        if (Find(hwnd) != nullptr) {
            DestroyTree(hwnd);
        }
        Touch();
        return 0;
    }
    Window* made = Find(hwnd);
    if (made == nullptr) {
        return 0;
    }
    if ((made->style & WS_VISIBLE) != 0) {
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    Touch();
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (w == nullptr || w->destroying) {
        return FALSE;
    }
    // Marked before anything else runs, so nested calls for the same window return FALSE, and
    // PostMessage refuses it from now on.
    w->destroying = true;
    // Dialogs made from a template are reported as closed here when they are modeless; modal ones
    // are left out.
    if (w->templateId != 0 && !w->modal) {
        int id = w->templateId;
        if (!InFrontendCall()) {
            FrontendCall call;
            CurrentFrontend().DialogClosed(hwnd, id);
        }
        transcript::Closed(id);
    }
    // Owned windows go first, as their owner's lifetime bounds theirs.
    std::vector<HWND> owned;
    // Handles are gathered before any is destroyed, since the recursion erases windows and would
    // leave these pointers dangling.
    for (Window* other : AllWindows()) {
        if (other->owner == hwnd && (other->style & WS_CHILD) == 0) {
            owned.push_back(other->handle);
        }
    }
    for (HWND other : owned) {
        DestroyWindow(other);  // may take more owned windows with it
    }
    // The handlers of the owned windows have run, so w may be stale. If the window is already
    // gone, the request counts as fulfilled.
    w = Find(hwnd);
    if (w == nullptr) {
        return TRUE;
    }
    // Focus inside the tree is cleared before WM_DESTROY goes out, so a handler that asks GetFocus
    // does not get a dying window. No WM_KILLFOCUS is sent for this.
    HWND focus = GetFocus();
    if (focus == hwnd || IsDescendant(hwnd, focus)) {
        S().focus = 0;
    }
    Deliver(*w, WM_DESTROY, 0, 0);
    DestroyTree(hwnd);
    Touch();
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return Find(hwnd) != nullptr ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    Window* w = Find(hwnd);
    return w != nullptr && w->iconic ? TRUE : FALSE;
}

// The window and its whole chain of parents up to the top-level one must have WS_VISIBLE; a chain
// broken by a missing parent counts as hidden. Being iconic makes no difference.
BOOL IsWindowVisible(HWND hwnd) {
    Window* w = Find(hwnd);
    while (w != nullptr) {
        if ((w->style & WS_VISIBLE) == 0) {
            return FALSE;
        }
        if ((w->style & WS_CHILD) == 0) {
            return TRUE;
        }
        w = Find(w->parent);
    }
    return FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Window* w = Find(hwnd);
    return w != nullptr && (w->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

// The result is the visibility before the call, not success.
BOOL ShowWindow(HWND hwnd, UINT show) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    bool was = (w->style & WS_VISIBLE) != 0;
    bool visible = show != SW_HIDE;
    switch (show) {
        case SW_HIDE:
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            w->iconic = true;
            break;
        case SW_SHOWMAXIMIZED:
            // The rect is saved on the change to maximized alone; maximizing twice would otherwise
            // replace it with the full-screen rect, and restoring would do nothing.
            if (!w->maximized) {
                w->normal = w->rect;
            }
            w->iconic = false;
            w->maximized = true;
            if ((w->style & WS_CHILD) == 0) {
                POINT screen = ScreenSize();
                w->rect = {0, 0, screen.x, screen.y};
            }
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            // A window that is not maximized keeps its current rect, because normal may be older
            // than the last MoveWindow.
            if (w->maximized) {
                w->rect = w->normal;
            }
            w->iconic = false;
            w->maximized = false;
            break;
        default:
            break;
    }
    if (visible) {
        w->style |= WS_VISIBLE;
    } else {
        w->style &= ~WS_VISIBLE;
    }
    if (was != visible) {
        Deliver(*w, WM_SHOWWINDOW, visible ? 1 : 0, 0);
    }
    // WM_SHOWWINDOW may have destroyed the window. Showing repaints the window itself; hiding
    // repaints the parent, whose area is uncovered.
    if (Find(hwnd) != nullptr) {
        if (visible) {
            InvalidateRect(hwnd, nullptr, TRUE);
        } else if (Window* p = Find(Find(hwnd)->parent); p != nullptr) {
            InvalidateRect(p->handle, nullptr, TRUE);
        }
    }
    Touch();
    return was ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
    }
    // The two flags are opposites, so equal values mean a change: disabled and asked to enable
    // gives true and true. Asking for the state it already has sends nothing.
    if (wasDisabled == (enable != 0)) {
        Deliver(*w, WM_ENABLE, enable ? 1 : 0, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
        Touch();
    }
    return wasDisabled ? TRUE : FALSE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    // Read now, because the handlers of WM_MOVE and WM_SIZE may destroy the window before the
    // parent is repainted.
    HWND parent = w->parent;
    bool child = (w->style & WS_CHILD) != 0;
    w->rect = {x, y, x + cx, y + cy};
    w->maximized = false;
    Deliver(*w, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    if (Window* again = Find(hwnd); again != nullptr) {
        RECT client;
        GetClientRect(hwnd, &client);
        // WM_SIZE carries the client size, not the outer one: a window of 200 by 100 with a thick
        // frame and caption reports 192 by 73.
        Deliver(*again, WM_SIZE, 0,
                MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    }
    if (repaint) {
        InvalidateRect(hwnd, nullptr, TRUE);
        // The parent is repainted as well, since the child has uncovered the place it left.
        if (child) {
            InvalidateRect(parent, nullptr, TRUE);
        }
    }
    Touch();
    return TRUE;
}

HWND GetParent(HWND hwnd) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return 0;
    }
    // For a top-level window the answer is its owner, which is 0 when it has none.
    return (w->style & WS_CHILD) != 0 ? w->parent : w->owner;
}

HWND FindWindow(const char* className, const char* title) {
    std::string cls = className != nullptr ? Lower(className) : std::string();
    std::string ttl = title != nullptr ? Lower(title) : std::string();
    // A null or empty class name sets no condition, while a title counts as soon as it is not
    // null. Both are compared without regard to case.
    bool haveClass = className != nullptr && className[0] != '\0';
    bool haveTitle = title != nullptr;
    std::vector<std::string> running;
    if (HaveMachine()) {
        running = CurrentMachine().windowClasses;
    }
    // The machine's other programs: their windows exist as long as the machine lists them.
    for (Window* w : AllWindows()) {
        if (w->foreign && std::none_of(running.begin(), running.end(), [&](const std::string& r) {
                return Lower(r) == Lower(w->className);
            })) {
            Erase(w->handle);
        }
    }
    for (const std::string& r : running) {
        bool exists = false;
        for (Window* w : AllWindows()) {
            if (w->foreign && Lower(w->className) == Lower(r)) {
                exists = true;
            }
        }
        if (!exists && !r.empty()) {
            CreateForeign(r);
        }
    }
    // The search runs in creation order, so the oldest match is returned.
    for (Window* w : AllWindows()) {
        if ((w->style & WS_CHILD) != 0 || w->destroying) {
            continue;
        }
        if (haveClass && Lower(w->className) != cls) {
            continue;
        }
        if (haveTitle && Lower(w->text) != ttl) {
            continue;
        }
        return w->handle;
    }
    return 0;
}

HWND GetFocus() {
    return S().focus;
}

// Returns the previous focus on all paths, including an unknown handle, which changes nothing.
// Zero is accepted and takes the focus away.
HWND SetFocus(HWND hwnd) {
    State& s = S();
    HWND old = s.focus;
    if (hwnd != 0 && Find(hwnd) == nullptr) {
        return old;
    }
    if (hwnd == old) {
        return old;
    }
    // Stored before the messages go out, so a WM_KILLFOCUS handler that calls GetFocus already
    // sees the new window.
    s.focus = hwnd;
    if (Window* o = Find(old); o != nullptr) {
        Deliver(*o, WM_KILLFOCUS, hwnd, 0);
        InvalidateRect(old, nullptr, TRUE);
    }
    // Looked up after WM_KILLFOCUS, whose handler may have destroyed the window about to gain the
    // focus.
    if (Window* n = Find(hwnd); n != nullptr) {
        // The dialog remembers where its focus was.
        for (Window* p = Find(n->parent); p != nullptr && (n->style & WS_CHILD) != 0;
             p = Find(p->parent)) {
            // The nearest dialog up the chain remembers it; with one dialog nested in another, the
            // inner one does.
            if (p->kind == ControlKind::Dialog) {
                p->lastFocus = hwnd;
                break;
            }
            if ((p->style & WS_CHILD) == 0) {
                break;
            }
        }
        Deliver(*n, WM_SETFOCUS, old, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    Touch();
    return old;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    Window* w = Find(hwnd);
    if (w == nullptr || rect == nullptr) {
        return FALSE;
    }
    Frame f = NonClient(*w);
    // Small windows can come out negative: an outer width of 6 with borders of 4 gives -2, which
    // becomes 0 below.
    int width = w->rect.right - w->rect.left - f.left - f.right;
    int height = w->rect.bottom - w->rect.top - f.top - f.bottom;
    *rect = {0, 0, std::max(0, width), std::max(0, height)};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    Window* w = Find(hwnd);
    if (w == nullptr || rect == nullptr) {
        return FALSE;
    }
    POINT origin{w->rect.left, w->rect.top};
    // The parent's client origin is added but not the window's own frame, as the result is the
    // outer edge; ClientOrigin goes one step further in.
    if ((w->style & WS_CHILD) != 0) {
        if (Window* p = Find(w->parent); p != nullptr) {
            POINT po = ClientOrigin(*p);
            origin.x += po.x;
            origin.y += po.y;
        }
    }
    int width = w->rect.right - w->rect.left;
    int height = w->rect.bottom - w->rect.top;
    *rect = {origin.x, origin.y, origin.x + width, origin.y + height};
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL) {
    // Handle 0 stands for every top-level window except those of other programs, each with its
    // children.
    if (hwnd == 0) {
        for (Window* w : AllWindows()) {
            if ((w->style & WS_CHILD) == 0 && !w->foreign) {
                InvalidateRect(w->handle, nullptr, TRUE);
            }
        }
        return TRUE;
    }
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    RECT client;
    GetClientRect(hwnd, &client);
    RECT r = rect != nullptr ? *rect : client;
    // Areas merge into one bounding box, so the gap between them is painted too: (0, 0, 10, 10)
    // and (20, 20, 30, 30) become (0, 0, 30, 30).
    if (w->needsPaint) {
        w->update.left = std::min(w->update.left, r.left);
        w->update.top = std::min(w->update.top, r.top);
        w->update.right = std::max(w->update.right, r.right);
        w->update.bottom = std::max(w->update.bottom, r.bottom);
    } else {
        w->update = r;
        w->needsPaint = true;
    }
    // Without a rect the children are marked as well; a given rect marks this window alone.
    if (rect == nullptr) {
        for (HWND child : ChildrenOf(hwnd)) {
            InvalidateRect(child, nullptr, TRUE);
        }
    }
    Touch();
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    if (w->needsPaint && IsWindowVisible(hwnd)) {
        // Cleared before the message, so an invalidation made while painting survives as a new
        // request.
        w->needsPaint = false;
        Deliver(*w, WM_PAINT, 0, 0);
    }
    // If WM_PAINT destroyed the window, ChildrenOf finds nothing and the loop ends quietly.
    for (HWND child : ChildrenOf(hwnd)) {
        UpdateWindow(child);
    }
    return TRUE;
}

void SetWindowText(HWND hwnd, const char* text) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return;
    }
    w->text = text != nullptr ? text : "";
    // The old caret and scroll positions could lie beyond the end of the new text.
    if (w->kind == ControlKind::Edit) {
        w->selStart = w->selEnd = 0;
        w->scroll = 0;
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    Touch();
    if ((w->style & WS_CHILD) != 0) {
        Window* dialog = Find(w->parent);
        // Texts that change during a front-end callback stay out of the transcript; it records
        // controls of template dialogs changed at other times.
        if (dialog != nullptr && dialog->templateId != 0 && !InFrontendCall()) {
            transcript::Text(dialog->templateId, w->id, w->text);
        }
    }
    if (!InFrontendCall()) {
        FrontendCall call;
        CurrentFrontend().ControlChanged(hwnd);
    }
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
    Window* w = Find(hwnd);
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    // The buffer is terminated even when the window does not exist, so the caller can read it in
    // either case.
    buffer[0] = '\0';
    if (w == nullptr) {
        return 0;
    }
    // One place is kept for the terminator: a size of 5 and the text "Button" give "Butt" and the
    // result 4.
    std::size_t n = std::min(w->text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, w->text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

WORD GetWindowWord(HWND hwnd, int offset) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return 0;
    }
    switch (offset) {
        case GWW_ID:
            return static_cast<WORD>(w->id);
        case GWW_HWNDPARENT:
            return GetParent(hwnd);
        case GWW_HINSTANCE:
            return w->instance;
        default:
            break;
    }
    // Both bytes must fit: with 4 extra bytes, offset 2 works, while 3 gives 3 + 2 = 5 and is
    // refused.
    if (offset < 0 || static_cast<std::size_t>(offset) + 2 > w->extra.size()) {
        return 0;
    }
    auto o = static_cast<std::size_t>(offset);
    // The low byte comes first: 0x34 followed by 0x12 reads as 0x1234. SetWindowWord writes in the
    // same order.
    return static_cast<WORD>(w->extra[o] | (w->extra[o + 1] << 8));
}

WORD SetWindowWord(HWND hwnd, int offset, WORD value) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return 0;
    }
    if (offset == GWW_ID) {
        WORD old = static_cast<WORD>(w->id);
        w->id = value;
        return old;
    }
    if (offset < 0 || static_cast<std::size_t>(offset) + 2 > w->extra.size()) {
        return 0;
    }
    // The old value must be read before the bytes are overwritten.
    WORD old = GetWindowWord(hwnd, offset);
    auto o = static_cast<std::size_t>(offset);
    w->extra[o] = LOBYTE(value);
    w->extra[o + 1] = HIBYTE(value);
    return old;
}

LONG GetWindowLong(HWND hwnd, int offset) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return 0;
    }
    if (offset == GWL_STYLE) {
        return static_cast<LONG>(w->style);
    }
    if (offset < 0 || static_cast<std::size_t>(offset) + 4 > w->extra.size()) {
        return 0;
    }
    auto o = static_cast<std::size_t>(offset);
    // Each byte is widened before its shift; a byte of 0x80 or more moved up by 24 would not fit a
    // signed int.
    DWORD v = static_cast<DWORD>(w->extra[o]) | (static_cast<DWORD>(w->extra[o + 1]) << 8) |
              (static_cast<DWORD>(w->extra[o + 2]) << 16) |
              (static_cast<DWORD>(w->extra[o + 3]) << 24);
    return static_cast<LONG>(v);
}

LONG SetWindowLong(HWND hwnd, int offset, LONG value) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return 0;
    }
    LONG old = GetWindowLong(hwnd, offset);
    if (offset == GWL_STYLE) {
        // The style is replaced whole and takes effect as it stands: no message is sent and
        // nothing is invalidated here.
        w->style = static_cast<DWORD>(value);
        Touch();
        return old;
    }
    if (offset < 0 || static_cast<std::size_t>(offset) + 4 > w->extra.size()) {
        return 0;
    }
    auto o = static_cast<std::size_t>(offset);
    auto v = static_cast<DWORD>(value);
    // Lowest byte first, as GetWindowLong reads it: 0x12345678 is stored as 78, 56, 34, 12.
    for (int i = 0; i < 4; ++i) {
        w->extra[o + static_cast<std::size_t>(i)] = static_cast<BYTE>((v >> (8 * i)) & 0xFF);
    }
    return old;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return 0;
    }
    switch (msg) {
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            // Windows keeps the low four bits of the command for itself, so they are masked off.
            // Closing is sent on as WM_CLOSE, which gives the window's own procedure the chance to
            // refuse.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                SendMessage(hwnd, WM_CLOSE, 0, 0);
            }
            return 0;
        case WM_PAINT:
            // Nothing is drawn, but the mark must go, or the window would be offered the same
            // WM_PAINT again.
            w->needsPaint = false;
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(w->text.size());
        case WM_SETTEXT: {
            const char* text =
                static_cast<const char*>(FarPointerTarget(static_cast<DWORD>(lParam)));
            SetWindowText(hwnd, text);
            return TRUE;
        }
        case WM_GETTEXT: {
            char* buffer = static_cast<char*>(FarPointerTarget(static_cast<DWORD>(lParam)));
            // wParam is the buffer size with the terminator included; the result leaves the
            // terminator out.
            return GetWindowText(hwnd, buffer, static_cast<int>(wParam));
        }
        default:
            return 0;
    }
}

// Calls the procedure directly, not through Deliver, so the current task stays that of the caller.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc != nullptr ? proc(hwnd, msg, wParam, lParam) : 0;
}

}  // namespace win
