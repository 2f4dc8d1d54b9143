// GDI services over an emulated screen: device contexts of windows, pens, brushes, rectangles,
// device-independent bitmaps, text in the system font, palettes over an 8-bit display with a
// system palette, and the device capabilities that the machine's [display] reports.
//
// The screen is a software framebuffer: each top-level window keeps its own surface and the
// screen is composed from them in stacking order. Front ends and tests read the composed
// screen; they never draw into it themselves. Message boxes and the system menu are pictures
// drawn here that a front end lays over the composed screen while it shows them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/frontend.h"

#include "platform/types.h"
#include "platform/user.h"

namespace win {

using HDC = WORD;
using HGDIOBJ = WORD;
using HPEN = WORD;
using HPALETTE = WORD;
using HFONT = WORD;
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr COLORREF PALETTEINDEX(WORD index) {
    return 0x01000000u | index;
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}

// ---- Device capabilities ----

inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int NUMRESERVED = 106;
inline constexpr int RC_PALETTE = 0x0100;

int GetDeviceCaps(HDC dc, int index);

// ---- Device contexts ----

struct PAINTSTRUCT {
    HDC hdc = 0;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

// The client area of a window (0 for the screen itself).
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// Erases the invalid part with the class background brush when it was invalidated with
// erasing, validates the window and clips drawing to the invalid part.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
void EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// The smallest rectangle (client coordinates) around what drawing through dc can reach, and
// what that is: NULLREGION when nothing, SIMPLEREGION one rectangle, COMPLEXREGION more;
// ERROR for a context that does not exist.
inline constexpr int ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
int GetClipBox(HDC dc, RECT* box);

// ---- Objects ----

inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_PALETTE = 15;

inline constexpr int PS_SOLID = 0;

HGDIOBJ GetStockObject(int object);
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
// The previously selected object of the same kind, 0 on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Stock objects and objects still selected into a context are not deleted (FALSE).
BOOL DeleteObject(HGDIOBJ object);

// ---- Lines and rectangles ----

DWORD MoveTo(HDC dc, int x, int y);  // the previous position, x low word, y high word
// Draws with the current pen from the current position to (x, y), the end point excluded.
BOOL LineTo(HDC dc, int x, int y);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);  // a one-pixel border
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
// The pixel's colour as RGB; 0xFFFFFFFF outside the surface.
COLORREF GetPixel(HDC dc, int x, int y);

// ---- Device-independent bitmaps ----

struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};

struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCPAINT = 0x00EE0086;

// Reads a header as it lies in a resource (little-endian, 40 bytes). FALSE when too short.
BOOL ReadBitmapInfoHeader(const void* bytes, std::size_t size, BITMAPINFOHEADER* header);

// Uncompressed DIBs of 1, 4, 8 or 24 bits per pixel, rows bottom-up. info points at the
// header as it lies in the resource, followed by the colour table. The number of scan lines
// drawn, 0 on failure.
int StretchDIBits(HDC dc, int xDest, int yDest, int cxDest, int cyDest, int xSrc, int ySrc,
                  int cxSrc, int cySrc, const void* bits, const void* info, UINT usage, DWORD rop);

// ---- Text (the system font) ----

inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
// ETO_OPAQUE fills the rectangle with the background colour; ETO_CLIPPED clips the text to it.
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int* dx);
BOOL TextOut(HDC dc, int x, int y, const char* text, int count);
// Width in the low word, height in the high word.
DWORD GetTextExtent(HDC dc, const char* text, int count);

struct TEXTMETRIC {
    int tmHeight = 0;
    int tmAscent = 0;
    int tmDescent = 0;
    int tmAveCharWidth = 0;
    int tmMaxCharWidth = 0;
    int tmExternalLeading = 0;
};
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);

// ---- Palettes ----

struct PALETTEENTRY {
    BYTE peRed = 0;
    BYTE peGreen = 0;
    BYTE peBlue = 0;
    BYTE peFlags = 0;
};

// As in memory: palNumEntries entries follow the header.
struct LOGPALETTE {
    WORD palVersion = 0x300;
    WORD palNumEntries = 0;
    PALETTEENTRY palPalEntry[1];
};

HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// Maps the selected palette into the system palette (foreground: the free entries are taken
// over; background: only exact matches and free entries). The count of system palette
// entries that changed.
UINT RealizePalette(HDC dc);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);

// (a × b) / c rounded to the nearest whole number; -1 when c is 0.
int MulDiv(int a, int b, int c);

// ---- The emulated screen (front ends and tests) ----

namespace gdi {

// The screen as RGB, row by row from the top, 0x00RRGGBB.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Composes every visible top-level window's surface in stacking order over the desktop. The
// topmost window's caption shows active; none does when a message box is to lie over them.
Image ComposeScreen(bool underBox = false);
// Writes the composed screen as a PNG file. FALSE when it cannot be written.
bool WritePng(const Image& image, const std::string& hostPath);

// Counters since the last reset: pens created, pens alive.
struct Counters {
    unsigned pensCreated = 0;
    unsigned objectsAlive = 0;
};
const Counters& GetCounters();
void ResetCounters();

// The system font's average character width and height (dialog base units).
POINT FontBaseUnits();

// Connects the drawing to the window layer: built-in controls and dialogs are painted here,
// dialog units follow the system font's base units, edit fields measure with it. Done by the
// first use of a device context; front ends and tests may call it earlier.
void Attach();

// Draws an icon image as it lies in a resource (colour pixels and mask) at (x, y).
void DrawIcon(HDC dc, int x, int y, const void* image, std::size_t size);

// A message box as the platform draws it, centred on the screen: caption, icon, the text
// broken into lines, and its buttons (the first one is the default).
struct BoxButton {
    RECT rect;  // screen pixels
    int result = 0;
    char mnemonic = 0;  // upper-case letter, 0 for none
};
struct BoxPicture {
    Image image;
    int x = 0, y = 0;  // where it lies on the screen
    std::vector<BoxButton> buttons;
    int cancelResult = 0;  // what Esc and closing give
    RECT menuBox;          // the system-menu box in its caption, screen pixels
};
// The box's icon is the system icon its type names (IDI_HAND for MB_ICONHAND, ...), as the
// program registered it.
BoxPicture DrawMessageBox(const std::string& text, const std::string& caption, UINT type,
                          int pressedResult = 0);
// Puts a picture onto the screen image at its place.
void Overlay(Image& screen, const BoxPicture& box);

// Where the system-menu box of a top-level window with a caption and a system menu lies on the
// screen. False for other windows.
bool SystemMenuBox(HWND top, RECT* onScreen);

// A system menu dropped down from a system-menu box, as the platform draws it over the screen:
// "Move" (greyed: windows here keep their place), a separator, and "Close" with its key.
struct MenuItem {
    RECT rect;         // screen pixels
    UINT command = 0;  // SC_MOVE, SC_CLOSE; 0 for a separator
    bool enabled = false;
    char mnemonic = 0;  // upper-case letter, 0 for none
};
struct MenuPicture {
    Image image;  // pixels of kSeeThrough show the screen below
    int x = 0, y = 0;
    RECT box;  // the system-menu box it hangs from, shown inverted while the menu is open
    std::vector<MenuItem> items;
};
inline constexpr std::uint32_t kSeeThrough = 0xFF000000u;
// Below the box, or above it when the screen has no room below; highlighted is an index into
// the items, -1 for none.
MenuPicture DrawSystemMenu(const RECT& box, int highlighted = -1);
void Overlay(Image& screen, const MenuPicture& menu);

// An open system menu as a person works it, for front ends that show the screen: while it is
// open, presses, releases and keys go to it. Each gives the command chosen (SC_CLOSE), else 0;
// choosing closes the menu, and so do a press outside it, a press on its box and Esc.
class SystemMenu {
  public:
    // Drops the menu down from a system-menu box (screen pixels). Opened from the keyboard,
    // the first item that can be chosen is highlighted.
    void Open(const RECT& box, bool fromKeyboard);
    void Dismiss() { open_ = false; }
    bool IsOpen() const { return open_; }
    const MenuPicture& Picture() const { return picture_; }

    UINT Press(int x, int y);
    UINT Release(int x, int y);
    // Esc, Return, Up and Down, and letters as 'A' to 'Z' (the items' mnemonics).
    UINT Key(int virtualKey);

  private:
    void Highlight(int item);
    UINT Choose(int item);
    int ItemAt(int x, int y) const;

    bool open_ = false;
    int highlighted_ = -1;
    MenuPicture picture_;
};

// A front end that writes a PNG of the screen into folder each time a dialog opens or a
// message box is shown (the box drawn over the screen), and otherwise does what inner does.
// Files are numbered in order: 001-dialog-201.png, 002-box-ask.png, ...
std::unique_ptr<Frontend> WithSnapshots(std::unique_ptr<Frontend> inner, const std::string& folder);
// WithSnapshots into the folder SETUP_SNAPSHOTS names; inner itself when it is not set or
// inner already takes snapshots. Whoever installs the front end calls this (the window front
// end does it for itself). Drawing is deferred when the result shows no screen.
std::unique_ptr<Frontend> WithSnapshotsFromEnvironment(std::unique_ptr<Frontend> inner);

// While drawing is deferred, painting (BeginPaint to EndPaint) draws nothing and the windows
// it passed over are remembered; reading the screen (ComposeScreen, GetPixel outside a paint,
// BringScreenUpToDate) first repaints those windows in full, so what is read is what eager
// drawing would show. For runs whose front end shows no screen and takes no snapshots;
// turning it off brings the screen up to date at once.
void DeferDrawing(bool defer);
bool DrawingDeferred();
// Repaints every window a deferred paint passed over, and whatever visible window waits for a
// paint.
void BringScreenUpToDate();
// Test aid: another program's palette has taken the system palette's free entries back, so
// the next realization of a palette changes entries again.
void ReleaseSystemPalette();

// Forgets every object, context, surface and the system palette (tests: after installing a
// machine with another display).
void ResetGdi();

}  // namespace gdi

}  // namespace win
