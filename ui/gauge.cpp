// The gauge control: a framed bar that fills from the left with the percentage in its middle,
// white on the filled part and blue on the empty part.
#include "ui/gauge.h"

#include <cstdint>

#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/windows_inspect.h"

using namespace win;

namespace {

constexpr int kPositionOffset = 0;
constexpr int kRangeOffset = 4;
// What the last paint showed (see Look), so that a position that moves the bar by less than a
// pixel and the label by less than a percent paints nothing: a merge sets the position once a
// record. 0 in the percentage slot: nothing painted yet.
constexpr int kPaintedSplitOffset = 8;
constexpr int kPaintedPercentOffset = 12;
constexpr int kPaintedSizeOffset = 16;
constexpr int kExtraBytes = 20;
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

DWORD ReadValue(HWND hwnd, int offset) {
    return static_cast<DWORD>(GetWindowLong(hwnd, offset));
}

void DrawLabel(HDC dc, int x, int y, const RECT& clip, const char* label, int length, COLORREF text,
               COLORREF background) {
    SetTextColor(dc, text);
    SetBkColor(dc, background);
    ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &clip, label, static_cast<UINT>(length),
               nullptr);
}

// Everything the gauge's pixels depend on: its size, the label and where the bar ends.
struct Look {
    DWORD width = 0;
    int height = 0;
    DWORD percent = 0;
    DWORD split = 0;
};

Look LookOf(HWND hwnd) {
    RECT client;
    GetClientRect(hwnd, &client);
    Look look;
    look.width = static_cast<DWORD>(client.right);
    look.height = client.bottom;
    DWORD range = ReadValue(hwnd, kRangeOffset);
    DWORD position = ReadValue(hwnd, kPositionOffset);
    if (position > range) {
        position = range;
    }
    // Both products are taken in 64 bits: a package of more than about 21 MB would wrap them
    // in 32, and the bar would run backwards. Where 32 bits sufficed the results are the same.
    // A gauge without a range has nothing to measure: it shows 0 % and an empty bar.
    const std::uint64_t done = position;
    look.percent = range == 0 ? 0 : static_cast<DWORD>(done * 100u / range);
    look.split = range == 0 ? 1 : static_cast<DWORD>(done * (look.width - 1) / range + 1);
    return look;
}

DWORD PackedSize(const Look& look) {
    return (look.width & 0xFFFF) | (static_cast<DWORD>(look.height) << 16);
}

void NotePainted(HWND hwnd, const Look& look) {
    SetWindowLong(hwnd, kPaintedSplitOffset, static_cast<LONG>(look.split));
    SetWindowLong(hwnd, kPaintedPercentOffset, static_cast<LONG>(look.percent + 1));
    SetWindowLong(hwnd, kPaintedSizeOffset, static_cast<LONG>(PackedSize(look)));
}

bool ShowsAlready(HWND hwnd, const Look& look) {
    return ReadValue(hwnd, kPaintedPercentOffset) == look.percent + 1 &&
           ReadValue(hwnd, kPaintedSplitOffset) == look.split &&
           ReadValue(hwnd, kPaintedSizeOffset) == PackedSize(look);
}

void PaintGauge(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const Look look = LookOf(hwnd);
    NotePainted(hwnd, look);
    const DWORD width = look.width;
    const int height = look.height;
    char label[16];
    int length = wsprintf(label, sizeof label, "%3d%%", static_cast<int>(look.percent));
    DWORD extent = GetTextExtent(dc, label, length);
    int w = LOWORD(extent);
    int h = HIWORD(extent);

    RECT client{0, 0, static_cast<int>(width), height};
    FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT filled{1, 1, static_cast<int>(look.split), height - 1};
    RECT empty{static_cast<int>(look.split), 1, static_cast<int>(width) - 1, height - 1};
    int x = (static_cast<int>(width) - 1 - w) / 2;
    int y = (height - 1 - h) / 2;
    DrawLabel(dc, x, y, filled, label, length, kWhite, kBlue);
    DrawLabel(dc, x, y, empty, label, length, kBlue, kWhite);
    EndPaint(hwnd, &ps);
}

// A new position repaints at once, unless the gauge would show just what it shows and has no
// other part waiting to be painted.
void ShowPosition(HWND hwnd) {
    RECT pending;
    if (inspect::TakeUpdateRect(hwnd, &pending)) {
        InvalidateRect(hwnd, &pending, FALSE);  // put back as it was
    } else if (ShowsAlready(hwnd, LookOf(hwnd))) {
        return;
    }
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
}

}  // namespace

BOOL RegisterGaugeClass(HINSTANCE instance) {
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = GAUGECONTROLPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = kExtraBytes;
    wc.hInstance = instance;
    wc.hIcon = 0;
    wc.hCursor = IDC_ARROW;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kGaugeClass;
    return RegisterClass(&wc) != 0;
}

LRESULT GAUGECONTROLPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            SetWindowLong(hwnd, kRangeOffset, 100);
            SetWindowLong(hwnd, kPositionOffset, 0);
            SetWindowLong(hwnd, kPaintedPercentOffset, 0);
            return 0;
        case GM_SETPOS:
            SetWindowLong(hwnd, kPositionOffset, lParam);
            NotifyControlValue(hwnd, "pos", static_cast<DWORD>(lParam));
            ShowPosition(hwnd);
            return 0;
        case GM_SETRANGE:
            SetWindowLong(hwnd, kRangeOffset, lParam);
            NotifyControlValue(hwnd, "range", static_cast<DWORD>(lParam));
            return 0;
        case WM_PAINT:
            PaintGauge(hwnd);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}
