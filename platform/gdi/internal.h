// Shared state of the emulated GDI: the device, surfaces, objects and device contexts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdi/font_face.h"

namespace win::gdi::detail {

// What kind of colour device the machine's [display] describes.
enum class DeviceKind {
    TrueColor,     // more than 8 bits per pixel, or more than 256 colours
    Palette,       // 8 bits: 256 system palette entries, 20 of them static
    SixteenColor,  // fewer than 8 bits: the 16 standard colours
};

DeviceKind Kind();

// A drawing surface. On a palette device a pixel is a system palette index, otherwise
// 0x00RRGGBB.
// Its pixels are made when first touched: until then every pixel is blank, and a window
// whose paints are passed over costs no memory.
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // empty until touched
    std::uint32_t blank = 0;
    void Resize(int w, int h, std::uint32_t fill);
    std::uint32_t& At(int x, int y) {
        if (pixels.empty()) {
            Materialize();
        }
        return pixels[static_cast<std::size_t>(y) * width + x];
    }

  private:
    void Materialize();
};

// The system palette of a palette device.
struct SystemPalette {
    PALETTEENTRY entries[256];
    bool used[256] = {};  // static entries and entries taken over by a realized palette
};
SystemPalette& System();
void ResetDevice();

// The RGB a device value shows.
std::uint32_t DeviceToRgb(std::uint32_t value);
// The device value for a colour drawn through a context with the given palette selected.
std::uint32_t DeviceValue(COLORREF color, HPALETTE palette);
// The device values of pure black and white (what a one-bit image's colours become).
std::uint32_t DeviceBlack();
std::uint32_t DeviceWhite();

enum class ObjectKind { Pen, Brush, Font, Palette };

struct Object {
    ObjectKind kind = ObjectKind::Pen;
    bool stock = false;
    bool null = false;  // NULL_PEN, NULL_BRUSH
    COLORREF color = 0;
    int width = 0;
    std::vector<PALETTEENTRY> entries;   // palettes
    std::vector<std::uint32_t> mapping;  // palettes: logical index to device value
    int selections = 0;                  // contexts that hold it
};

Object* FindObject(HGDIOBJ handle);
void ResetObjects();

struct DeviceContext {
    HWND hwnd = 0;
    HWND top = 0;  // the top-level window whose surface is drawn on; 0 for the screen
    int originX = 0, originY = 0;  // the client's origin on the surface
    RECT clip;                     // on the surface
    std::vector<RECT> clipRects;   // clip less the visible children, on the surface
    HGDIOBJ pen = 0, brush = 0, font = 0;
    HPALETTE palette = 0;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    POINT position;
    bool painting = false;
    Surface* offscreen = nullptr;  // a picture of its own, not a window's surface
};

DeviceContext* FindDC(HDC dc);
// A context over the frame of a top-level window (all but its client area), in window
// coordinates.
HDC WholeWindowContext(HWND top);
// A context over a picture that belongs to no window (the caller keeps the surface alive).
HDC OffscreenContext(Surface* surface);
Surface* SurfaceOf(const DeviceContext& dc);
void ResetContexts();

// The surface of a top-level window (0: the screen), made or resized to the given size.
Surface& WindowSurface(HWND top, int width, int height);
Surface* ExistingSurface(HWND top);
void ForgetSurface(HWND top);
void ResetSurfaces();

bool InClip(const DeviceContext& dc, int sx, int sy);
// Whether no pixel of the surface can be written through the context (a paint passed over, a
// window covered by its children): drawing then only keeps its results, not its pixels.
bool ClipsEverything(const DeviceContext& dc);

// Writes a device value into the surface of a context at client coordinates, through the
// context's clip.
inline void Plot(DeviceContext& dc, Surface& s, int x, int y, std::uint32_t value) {
    int sx = x + dc.originX;
    int sy = y + dc.originY;
    if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height || !InClip(dc, sx, sy)) {
        return;
    }
    s.At(sx, sy) = value;
}

// Fills a client rectangle (already ordered) with a device value, through the clip.
void FillDevice(DeviceContext& dc, const RECT& rect, std::uint32_t value);

// Text in the system font: a character's glyph for drawing, its advance for measuring (which
// needs no glyph).
const Glyph& GlyphFor(unsigned char ansi);
int AdvanceOf(unsigned char ansi);
int FontAscent();
int FontHeight();
void ResetFont();

// Texts with "&" mnemonics, as controls show them: the marked character underlined.
void DrawMnemonicText(HDC dc, int x, int y, const std::string& raw, const RECT& clip,
                      COLORREF color);
int MnemonicTextWidth(HDC dc, const std::string& raw);
char MnemonicOf(const std::string& raw);  // upper-case, 0 for none

// Captions. The bar of a window whose client lies at client (window coordinates), the rule
// under it excluded; the system-menu box at the bar's left.
RECT CaptionBarOf(const RECT& client);
RECT SystemMenuBoxOf(const RECT& bar);
// The bar, the rule below it, the system-menu box when asked for and the title.
void DrawCaption(HDC dc, const RECT& bar, const std::string& title, bool active, bool systemMenu);

// Deferred drawing: whether a paint now passes over its window (and the window is owed a
// full repaint); whether any window is owed one.
bool PaintPassesOver(HWND hwnd);
bool RepaintsOwed();
void ResetDeferral();

Counters& MutableCounters();

}  // namespace win::gdi::detail
