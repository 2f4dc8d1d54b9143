// Text in the system font: a free sans-serif face rendered by FreeType, 8 point at 96 dpi,
// without smoothing (every pixel is the text colour or untouched, as on the platform). Laying
// out and measuring need only the font's measures, which the build may have taken already;
// the face is opened when a glyph is drawn.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/gdi/baked_font.h"
#include "platform/gdi/font_face.h"
#include "platform/gdi/internal.h"

namespace win {

namespace gdi::detail {

namespace {

struct Font {
    bool measured = false;
    bool faceTried = false;
    int ascent = 10;
    int height = 13;
    const BakedFont* baked = nullptr;  // the build's measures, when they hold for this font
    std::array<std::optional<Glyph>, 256> glyphs;
    std::unique_ptr<FontFace> face;
};

// Constant-initialised, so that the many lookups of a text need no guard.
Font g_font;

Font& TheFont() {
    return g_font;
}

std::string FontPath() {
    if (const char* env = std::getenv("SETUP_FONT")) {
        return env;
    }
    return kDefaultFontPath;
}

void OpenFace() {
    Font& f = TheFont();
    if (f.faceTried) {
        return;
    }
    f.faceTried = true;
    f.face = std::make_unique<FontFace>();
    // With the build's measures in force, the FreeType they were taken with draws.
    f.face->Open(FontPath(), f.baked != nullptr ? f.baked->freetype.path : FreeTypeLibraryName());
}

void Measure() {
    Font& f = TheFont();
    if (f.measured) {
        return;
    }
    f.measured = true;
    const BakedFont* baked = Baked();
    if (baked != nullptr && FontPath() == baked->font.path && SameFile(baked->font) &&
        SameFile(baked->freetype)) {
        f.baked = baked;
        f.ascent = baked->ascent;
        f.height = baked->height;
        return;
    }
    OpenFace();
    f.ascent = f.face->ascent();
    f.height = f.face->height();
}

}  // namespace

bool SameFile(const FileIdentity& identity) {
    struct stat st;
    if (identity.path == nullptr || stat(identity.path, &st) != 0) {
        return false;
    }
    return st.st_size == identity.size && st.st_mtim.tv_sec == identity.modifiedSeconds &&
           st.st_mtim.tv_nsec == identity.modifiedNanoseconds && st.st_ino == identity.inode;
}

const Glyph& GlyphFor(unsigned char ansi) {
    std::optional<Glyph>& slot = TheFont().glyphs[ansi];
    if (!slot) {
        Measure();
        OpenFace();
        slot = TheFont().face->Render(ansi);
    }
    return *slot;
}

int AdvanceOf(unsigned char ansi) {
    Measure();
    const Font& f = TheFont();
    if (f.baked != nullptr) {
        return f.baked->advances[ansi];
    }
    return GlyphFor(ansi).advance;
}

int FontAscent() {
    Measure();
    return TheFont().ascent;
}

int FontHeight() {
    Measure();
    return TheFont().height;
}

void ResetFont() {
    TheFont() = Font{};
}

}  // namespace gdi::detail

using namespace gdi::detail;

namespace {

// A glyph whose whole box lies inside the limit, the surface and one clip rectangle is written
// without asking about each pixel. False when it does not lie so (nothing written then).
bool DrawInside(DeviceContext& c, Surface& s, const RECT& limit, int left, int top, const Glyph& g,
                std::uint32_t value) {
    // A blank, such as a space, counts as drawn, so the caller only has to advance the pen.
    if (g.width <= 0 || g.height <= 0) {
        return true;
    }
    int right = left + g.width;
    int bottom = top + g.height;
    if (left < limit.left || top < limit.top || right > limit.right || bottom > limit.bottom) {
        return false;
    }
    // The limit is in the context's coordinates and was tested above; the surface and the clip
    // rectangles are tested with the origin added.
    int sl = left + c.originX;
    int st = top + c.originY;
    int sr = right + c.originX;
    int sb = bottom + c.originY;
    if (sl < 0 || st < 0 || sr > s.width || sb > s.height) {
        return false;
    }
    bool inside = false;
    for (const RECT& r : c.clipRects) {
        // One rectangle must hold the whole glyph. A glyph spread over two adjoining ones takes
        // the caller's pixel path.
        if (sl >= r.left && st >= r.top && sr <= r.right && sb <= r.bottom) {
            inside = true;
            break;
        }
    }
    if (!inside) {
        return false;
    }
    const std::uint8_t* bits = g.bits.data();
    for (int gy = 0; gy < g.height; ++gy) {
        std::uint32_t* row = &s.At(sl, st + gy);
        for (int gx = 0; gx < g.width; ++gx) {
            if (bits[gx] != 0) {
                row[gx] = value;
            }
        }
        bits += g.width;
    }
    return true;
}

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) {
    DeviceContext* c = FindDC(dc);
    if (c == nullptr) {
        return 0;
    }
    COLORREF previous = c->textColor;
    c->textColor = color;
    return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    DeviceContext* c = FindDC(dc);
    if (c == nullptr) {
        return 0;
    }
    COLORREF previous = c->bkColor;
    c->bkColor = color;
    return previous;
}

int SetBkMode(HDC dc, int mode) {
    DeviceContext* c = FindDC(dc);
    if (c == nullptr) {
        return 0;
    }
    int previous = c->bkMode;
    c->bkMode = mode;
    return previous;
}

DWORD GetTextExtent(HDC, const char* text, int count) {
    int width = 0;
    for (int i = 0; text != nullptr && i < count; ++i) {
        width += AdvanceOf(static_cast<unsigned char>(text[i]));
    }
    return MAKELONG(static_cast<WORD>(width), static_cast<WORD>(FontHeight()));
}

BOOL GetTextMetrics(HDC, TEXTMETRIC* metrics) {
    if (metrics == nullptr) {
        return FALSE;
    }
    POINT base = gdi::FontBaseUnits();
    metrics->tmHeight = FontHeight();
    metrics->tmAscent = FontAscent();
    metrics->tmDescent = FontHeight() - FontAscent();
    metrics->tmAveCharWidth = base.x;
    int widest = 0;
    for (int ch = 0x20; ch < 0x100; ++ch) {
        widest = std::max(widest, AdvanceOf(static_cast<unsigned char>(ch)));
    }
    metrics->tmMaxCharWidth = widest;
    metrics->tmExternalLeading = 0;
    return TRUE;
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int* dx) {
    DeviceContext* c = FindDC(dc);
    Surface* s = c != nullptr ? SurfaceOf(*c) : nullptr;
    if (s == nullptr) {
        return FALSE;
    }
    std::uint32_t background = DeviceValue(c->bkColor, c->palette);
    std::uint32_t foreground = DeviceValue(c->textColor, c->palette);
    bool clipped = (options & ETO_CLIPPED) != 0 && rect != nullptr;
    RECT limit = clipped ? *rect : RECT{-32768, -32768, 32767, 32767};
    if ((options & ETO_OPAQUE) != 0 && rect != nullptr) {
        FillDevice(*c, *rect, background);
    } else if (c->bkMode == OPAQUE && count > 0) {
        int w = LOWORD(GetTextExtent(dc, text, static_cast<int>(count)));
        RECT cell{std::max(x, limit.left), std::max(y, limit.top), std::min(x + w, limit.right),
                  std::min(y + FontHeight(), limit.bottom)};
        if (cell.right > cell.left && cell.bottom > cell.top) {
            FillDevice(*c, cell, background);
        }
    }
    if (ClipsEverything(*c)) {
        return TRUE;  // no glyph could show: none is rendered
    }
    int penX = x;
    int baseline = y + FontAscent();
    for (UINT i = 0; text != nullptr && i < count; ++i) {
        const Glyph& g = GlyphFor(static_cast<unsigned char>(text[i]));
        if (DrawInside(*c, *s, limit, penX + g.left, baseline - g.top, g, foreground)) {
            penX += dx != nullptr ? dx[i] : g.advance;
            continue;
        }
        for (int gy = 0; gy < g.height; ++gy) {
            int py = baseline - g.top + gy;
            if (py < limit.top || py >= limit.bottom) {
                continue;
            }
            for (int gx = 0; gx < g.width; ++gx) {
                int px = penX + g.left + gx;
                if (px < limit.left || px >= limit.right ||
                    g.bits[static_cast<std::size_t>(gy) * g.width + gx] == 0) {
                    continue;
                }
                Plot(*c, *s, px, py, foreground);
            }
        }
        penX += dx != nullptr ? dx[i] : g.advance;
    }
    return TRUE;
}

BOOL TextOut(HDC dc, int x, int y, const char* text, int count) {
    // A negative count becomes 0; cast directly to UINT it would turn into a huge length.
    return ExtTextOut(dc, x, y, 0, nullptr, text, static_cast<UINT>(std::max(count, 0)), nullptr);
}

namespace gdi {

POINT FontBaseUnits() {
    int total = 0;
    for (char ch = 'A'; ch <= 'Z'; ++ch) {
        total += detail::AdvanceOf(static_cast<unsigned char>(ch));
        total += detail::AdvanceOf(static_cast<unsigned char>(ch - 'A' + 'a'));
    }
    return POINT{(total / 26 + 1) / 2, detail::FontHeight()};
}

}  // namespace gdi

}  // namespace win
