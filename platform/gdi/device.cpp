// The emulated display: its capabilities from the machine's [display], its colours and, on an
// 8-bit display, the system palette with its 20 static colours.
#include <cstdlib>
#include <limits>

#include "platform/gdi/internal.h"
#include "platform/machine.h"

namespace win {

namespace gdi::detail {

namespace {

DisplaySpec Display() {
    return HaveMachine() ? CurrentMachine().display : DisplaySpec{};
}

// The static colours of a palette display: the first ten and the last ten entries.
constexpr PALETTEENTRY kStaticLow[10] = {
    {0, 0, 0, 0},     {128, 0, 0, 0},   {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
};
// Entry i goes to system index 246 + i, so pure red, the fourth here, is index 249.
constexpr PALETTEENTRY kStaticHigh[10] = {
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},
    {0, 255, 0, 0},     {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},
    {0, 255, 255, 0},   {255, 255, 255, 0},
};

// The colours of a 16-colour display.
constexpr std::uint32_t kSixteen[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

SystemPalette& SystemStorage() {
    static SystemPalette palette;
    return palette;
}
bool systemReady = false;

// Red in the high byte, 0xRRGGBB, the reverse of a COLORREF: (255,128,0) gives 0xFF8000.
std::uint32_t Rgb(int r, int g, int b) {
    return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
           static_cast<std::uint32_t>(b);
}

int Distance(int r1, int g1, int b1, int r2, int g2, int b2) {
    return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

// Returns the colour itself, not its index; on a tie the earlier entry wins. (200,200,200) is 192
// away from 0xC0C0C0 and 9075 from white, so it becomes 0xC0C0C0.
std::uint32_t NearestSixteen(int r, int g, int b) {
    std::uint32_t best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::uint32_t c : kSixteen) {
        int d = Distance(r, g, b, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    return best;
}

// The nearest static entry of the system palette: plain RGB colours on a palette display are
// drawn in the static colours, as solid pens and brushes are there.
std::uint32_t NearestStatic(int r, int g, int b) {
    // The result is a palette index: (250,0,0) is 25 away from red at 249 and gives 249.
    SystemPalette& sys = System();
    std::uint32_t best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255}) {
        const PALETTEENTRY& e = sys.entries[i];
        int d = Distance(r, g, b, e.peRed, e.peGreen, e.peBlue);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<std::uint32_t>(i);
        }
    }
    return best;
}

// What a device value means depends on the display: an RGB value on a true-colour or 16-colour
// one, a system palette index on a palette one.
std::uint32_t FromRgb(int r, int g, int b) {
    switch (Kind()) {
        case DeviceKind::TrueColor:
            return Rgb(r, g, b);
        case DeviceKind::SixteenColor:
            return NearestSixteen(r, g, b);
        case DeviceKind::Palette:
            return NearestStatic(r, g, b);
    }
    return 0;
}

}  // namespace

DeviceKind Kind() {
    DisplaySpec d = Display();
    int depth = d.planes * d.bitsPerPixel;
    // The 16-bit cast turns a colour count of -1 into 65535, which means true colour at whatever
    // depth. With a count up to 256, one plane of 8 bits gives Palette and four planes of 1 bit
    // give SixteenColor.
    if (depth > 8 || static_cast<WORD>(d.colors) > 256) {
        return DeviceKind::TrueColor;
    }
    return depth < 8 ? DeviceKind::SixteenColor : DeviceKind::Palette;
}

// Built on first use and again after ResetDevice: the ends hold the static colours and are marked
// used, 10 to 245 start out free.
SystemPalette& System() {
    SystemPalette& sys = SystemStorage();
    if (!systemReady) {
        sys = SystemPalette{};
        for (int i = 0; i < 10; ++i) {
            sys.entries[i] = kStaticLow[i];
            sys.entries[246 + i] = kStaticHigh[i];
            sys.used[i] = sys.used[246 + i] = true;
        }
        systemReady = true;
    }
    return sys;
}

void ResetDevice() {
    systemReady = false;
}

// On a palette display this follows the palette as it is now, so the same pixel value changes
// colour when its entry does.
std::uint32_t DeviceToRgb(std::uint32_t value) {
    if (Kind() != DeviceKind::Palette) {
        return value & 0xFFFFFF;
    }
    const PALETTEENTRY& e = System().entries[value & 0xFF];
    return Rgb(e.peRed, e.peGreen, e.peBlue);
}

std::uint32_t DeviceValue(COLORREF color, HPALETTE palette) {
    // A high byte of 1 marks a palette index: 0x01000005 is entry 5 of palette, or of the default
    // palette when that is 0. Other high bytes are ignored.
    if ((color & 0xFF000000u) == 0x01000000u) {
        WORD index = static_cast<WORD>(color & 0xFFFF);
        Object* pal = FindObject(palette != 0 ? palette : GetStockObject(DEFAULT_PALETTE));
        if (pal == nullptr || pal->kind != ObjectKind::Palette || pal->entries.empty()) {
            return FromRgb(0, 0, 0);
        }
        if (index >= pal->entries.size()) {
            index = 0;
        }
        // mapping leads from logical entry to system palette index. An entry without one is drawn
        // in the nearest static colour instead.
        if (Kind() == DeviceKind::Palette && index < pal->mapping.size()) {
            return pal->mapping[index];
        }
        const PALETTEENTRY& e = pal->entries[index];
        return FromRgb(e.peRed, e.peGreen, e.peBlue);
    }
    return FromRgb(GetRValue(color), GetGValue(color), GetBValue(color));
}

std::uint32_t DeviceBlack() {
    return FromRgb(0, 0, 0);
}
std::uint32_t DeviceWhite() {
    return FromRgb(255, 255, 255);
}

}  // namespace gdi::detail

using namespace gdi::detail;

// Frees the 236 entries between the static ones, which stay as they are.
void gdi::ReleaseSystemPalette() {
    SystemPalette& sys = System();
    for (int i = 10; i < 246; ++i) {
        sys.used[i] = false;
        sys.entries[i] = PALETTEENTRY{};
    }
}

// The context is not looked at, so 0 works too, as ScreenWidth relies on. The palette answers
// follow Kind, so they agree with how colours are drawn.
int GetDeviceCaps(HDC, int index) {
    DisplaySpec d = HaveMachine() ? CurrentMachine().display : DisplaySpec{};
    switch (index) {
        case HORZRES:
            return d.width;
        case VERTRES:
            return d.height;
        case BITSPIXEL:
            return d.bitsPerPixel;
        case PLANES:
            return d.planes;
        case NUMCOLORS:
            return d.colors;
        case RASTERCAPS:
            return Kind() == DeviceKind::Palette ? RC_PALETTE : 0;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
        case SIZEPALETTE:
            return Kind() == DeviceKind::Palette ? 256 : 0;
        case NUMRESERVED:
            return Kind() == DeviceKind::Palette ? 20 : 0;
        default:
            return 0;
    }
}

// -1 stands for a zero divisor and for a result too big for an int, and can also be a true result.
// MulDiv(5, 3, 2) is (15 + 1) / 2 = 8, MulDiv(-5, 3, 2) is -8.
int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    long long product = static_cast<long long>(a) * b;
    long long divisor = c;
    // The sign moves to the product, so the rounding below handles only a positive divisor. Done
    // in 64 bits, as the negated lowest int would not fit.
    if (divisor < 0) {
        divisor = -divisor;
        product = -product;
    }
    // Half away from zero, as the platform rounds.
    long long result =
        product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) {
        return -1;
    }
    return static_cast<int>(result);
}

}  // namespace win
