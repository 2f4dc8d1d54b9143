// Device contexts: a window's client area on its top-level window's surface, clipped to the
// client, to the parents' clients and around visible child windows; BeginPaint and EndPaint.
#include <algorithm>

#include "platform/gdi/internal.h"
#include "platform/windows_inspect.h"

namespace win {

namespace gdi::detail {

namespace {

constexpr HDC kFirstDC = 0x2000;

// Set by the first context made and cleared by ResetContexts, so gdi::Attach runs again for the
// first context after a reset.
bool attached = false;

void EnsureAttached() {
    if (!attached) {
        attached = true;
        gdi::Attach();
    }
}

struct ContextTable {
    std::map<HDC, DeviceContext> contexts;
    HDC next = kFirstDC;
};

ContextTable& Contexts() {
    static ContextTable table;
    return table;
}

struct SurfaceTable {
    // Keyed by top-level window; key 0 holds the screen itself, which ContextFor uses for a null
    // window.
    std::map<HWND, Surface> surfaces;
};

SurfaceTable& Surfaces() {
    static SurfaceTable table;
    return table;
}

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet give an empty result, not an inverted one: 0..10 and 20..30 give
    // left 20 and right 10, and right becomes 20. The fill in FillDevice needs this.
    if (r.right < r.left) {
        r.right = r.left;
    }
    if (r.bottom < r.top) {
        r.bottom = r.top;
    }
    return r;
}

bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// The parts of a that lie outside b.
void Subtract(const RECT& a, const RECT& b, std::vector<RECT>* out) {
    RECT i = Intersect(a, b);
    if (Empty(i)) {
        out->push_back(a);
        return;
    }
    // The bands above and below take the full width, the side pieces only the rows of the overlap,
    // so no pixel lands in two pieces. Taking {20,30,60,50} out of {0,0,100,100} leaves
    // {0,0,100,30}, {0,50,100,100}, {0,30,20,50} and {60,30,100,50}.
    if (a.top < i.top) {
        out->push_back(RECT{a.left, a.top, a.right, i.top});
    }
    if (i.bottom < a.bottom) {
        out->push_back(RECT{a.left, i.bottom, a.right, a.bottom});
    }
    if (a.left < i.left) {
        out->push_back(RECT{a.left, i.top, i.left, i.bottom});
    }
    if (i.right < a.right) {
        out->push_back(RECT{i.right, i.top, a.right, i.bottom});
    }
}

HDC NewContext(DeviceContext context) {
    EnsureAttached();
    ContextTable& t = Contexts();
    // 0x10000 tries cover the 0xE000 possible handles, so the 0 below means that each one is
    // taken. The search goes on from the last handle given out, so a released handle is normally
    // not reused at once.
    for (int tries = 0; tries < 0x10000; ++tries) {
        HDC h = t.next;
        t.next = t.next == 0xFFFF ? kFirstDC : static_cast<HDC>(t.next + 1);
        if (h >= kFirstDC && t.contexts.find(h) == t.contexts.end()) {
            context.pen = GetStockObject(BLACK_PEN);
            context.brush = GetStockObject(WHITE_BRUSH);
            context.font = GetStockObject(SYSTEM_FONT);
            t.contexts.emplace(h, context);
            // selections counts the contexts that hold an object. ReleaseDC lowers it for whatever
            // the context holds by then, so code that changes a selection has to move the count
            // along.
            for (HGDIOBJ o : {context.pen, context.brush, context.font}) {
                if (Object* obj = FindObject(o)) {
                    ++obj->selections;
                }
            }
            return h;
        }
    }
    return 0;
}

int ScreenWidth() {
    return std::max(1, GetDeviceCaps(0, HORZRES));
}
int ScreenHeight() {
    return std::max(1, GetDeviceCaps(0, VERTRES));
}

// A context for the client area of hwnd, its drawing limited to limit (client coordinates)
// when given.
HDC ContextFor(HWND hwnd, const RECT* limit) {
    DeviceContext dc;
    dc.hwnd = hwnd;
    if (hwnd == 0) {
        WindowSurface(0, ScreenWidth(), ScreenHeight());
        dc.clip = RECT{0, 0, ScreenWidth(), ScreenHeight()};
        dc.clipRects.push_back(dc.clip);
        return NewContext(dc);
    }
    inspect::WindowInfo info;
    if (!inspect::Describe(hwnd, &info)) {
        return 0;
    }
    // Walk up to the top-level window, narrowing the clip to every parent's client area.
    RECT clip = info.client;
    // info stays with hwnd while topInfo climbs; after the loop topInfo describes the top-level
    // window, whose surface is drawn on. A parent that cannot be described ends the attempt with
    // 0.
    HWND top = hwnd;
    inspect::WindowInfo topInfo = info;
    while (topInfo.parent != 0) {
        HWND parent = topInfo.parent;
        if (!inspect::Describe(parent, &topInfo)) {
            return 0;
        }
        clip = Intersect(clip, topInfo.client);
        top = parent;
    }
    if (limit != nullptr) {
        RECT l{limit->left + info.client.left, limit->top + info.client.top,
               limit->right + info.client.left, limit->bottom + info.client.top};
        clip = Intersect(clip, l);
    }
    int ox = topInfo.window.left;
    int oy = topInfo.window.top;
    WindowSurface(top, topInfo.window.right - topInfo.window.left,
                  topInfo.window.bottom - topInfo.window.top);
    dc.top = top;
    // With the top-level window at (100,50) and the client at (104,72) the origin is (4,22), so
    // client point (10,10) is surface pixel (14,32).
    dc.originX = info.client.left - ox;
    dc.originY = info.client.top - oy;
    dc.clip = RECT{clip.left - ox, clip.top - oy, clip.right - ox, clip.bottom - oy};
    // Visible children keep their own pixels (the parent does not paint over them).
    std::vector<RECT> rects{dc.clip};
    // Each visible child cuts its whole window out of the pieces left by the children before it,
    // as the windows stand now.
    for (HWND child : inspect::Children(hwnd)) {
        inspect::WindowInfo c;
        if (!inspect::Describe(child, &c) || !c.visible) {
            continue;
        }
        RECT cr{c.window.left - ox, c.window.top - oy, c.window.right - ox, c.window.bottom - oy};
        std::vector<RECT> next;
        for (const RECT& r : rects) {
            Subtract(r, cr, &next);
        }
        rects.swap(next);
    }
    dc.clipRects = rects;
    return NewContext(dc);
}

}  // namespace

// clip spans the whole window, while clipRects, which FillDevice and InClip go by, holds only the
// pieces around the client. An empty client leaves the whole window open to drawing.
HDC WholeWindowContext(HWND top) {
    inspect::WindowInfo info;
    if (!inspect::Describe(top, &info)) {
        return 0;
    }
    DeviceContext dc;
    dc.hwnd = top;
    dc.top = top;
    int w = info.window.right - info.window.left;
    int h = info.window.bottom - info.window.top;
    WindowSurface(top, w, h);
    dc.clip = RECT{0, 0, w, h};
    // The frame only: the client area keeps what its window painted.
    RECT client{info.client.left - info.window.left, info.client.top - info.window.top,
                info.client.right - info.window.left, info.client.bottom - info.window.top};
    Subtract(dc.clip, client, &dc.clipRects);
    return NewContext(dc);
}

// The context keeps the pointer and does not own the surface, so surface must be non-null and
// outlive the context.
HDC OffscreenContext(Surface* surface) {
    DeviceContext dc;
    dc.offscreen = surface;
    dc.clip = RECT{0, 0, surface->width, surface->height};
    dc.clipRects.push_back(dc.clip);
    return NewContext(dc);
}

void Surface::Materialize() {
    pixels.assign(static_cast<std::size_t>(width) * height, blank);
}

void Surface::Resize(int w, int h, std::uint32_t fill) {
    if (w == width && h == height) {
        return;
    }
    if (pixels.empty() && (static_cast<std::size_t>(width) * height == 0 || fill == blank)) {
        // Untouched: all of it, old part and new, is still the one blank value.
        width = std::max(w, 0);
        height = std::max(h, 0);
        blank = fill;
        return;
    }
    if (pixels.empty()) {
        Materialize();
    }
    std::vector<std::uint32_t> next(static_cast<std::size_t>(std::max(w, 0)) * std::max(h, 0),
                                    fill);
    for (int y = 0; y < std::min(h, height); ++y) {
        for (int x = 0; x < std::min(w, width); ++x) {
            next[static_cast<std::size_t>(y) * w + x] = At(x, y);
        }
    }
    width = std::max(w, 0);
    height = std::max(h, 0);
    pixels.swap(next);
}

Surface& WindowSurface(HWND top, int width, int height) {
    Surface& s = Surfaces().surfaces[top];
    s.Resize(width, height, DeviceWhite());  // until its window paints
    return s;
}

Surface* ExistingSurface(HWND top) {
    auto it = Surfaces().surfaces.find(top);
    return it == Surfaces().surfaces.end() ? nullptr : &it->second;
}

void ForgetSurface(HWND top) {
    Surfaces().surfaces.erase(top);
}
void ResetSurfaces() {
    Surfaces() = SurfaceTable{};
}

DeviceContext* FindDC(HDC dc) {
    auto it = Contexts().contexts.find(dc);
    return it == Contexts().contexts.end() ? nullptr : &it->second;
}

// Looked up at each use instead of being stored in the context, so a forgotten window surface
// leaves no stale pointer behind. Null when the window has none.
Surface* SurfaceOf(const DeviceContext& dc) {
    return dc.offscreen != nullptr ? dc.offscreen : ExistingSurface(dc.top);
}

void ResetContexts() {
    Contexts() = ContextTable{};
    attached = false;
}

// sx and sy are surface pixels. Right and bottom are exclusive, and an empty clipRects lets
// nothing through, which BeginPaint uses for paints passed over.
bool InClip(const DeviceContext& dc, int sx, int sy) {
    for (const RECT& r : dc.clipRects) {
        if (sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom) {
            return true;
        }
    }
    return false;
}

bool ClipsEverything(const DeviceContext& dc) {
    return std::all_of(dc.clipRects.begin(), dc.clipRects.end(), Empty);
}

// rect is in the context's own coordinates; value is a device value as DeviceValue gives it, not a
// COLORREF.
void FillDevice(DeviceContext& dc, const RECT& rect, std::uint32_t value) {
    Surface* s = SurfaceOf(dc);
    if (s == nullptr) {
        return;
    }
    RECT target{rect.left + dc.originX, rect.top + dc.originY, rect.right + dc.originX,
                rect.bottom + dc.originY};
    target = Intersect(target, RECT{0, 0, s->width, s->height});
    for (const RECT& clip : dc.clipRects) {
        RECT r = Intersect(target, clip);
        for (int y = r.top; y < r.bottom; ++y) {
            std::uint32_t* row = &s->At(0, y);
            std::fill(row + r.left, row + r.right, value);
        }
    }
}

}  // namespace gdi::detail

using namespace gdi::detail;

HDC GetDC(HWND hwnd) {
    return ContextFor(hwnd, nullptr);
}

int ReleaseDC(HWND, HDC dc) {
    DeviceContext* c = FindDC(dc);
    if (c == nullptr) {
        return 0;
    }
    for (HGDIOBJ o : {c->pen, c->brush, c->font, static_cast<HGDIOBJ>(c->palette)}) {
        if (Object* obj = FindObject(o)) {
            --obj->selections;
        }
    }
    Contexts().contexts.erase(dc);
    return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    RECT update;
    RECT client;
    GetClientRect(hwnd, &client);
    if (!inspect::TakeUpdateRect(hwnd, &update)) {
        update = client;  // a paint message sent directly repaints the whole client
    }
    HDC dc = ContextFor(hwnd, &update);
    // dc is tested first, because PaintPassesOver also records the window as owing a repaint. The
    // handle stays valid with an empty clip, so the painting code runs as usual.
    if (dc != 0 && PaintPassesOver(hwnd)) {
        // Nothing looks: the paint draws nothing, and the window is repainted when read.
        if (DeviceContext* c = FindDC(dc)) {
            c->clip = RECT{0, 0, 0, 0};
            c->clipRects.clear();
        }
    }
    if (paint != nullptr) {
        paint->hdc = dc;
        paint->rcPaint = update;
        paint->fErase = FALSE;
    }
    if (dc != 0) {
        // The window's procedure erases the background (the default one with the class
        // brush); a result of 0 leaves it to the painting code.
        LRESULT erased = SendMessage(hwnd, WM_ERASEBKGND, dc, 0);
        if (paint != nullptr) {
            paint->fErase = erased == 0 ? TRUE : FALSE;
        }
        // Looked up again, because the window procedure ran in between and may have released the
        // context.
        if (DeviceContext* c = FindDC(dc)) {
            c->painting = true;
        }
    }
    return dc;
}

int GetClipBox(HDC dc, RECT* box) {
    DeviceContext* c = FindDC(dc);
    if (c == nullptr || box == nullptr) {
        return ERROR;
    }
    Surface* s = SurfaceOf(*c);
    RECT surface{0, 0, s != nullptr ? s->width : 0, s != nullptr ? s->height : 0};
    RECT bounds{0, 0, 0, 0};
    int pieces = 0;
    for (const RECT& clip : c->clipRects) {
        RECT r = Intersect(clip, surface);
        if (Empty(r)) {
            continue;
        }
        bounds = pieces == 0
                     ? r
                     : RECT{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                            std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)};
        ++pieces;
    }
    if (pieces == 0) {
        *box = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    *box = RECT{bounds.left - c->originX, bounds.top - c->originY, bounds.right - c->originX,
                bounds.bottom - c->originY};
    return pieces == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// With a null paint nothing is released, so a caller of BeginPaint without a PAINTSTRUCT has to
// release the returned handle itself.
void EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (paint != nullptr) {
        ReleaseDC(hwnd, paint->hdc);
    }
}

}  // namespace win
