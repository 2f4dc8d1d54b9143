// The gauge control: a framed bar that fills from the left with the percentage in its middle,
// white on the filled part and blue on the empty part.
#include "ui/gauge.h"

#include <cstdint>

#include "platform/gdi.h"
#include "platform/kernel.h"

using namespace win;

namespace {

constexpr int kPositionOffset = 0;
constexpr int kRangeOffset = 4;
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

void PaintGauge(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    DWORD width = static_cast<DWORD>(client.right);
    int height = client.bottom;

    DWORD range = ReadValue(hwnd, kRangeOffset);
    DWORD position = ReadValue(hwnd, kPositionOffset);
    if (position > range) {
        position = range;
    }
    // Both products are taken in 64 bits: a package of more than about 21 MB would wrap them
    // in 32, and the bar would run backwards. Where 32 bits sufficed the results are the same.
    // A gauge without a range has nothing to measure: it shows 0 % and an empty bar.
    const std::uint64_t done = position;
    const DWORD percent = range == 0 ? 0 : static_cast<DWORD>(done * 100u / range);
    char label[16];
    int length = wsprintf(label, sizeof label, "%3d%%", static_cast<int>(percent));
    DWORD extent = GetTextExtent(dc, label, length);
    int w = LOWORD(extent);
    int h = HIWORD(extent);

    FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    const DWORD split = range == 0 ? 1 : static_cast<DWORD>(done * (width - 1) / range + 1);
    RECT filled{1, 1, static_cast<int>(split), height - 1};
    RECT empty{static_cast<int>(split), 1, static_cast<int>(width) - 1, height - 1};
    int x = (static_cast<int>(width) - 1 - w) / 2;
    int y = (height - 1 - h) / 2;
    DrawLabel(dc, x, y, filled, label, length, kWhite, kBlue);
    DrawLabel(dc, x, y, empty, label, length, kBlue, kWhite);
    EndPaint(hwnd, &ps);
}

}  // namespace

BOOL RegisterGaugeClass(HINSTANCE instance) {
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = GAUGECONTROLPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 8;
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
            return 0;
        case GM_SETPOS:
            SetWindowLong(hwnd, kPositionOffset, lParam);
            NotifyControlValue(hwnd, "pos", static_cast<DWORD>(lParam));
            InvalidateRect(hwnd, nullptr, FALSE);
            UpdateWindow(hwnd);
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
