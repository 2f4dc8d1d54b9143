// GDI objects: stock objects, pens, brushes and palettes, and their selection into contexts.
#include <limits>

#include "platform/gdi/internal.h"

namespace win {

namespace gdi::detail {

namespace {

// Keeps the GDI objects in one table under their handles and puts them into device contexts. The
// stock objects are made on first use; the creating functions fill in an Object and hand it to
// Add, which finds a free handle. Selecting keeps a count on the object, and DeleteObject refuses
// while that count is above zero. RealizePalette matches the selected palette with the system
// palette and stores the result in the object's mapping.
constexpr HGDIOBJ kFirstHandle = 0x40;
constexpr int kStockCount = 16;

struct ObjectTable {
    // A map leaves its elements in place when others come or go, so a pointer from FindObject
    // holds until that object is deleted or the table is reset.
    std::map<HGDIOBJ, Object> objects;
    // Numbers without a stock object stay 0, and GetStockObject returns that.
    HGDIOBJ stock[kStockCount] = {};
    HGDIOBJ next = kFirstHandle;
    bool ready = false;
};

ObjectTable& Table() {
    static ObjectTable table;
    return table;
}

Counters counters;

// Walks upwards from the last handle given out, so a deleted handle is not reused until the
// numbers have come round. The tries cover the whole 16-bit range; 0 means that it is full.
HGDIOBJ NewHandle() {
    ObjectTable& t = Table();
    for (int tries = 0; tries < 0x10000; ++tries) {
        HGDIOBJ h = t.next;
        // Wraps to the first handle and not to 0, which stands for no object.
        t.next = t.next == 0xFFFF ? kFirstHandle : static_cast<HGDIOBJ>(t.next + 1);
        if (h >= kFirstHandle && t.objects.find(h) == t.objects.end()) {
            return h;
        }
    }
    return 0;
}

HGDIOBJ Add(Object object) {
    HGDIOBJ h = NewHandle();
    if (h != 0) {
        // Stock objects are left out, so the count shows what was created and not yet deleted.
        if (!object.stock) {
            ++counters.objectsAlive;
        }
        Table().objects.emplace(h, std::move(object));
    }
    return h;
}

void EnsureStock() {
    ObjectTable& t = Table();
    if (t.ready) {
        return;
    }
    // Set before the work begins, so that a nested call returns at once instead of making the
    // objects twice.
    t.ready = true;
    auto stockBrush = [](COLORREF c, bool null) {
        Object o;
        o.kind = ObjectKind::Brush;
        o.stock = true;
        o.null = null;
        o.color = c;
        return o;
    };
    auto stockPen = [](COLORREF c, bool null) {
        Object o;
        o.kind = ObjectKind::Pen;
        o.stock = true;
        o.null = null;
        o.color = c;
        return o;
    };
    t.stock[WHITE_BRUSH] = Add(stockBrush(RGB(255, 255, 255), false));
    t.stock[LTGRAY_BRUSH] = Add(stockBrush(RGB(192, 192, 192), false));
    t.stock[GRAY_BRUSH] = Add(stockBrush(RGB(128, 128, 128), false));
    t.stock[DKGRAY_BRUSH] = Add(stockBrush(RGB(64, 64, 64), false));
    t.stock[BLACK_BRUSH] = Add(stockBrush(RGB(0, 0, 0), false));
    t.stock[NULL_BRUSH] = Add(stockBrush(0, true));
    t.stock[WHITE_PEN] = Add(stockPen(RGB(255, 255, 255), false));
    t.stock[BLACK_PEN] = Add(stockPen(RGB(0, 0, 0), false));
    t.stock[NULL_PEN] = Add(stockPen(0, true));
    Object font;
    font.kind = ObjectKind::Font;
    font.stock = true;
    t.stock[SYSTEM_FONT] = Add(font);
    Object palette;
    palette.kind = ObjectKind::Palette;
    palette.stock = true;
    SystemPalette& sys = System();
    // The 20 static colours sit at both ends of the system palette, so logical index 10 of the
    // default palette maps to system entry 246.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255}) {
        palette.entries.push_back(sys.entries[i]);
        palette.mapping.push_back(static_cast<std::uint32_t>(i));
    }
    t.stock[DEFAULT_PALETTE] = Add(palette);
}

}  // namespace

Object* FindObject(HGDIOBJ handle) {
    EnsureStock();
    auto it = Table().objects.find(handle);
    return it == Table().objects.end() ? nullptr : &it->second;
}

void ResetObjects() {
    // Handles and pointers from before are void after this. The ready flag is cleared as well, so
    // the next lookup makes the stock objects anew.
    Table() = ObjectTable{};
    counters = Counters{};
}

Counters& MutableCounters() {
    return counters;
}

}  // namespace gdi::detail

using namespace gdi::detail;

HGDIOBJ GetStockObject(int object) {
    EnsureStock();
    if (object < 0 || object >= kStockCount) {
        return 0;
    }
    return Table().stock[object];
}

HPEN CreatePen(int style, int width, COLORREF color) {
    EnsureStock();
    Object o;
    o.kind = ObjectKind::Pen;
    o.null = style == 5;  // PS_NULL
    o.color = color;
    o.width = width;
    HPEN h = Add(std::move(o));
    if (h != 0) {
        ++counters.pensCreated;
    }
    return h;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    EnsureStock();
    Object o;
    o.kind = ObjectKind::Brush;
    o.color = color;
    return Add(std::move(o));
}

// Finds the context's slot from the kind of the object, so the handle returned is of the same kind
// and can be selected again to restore it.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    DeviceContext* c = FindDC(dc);
    Object* o = FindObject(object);
    if (c == nullptr || o == nullptr) {
        return 0;
    }
    HGDIOBJ* slot = nullptr;
    switch (o->kind) {
        case ObjectKind::Pen:
            slot = &c->pen;
            break;
        case ObjectKind::Brush:
            slot = &c->brush;
            break;
        case ObjectKind::Font:
            slot = &c->font;
            break;
        case ObjectKind::Palette:
            return 0;  // palettes go through SelectPalette
    }
    HGDIOBJ previous = *slot;
    // The old count goes down before the new one goes up, so selecting the object already held
    // leaves its count as it was.
    if (Object* old = FindObject(previous)) {
        --old->selections;
    }
    *slot = object;
    ++o->selections;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    Object* o = FindObject(object);
    // A selected object would leave its context drawing with a dead handle.
    if (o == nullptr || o->stock || o->selections > 0) {
        return FALSE;
    }
    Table().objects.erase(object);
    --counters.objectsAlive;
    return TRUE;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    EnsureStock();
    if (palette == nullptr || palette->palNumEntries == 0 || palette->palVersion != 0x300) {
        return 0;
    }
    Object o;
    o.kind = ObjectKind::Palette;
    const PALETTEENTRY* entries = palette->palPalEntry;
    // The entries are copied, so the caller may free its structure. The mapping stays empty until
    // RealizePalette fills it.
    o.entries.assign(entries, entries + palette->palNumEntries);
    return Add(std::move(o));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
    (void)forceBackground;  // one program on the display: both realize alike (see below)
    DeviceContext* c = FindDC(dc);
    Object* o = FindObject(palette);
    if (c == nullptr || o == nullptr || o->kind != ObjectKind::Palette) {
        return 0;
    }
    // A context that never had a palette reports the default one, which gives the caller a handle
    // to select back later.
    HPALETTE previous = c->palette != 0 ? c->palette : GetStockObject(DEFAULT_PALETTE);
    // Looks up the context's own handle and not the one being returned: a default palette that was
    // merely implied was never counted, and lowering its count would take it below zero.
    if (Object* old = FindObject(c->palette)) {
        --old->selections;
    }
    c->palette = palette;
    ++o->selections;
    return previous;
}

// Each logical entry goes to a system entry of exactly its colour when there is one, else to
// a free entry, which it takes over, else to the nearest colour. Foreground and background
// realization differ only in who may take free entries first, and the setup is the only
// program that realizes a palette here.
UINT RealizePalette(HDC dc) {
    DeviceContext* c = FindDC(dc);
    if (c == nullptr) {
        return 0;
    }
    Object* o = FindObject(c->palette != 0 ? c->palette : GetStockObject(DEFAULT_PALETTE));
    if (o == nullptr || Kind() != DeviceKind::Palette) {
        return 0;
    }
    SystemPalette& sys = System();
    UINT changed = 0;
    // Built afresh each time, one device value for each logical entry.
    o->mapping.assign(o->entries.size(), 0);
    for (std::size_t i = 0; i < o->entries.size(); ++i) {
        const PALETTEENTRY& e = o->entries[i];
        int exact = -1;
        int freeEntry = -1;
        // One pass looks for both: it stops at an exact match and meanwhile remembers the first
        // free entry. Only entries in use can match, as the colour of a free one means nothing.
        for (int s = 0; s < 256 && exact < 0; ++s) {
            const PALETTEENTRY& se = sys.entries[s];
            if (sys.used[s] && se.peRed == e.peRed && se.peGreen == e.peGreen &&
                se.peBlue == e.peBlue) {
                exact = s;
            } else if (!sys.used[s] && freeEntry < 0) {
                freeEntry = s;
            }
        }
        if (exact >= 0) {
            o->mapping[i] = static_cast<std::uint32_t>(exact);
        } else if (freeEntry >= 0) {
            sys.entries[freeEntry] = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
            // Marked at once, so that the same colour later in this palette finds it as an exact
            // match and takes no second entry.
            sys.used[freeEntry] = true;
            o->mapping[i] = static_cast<std::uint32_t>(freeEntry);
            ++changed;
        } else {
            int best = 0;
            int bestDistance = std::numeric_limits<int>::max();
            // Reached only when no entry is free. The distance is the sum of squared differences,
            // at most 3 * 255 * 255 = 195075, and the lowest index wins a tie.
            for (int s = 0; s < 256; ++s) {
                const PALETTEENTRY& se = sys.entries[s];
                int dr = se.peRed - e.peRed, dg = se.peGreen - e.peGreen, db = se.peBlue - e.peBlue;
                int d = dr * dr + dg * dg + db * db;
                if (d < bestDistance) {
                    bestDistance = d;
                    best = s;
                }
            }
            o->mapping[i] = static_cast<std::uint32_t>(best);
        }
    }
    // Realizing the same palette again finds its taken entries as exact matches and changes
    // nothing. No message goes out then, so a window that answers this one by realizing does not
    // start an endless round.
    if (changed > 0) {
        HWND source = c->top != 0 ? c->top : c->hwnd;
        SendMessage(HWND_BROADCAST, WM_PALETTECHANGED, source, 0);
    }
    return changed;
}

// Searches the palette's own entries and returns a logical index; the system palette plays no
// part. A tie goes to the lower index, and a bad or empty palette gives 0, which looks the same as
// a match on the first entry.
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
    Object* o = FindObject(palette);
    if (o == nullptr || o->kind != ObjectKind::Palette || o->entries.empty()) {
        return 0;
    }
    UINT best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < o->entries.size(); ++i) {
        const PALETTEENTRY& e = o->entries[i];
        int dr = e.peRed - GetRValue(color), dg = e.peGreen - GetGValue(color),
            db = e.peBlue - GetBValue(color);
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<UINT>(i);
        }
    }
    return best;
}

namespace gdi {

const Counters& GetCounters() {
    return detail::MutableCounters();
}
void ResetCounters() {
    // Carried over because the objects outlive the reset; from zero, deleting one of them would
    // take the count below zero.
    unsigned alive = detail::MutableCounters().objectsAlive;
    detail::MutableCounters() = Counters{};
    detail::MutableCounters().objectsAlive = alive;
}

}  // namespace gdi

}  // namespace win
