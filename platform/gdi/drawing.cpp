// Lines, rectangles, pixels and device-independent bitmaps.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/internal.h"

namespace win {

using namespace gdi::detail;

namespace {

// Draws lines, rectangles, single pixels and bitmaps into the surface behind a device context. The
// drawing functions look the context up by its handle, turn colours into device values through the
// context's palette and write through its origin and clip, either by Plot and FillDevice or, for
// bitmaps, by a test of their own on each pixel. LineTo starts from the position that MoveTo or an
// earlier LineTo left in the context. StretchDIBits has ReadBitmapInfoHeader turn down the formats
// it cannot decode before it touches any pixels.
std::uint32_t ColorOf(const DeviceContext& dc, HGDIOBJ object) {
    Object* o = FindObject(object);
    return DeviceValue(o != nullptr ? o->color : 0, dc.palette);
}

RECT Ordered(const RECT& r) {
    return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

// Puts the value together byte by byte, lowest first, so the data may lie at any alignment: 28 00
// 00 00 gives 40.
DWORD Dword(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}
WORD Word(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

// Combines device values, not colours: on a palette device the operators work on palette indices.
// Any code but the three named acts as a plain copy.
std::uint32_t Apply(DWORD rop, std::uint32_t source, std::uint32_t dest) {
    switch (rop) {
        case SRCAND:
            return source & dest;
        case SRCINVERT:
            return source ^ dest;
        case SRCPAINT:
            return source | dest;
        default:
            return source;
    }
}

// The pixel's colour as RGB; 0xFFFFFFFF outside the surface.
COLORREF PixelAt(const DeviceContext& c, Surface& s, int x, int y) {
    int sx = x + c.originX;
    int sy = y + c.originY;
    if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height) {
        return 0xFFFFFFFF;
    }
    std::uint32_t rgb = DeviceToRgb(s.At(sx, sy));
    // The device's red is in the high byte but a COLORREF keeps red in the low one, so the order
    // turns round: 0x00FF8000 becomes 0x000080FF.
    return RGB(static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb));
}

}  // namespace

DWORD MoveTo(HDC dc, int x, int y) {
    DeviceContext* c = FindDC(dc);
    if (c == nullptr) {
        return 0;
    }
    POINT previous = c->position;
    c->position = POINT{x, y};
    // Each coordinate is cut to 16 bits, x in the low word, so a previous x of -1 comes back as
    // 0xFFFF.
    return MAKELONG(static_cast<WORD>(previous.x), static_cast<WORD>(previous.y));
}

BOOL LineTo(HDC dc, int x, int y) {
    DeviceContext* c = FindDC(dc);
    if (c == nullptr) {
        return FALSE;
    }
    Surface* s = SurfaceOf(*c);
    Object* pen = FindObject(c->pen);
    int x0 = c->position.x;
    int y0 = c->position.y;
    c->position = POINT{x, y};
    if (s == nullptr || pen == nullptr || pen->null || ClipsEverything(*c)) {
        return TRUE;
    }
    std::uint32_t value = DeviceValue(pen->color, c->palette);
    int width = std::max(1, pen->width);
    int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    if (width == 1 && y0 == y) {
        // Horizontal lines (the gradient's rows) as one span.
        RECT span{std::min(x0, x) + (x0 < x ? 0 : 1), y, std::max(x0, x) + (x0 < x ? 0 : 1), y + 1};
        FillDevice(*c, span, value);
        return TRUE;
    }
    while (x0 != x || y0 != y) {
        for (int oy = 0; oy < width; ++oy) {
            for (int ox = 0; ox < width; ++ox) {
                Plot(*c, *s, x0 - width / 2 + ox, y0 - width / 2 + oy, value);
            }
        }
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    DeviceContext* c = FindDC(dc);
    Object* o = FindObject(brush);
    if (c == nullptr || rect == nullptr || o == nullptr || o->kind != ObjectKind::Brush) {
        return 0;
    }
    // A null brush counts as success although it leaves the surface alone; 0 is kept for bad
    // arguments.
    if (!o->null) {
        FillDevice(*c, Ordered(*rect), ColorOf(*c, brush));
    }
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    DeviceContext* c = FindDC(dc);
    Object* o = FindObject(brush);
    if (c == nullptr || rect == nullptr || o == nullptr || o->kind != ObjectKind::Brush) {
        return 0;
    }
    RECT r = Ordered(*rect);
    if (o->null || r.right <= r.left || r.bottom <= r.top) {
        return 1;
    }
    std::uint32_t v = ColorOf(*c, brush);
    // Four strips one pixel thick, all inside the rectangle. The corners are filled twice with the
    // same value.
    FillDevice(*c, RECT{r.left, r.top, r.right, r.top + 1}, v);
    FillDevice(*c, RECT{r.left, r.bottom - 1, r.right, r.bottom}, v);
    FillDevice(*c, RECT{r.left, r.top, r.left + 1, r.bottom}, v);
    FillDevice(*c, RECT{r.right - 1, r.top, r.right, r.bottom}, v);
    return 1;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    DeviceContext* c = FindDC(dc);
    Surface* s = c != nullptr ? SurfaceOf(*c) : nullptr;
    if (s == nullptr) {
        return 0xFFFFFFFF;
    }
    std::uint32_t v = DeviceValue(color, c->palette);
    Plot(*c, *s, x, y, v);
    // Read back from the surface, so the caller gets the colour the device really shows, or the
    // old one if the clip held the plot back.
    return PixelAt(*c, *s, x, y);
}

COLORREF GetPixel(HDC dc, int x, int y) {
    DeviceContext* c = FindDC(dc);
    // Pixels could be out of date while a window is owed a repaint. A context that is itself
    // painting is read as it stands.
    if (c != nullptr && !c->painting && RepaintsOwed()) {
        gdi::BringScreenUpToDate();
        // The pointer is not carried across the repaint; a context gone by then ends in
        // 0xFFFFFFFF.
        c = FindDC(dc);
    }
    Surface* s = c != nullptr ? SurfaceOf(*c) : nullptr;
    if (s == nullptr) {
        return 0xFFFFFFFF;
    }
    return PixelAt(*c, *s, x, y);
}

BOOL ReadBitmapInfoHeader(const void* bytes, std::size_t size, BITMAPINFOHEADER* header) {
    const BYTE* p = static_cast<const BYTE*>(bytes);
    // The size is tested first, so that the length field is read only from bytes that are there.
    // Failing here leaves the header untouched, while the later refusals come after it has been
    // filled in.
    if (p == nullptr || size < 40 || Dword(p) < 40) {
        return FALSE;
    }
    header->biSize = Dword(p);
    header->biWidth = static_cast<LONG>(Dword(p + 4));
    header->biHeight = static_cast<LONG>(Dword(p + 8));
    header->biPlanes = Word(p + 12);
    header->biBitCount = Word(p + 14);
    header->biCompression = Dword(p + 16);
    header->biSizeImage = Dword(p + 20);
    header->biXPelsPerMeter = static_cast<LONG>(Dword(p + 24));
    header->biYPelsPerMeter = static_cast<LONG>(Dword(p + 28));
    header->biClrUsed = Dword(p + 32);
    header->biClrImportant = Dword(p + 36);
    switch (header->biBitCount) {
        case 1:
        case 4:
        case 8:
        case 24:
            break;
        default:
            return FALSE;
    }
    // A negative height is valid and means that the top row is stored first.
    return header->biWidth > 0 && header->biHeight != 0 && header->biCompression == 0;
}

int StretchDIBits(HDC dc, int xDest, int yDest, int cxDest, int cyDest, int xSrc, int ySrc,
                  int cxSrc, int cySrc, const void* bits, const void* info, UINT usage, DWORD rop) {
    DeviceContext* c = FindDC(dc);
    Surface* s = c != nullptr ? SurfaceOf(*c) : nullptr;
    BITMAPINFOHEADER h;
    if (s == nullptr || bits == nullptr || !ReadBitmapInfoHeader(info, 40, &h) || cxDest <= 0 ||
        cyDest <= 0 || cxSrc <= 0 || cySrc <= 0) {
        return 0;
    }
    if (ClipsEverything(*c)) {
        return cyDest;
    }
    const BYTE* table = static_cast<const BYTE*>(info) + h.biSize;
    int colors = h.biBitCount == 24
                     ? 0
                     : (h.biClrUsed != 0 ? static_cast<int>(h.biClrUsed) : 1 << h.biBitCount);
    std::vector<std::uint32_t> device(static_cast<std::size_t>(colors));
    for (int i = 0; i < colors; ++i) {
        if (usage == 1) {  // DIB_PAL_COLORS: indices into the selected palette
            device[i] = DeviceValue(PALETTEINDEX(Word(table + 2 * i)), c->palette);
        } else {
            const BYTE* q = table + 4 * i;
            device[i] = DeviceValue(RGB(q[2], q[1], q[0]), c->palette);
        }
    }
    int width = h.biWidth;
    int height = std::abs(h.biHeight);
    bool bottomUp = h.biHeight > 0;
    std::size_t rowBytes = ((static_cast<std::size_t>(width) * h.biBitCount + 31) / 32) * 4;
    const BYTE* pixels = static_cast<const BYTE*>(bits);
    std::uint32_t mask = Kind() == DeviceKind::Palette ? 0xFFu : 0xFFFFFFu;
    for (int j = 0; j < cyDest; ++j) {
        // Source rows count from the bottom of the picture.
        int fromBottom =
            ySrc + cySrc - 1 - static_cast<int>(static_cast<long long>(j) * cySrc / cyDest);
        if (fromBottom < 0 || fromBottom >= height) {
            continue;
        }
        int storedRow = bottomUp ? fromBottom : height - 1 - fromBottom;
        const BYTE* row = pixels + static_cast<std::size_t>(storedRow) * rowBytes;
        for (int i = 0; i < cxDest; ++i) {
            int sxp = xSrc + static_cast<int>(static_cast<long long>(i) * cxSrc / cxDest);
            if (sxp < 0 || sxp >= width) {
                continue;
            }
            std::uint32_t value = 0;
            switch (h.biBitCount) {
                case 1:
                    value = device[(row[sxp / 8] >> (7 - sxp % 8)) & 1];
                    break;
                case 4:
                    value = device[(row[sxp / 2] >> (sxp % 2 == 0 ? 4 : 0)) & 0xF];
                    break;
                case 8:
                    value = row[sxp] < colors ? device[row[sxp]] : 0;
                    break;
                default: {
                    const BYTE* q = row + 3 * sxp;
                    value = DeviceValue(RGB(q[2], q[1], q[0]), c->palette);
                }
            }
            int px = xDest + i + c->originX;
            int py = yDest + j + c->originY;
            if (px < 0 || py < 0 || px >= s->width || py >= s->height || !InClip(*c, px, py)) {
                continue;
            }
            std::uint32_t& d = s->At(px, py);
            d = Apply(rop, value, d) & mask;
        }
    }
    return cyDest;
}

}  // namespace win
