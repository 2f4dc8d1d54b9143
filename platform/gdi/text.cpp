// Text in the system font: a free sans-serif face rendered by FreeType, 8 point at 96 dpi,
// without smoothing (every pixel is the text colour or untouched, as on the platform).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/gdi/internal.h"

namespace win {

namespace gdi::detail {

namespace {

constexpr int kPointSize = 8;
constexpr int kDpi = 96;

// Windows-1252 positions 0x80..0x9F as Unicode (0: none).
constexpr char32_t kAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

struct Font {
    bool loaded = false;
    bool available = false;
    int ascent = 10;
    int height = 13;
    std::array<std::optional<Glyph>, 256> glyphs;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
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
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

void Load() {
    Font& f = TheFont();
    if (f.loaded) {
        return;
    }
    f.loaded = true;
    if (FT_Init_FreeType(&f.library) != 0) {
        return;
    }
    if (FT_New_Face(f.library, FontPath().c_str(), 0, &f.face) != 0) {
        FT_Done_FreeType(f.library);
        f.library = nullptr;
        return;
    }
    FT_Set_Char_Size(f.face, 0, kPointSize * 64, kDpi, kDpi);
    f.ascent = static_cast<int>((f.face->size->metrics.ascender + 32) >> 6);
    int descent = static_cast<int>((-f.face->size->metrics.descender + 32) >> 6);
    f.height = f.ascent + descent;
    f.available = true;
}

Glyph Render(unsigned char ansi) {
    Font& f = TheFont();
    Glyph g;
    g.advance = f.height / 2;
    if (!f.available) {
        return g;
    }
    char32_t code = ansi;
    if (ansi >= 0x80 && ansi < 0xA0) {
        code = kAnsiHigh[ansi - 0x80];
    }
    if (code == 0 || ansi < 0x20) {
        return g;
    }
    if (FT_Load_Char(f.face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
        return g;
    }
    FT_GlyphSlot slot = f.face->glyph;
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(slot->bitmap.width);
    g.height = static_cast<int>(slot->bitmap.rows);
    g.bits.assign(static_cast<std::size_t>(g.width) * g.height, 0);
    for (int y = 0; y < g.height; ++y) {
        const unsigned char* row = slot->bitmap.buffer + y * slot->bitmap.pitch;
        for (int x = 0; x < g.width; ++x) {
            bool on = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                          ? ((row[x / 8] >> (7 - x % 8)) & 1) != 0
                          : row[x] >= 128;
            g.bits[static_cast<std::size_t>(y) * g.width + x] = on ? 1 : 0;
        }
    }
    return g;
}

}  // namespace

const Glyph& GlyphFor(unsigned char ansi) {
    std::optional<Glyph>& slot = TheFont().glyphs[ansi];
    if (!slot) {
        Load();
        slot = Render(ansi);
    }
    return *slot;
}

int FontAscent() {
    Load();
    return TheFont().ascent;
}

int FontHeight() {
    Load();
    return TheFont().height;
}

void ResetFont() {
    Font& f = TheFont();
    if (f.face != nullptr) {
        FT_Done_Face(f.face);
    }
    if (f.library != nullptr) {
        FT_Done_FreeType(f.library);
    }
    f = Font{};
}

}  // namespace gdi::detail

using namespace gdi::detail;

namespace {

// A glyph whose whole box lies inside the limit, the surface and one clip rectangle is written
// without asking about each pixel. False when it does not lie so (nothing written then).
bool DrawInside(DeviceContext& c, Surface& s, const RECT& limit, int left, int top, const Glyph& g,
                std::uint32_t value) {
    if (g.width <= 0 || g.height <= 0) {
        return true;
    }
    int right = left + g.width;
    int bottom = top + g.height;
    if (left < limit.left || top < limit.top || right > limit.right || bottom > limit.bottom) {
        return false;
    }
    int sl = left + c.originX;
    int st = top + c.originY;
    int sr = right + c.originX;
    int sb = bottom + c.originY;
    if (sl < 0 || st < 0 || sr > s.width || sb > s.height) {
        return false;
    }
    bool inside = false;
    for (const RECT& r : c.clipRects) {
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
        width += GlyphFor(static_cast<unsigned char>(text[i])).advance;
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
        widest = std::max(widest, GlyphFor(static_cast<unsigned char>(ch)).advance);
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
    return ExtTextOut(dc, x, y, 0, nullptr, text, static_cast<UINT>(std::max(count, 0)), nullptr);
}

namespace gdi {

POINT FontBaseUnits() {
    int total = 0;
    for (char ch = 'A'; ch <= 'Z'; ++ch) {
        total += detail::GlyphFor(static_cast<unsigned char>(ch)).advance;
        total += detail::GlyphFor(static_cast<unsigned char>(ch - 'A' + 'a')).advance;
    }
    return POINT{(total / 26 + 1) / 2, detail::FontHeight()};
}

}  // namespace gdi

}  // namespace win
