// Placeholder definitions while the framebuffer is built.
#include "platform/gdi.h"

namespace win {

// Answers the drawing interface with fixed results and draws nothing. GetDC and BeginPaint hand
// out the same handle, 1, whichever window is asked for, and creating or selecting an object
// yields 0. MulDiv is the one function that works out its result from its arguments.
int GetDeviceCaps(HDC, int) {
    return 0;
}
HDC GetDC(HWND) {
    return 1;
}
int ReleaseDC(HWND, HDC) {
    return 1;
}
HDC BeginPaint(HWND, PAINTSTRUCT* paint) {
    // Only the handle is filled in; the other fields keep what the caller had in them.
    paint->hdc = 1;
    return 1;
}
void EndPaint(HWND, const PAINTSTRUCT*) {}
HGDIOBJ GetStockObject(int) {
    return 0;
}
HPEN CreatePen(int, int, COLORREF) {
    return 0;
}
HBRUSH CreateSolidBrush(COLORREF) {
    return 0;
}
HGDIOBJ SelectObject(HDC, HGDIOBJ) {
    return 0;
}
BOOL DeleteObject(HGDIOBJ) {
    return FALSE;
}
DWORD MoveTo(HDC, int, int) {
    return 0;
}
BOOL LineTo(HDC, int, int) {
    return FALSE;
}
int FillRect(HDC, const RECT*, HBRUSH) {
    return 0;
}
int FrameRect(HDC, const RECT*, HBRUSH) {
    return 0;
}
COLORREF SetPixel(HDC, int, int, COLORREF) {
    return 0;
}
COLORREF GetPixel(HDC, int, int) {
    return 0xFFFFFFFF;
}
BOOL ReadBitmapInfoHeader(const void*, std::size_t, BITMAPINFOHEADER*) {
    return FALSE;
}
int StretchDIBits(HDC, int, int, int, int, int, int, int, int, const void*, const void*, UINT,
                  DWORD) {
    return 0;
}
COLORREF SetTextColor(HDC, COLORREF) {
    return 0;
}
COLORREF SetBkColor(HDC, COLORREF) {
    return 0;
}
int SetBkMode(HDC, int) {
    return 0;
}
BOOL ExtTextOut(HDC, int, int, UINT, const RECT*, const char*, UINT, const int*) {
    return FALSE;
}
BOOL TextOut(HDC, int, int, const char*, int) {
    return FALSE;
}
DWORD GetTextExtent(HDC, const char*, int) {
    return 0;
}
BOOL GetTextMetrics(HDC, TEXTMETRIC*) {
    return FALSE;
}
HPALETTE CreatePalette(const LOGPALETTE*) {
    return 0;
}
HPALETTE SelectPalette(HDC, HPALETTE, BOOL) {
    return 0;
}
UINT RealizePalette(HDC) {
    return 0;
}
UINT GetNearestPaletteIndex(HPALETTE, COLORREF) {
    return 0;
}
// Multiplies in 64 bits, then adds half the divisor away from zero, because the division cuts
// towards zero. The result is rounded to the nearest, halves outward: 7 * 3 / 2 is (21 + 1) / 2 =
// 11, and -7 * 3 / 2 is -11.
int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    long long p = static_cast<long long>(a) * b;
    long long half = (c < 0 ? -c : c) / 2;
    long long q =
        (p >= 0) == (c > 0) ? (p + (p >= 0 ? half : -half)) / c : (p + (p >= 0 ? half : -half)) / c;
    return static_cast<int>(q);
}

namespace gdi {
Image ComposeScreen() {
    return {};
}
bool WritePng(const Image&, const std::string&) {
    return false;
}
// GetCounters returns a reference to this object, so a caller holding it sees the zeros after
// ResetCounters.
static Counters counters;
const Counters& GetCounters() {
    return counters;
}
void ResetCounters() {
    counters = {};
}
POINT FontBaseUnits() {
    return POINT{6, 13};
}
void ResetGdi() {}
}  // namespace gdi

}  // namespace win
