// Deferred drawing: while nothing looks at the screen, paints draw nothing; whatever reads the
// screen first sees exactly what drawing every paint at once would have shown.
#include <string>
#include <vector>

#include "destination/locate.h"
#include "look_fixture.h"
#include "platform/kernel.h"

using namespace win;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);

// Each message is taken off the queue before it is dispatched, so the loop ends once nothing is
// waiting, including paints that a dispatched message caused.
void Pump() {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        DispatchMessage(&msg);
    }
}

struct Display {
    int bits;
    int colors;
};

class DeferredDrawingTest : public LookTest, public ::testing::WithParamInterface<Display> {
  protected:
    // The target state is shared by the whole test program, so it is reset here as well as at the
    // start of each run.
    void TearDown() override {
        ResetTargetState();
        LookTest::TearDown();
    }

    // The frame, the search dialog showing one folder after another (long names, then short
    // ones over them), and a progress dialog whose gauge moves: the screen at the end.
    gdi::Image Run(bool defer) {
        // Both runs begin from the same display and target state. Deferral is set before the frame
        // exists, so even the first paint falls under it.
        UseDisplay(GetParam().bits, GetParam().colors);
        ResetTargetState();
        gdi::DeferDrawing(defer);
        EXPECT_TRUE(CreateFrame("Setup"));
        Pump();
        HWND search = CreateDialog(AppInstance, 202, FrameWindow, DISKSEARCHDIALOGPROC);
        EXPECT_NE(search, 0);
        ShowWindow(search, SW_SHOW);
        Pump();
        const std::vector<std::string> folders = {
            "D:\\", "D:\\A VERY LONG FOLDER NAME\\WITH MORE\\AND MORE\\INSIDE", "D:\\DIR01",
            "D:\\DIR01\\DIR02", "D:\\X"};
        for (const std::string& folder : folders) {
            SetDlgItemText(search, 501, folder.c_str());
            Pump();
        }
        HWND progress = CreateDialog(AppInstance, 210, FrameWindow, UPGRADEDLGPROC);
        EXPECT_NE(progress, 0);
        ShowWindow(progress, SW_SHOW);
        // The gauge goes back from 100 to 30, so the last paint has to clear blue that an earlier
        // position drew.
        for (int pos : {10, 55, 100, 30}) {
            SendDlgItemMessage(progress, 502, GM_SETPOS, 0, pos);
            Pump();
        }
        EXPECT_EQ(gdi::DrawingDeferred(), defer);
        // The screen is read while all three windows still exist. In the deferred run this read
        // has to bring their skipped paints up to date.
        gdi::Image screen = gdi::ComposeScreen();
        DestroyWindow(progress);
        DestroyWindow(search);
        DestroyFrame();
        // Deferral is a global setting, so it is switched off for whatever runs next.
        gdi::DeferDrawing(false);
        return screen;
    }
};

// Sizes are asserted first because the loop indexes both pixel arrays with one counter.
// Differences are counted, so a mismatch gives one failure instead of one per pixel.
TEST_P(DeferredDrawingTest, TheScreenReadIsTheScreenDrawnAtOnce) {
    gdi::Image eager = Run(false);
    gdi::Image deferred = Run(true);
    ASSERT_EQ(deferred.width, eager.width);
    ASSERT_EQ(deferred.height, eager.height);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < eager.pixels.size(); ++i) {
        differing += eager.pixels[i] != deferred.pixels[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
}

// The three displays cover the frame's three ways of drawing: true-colour gradient, palette
// gradient and plain navy.
INSTANTIATE_TEST_SUITE_P(Displays, DeferredDrawingTest,
                         ::testing::Values(Display{24, -1}, Display{8, 256}, Display{4, 16}));

// A window that paints itself red and notes what its own paint could read back.
COLORREF g_seenInPaint = 0;

// The pixel is read back through the paint's own DC before EndPaint, so g_seenInPaint tells
// whether the fill took effect or was skipped.
LRESULT RedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH red = CreateSolidBrush(kRed);
        RECT all{0, 0, 40, 40};
        FillRect(dc, &all, red);
        DeleteObject(red);
        g_seenInPaint = GetPixel(dc, 5, 5);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

enum class Reader { Compose, GetPixelOutsideAPaint, DeferralTurnedOff };

class DeferredReaderTest : public LookTest, public ::testing::WithParamInterface<Reader> {};

// The window procedure runs at once in either mode; only its drawing is held back. Each reader
// must then cause a second paint that really draws.
TEST_P(DeferredReaderTest, APaintDrawsNothingUntilTheScreenIsRead) {
    UseDisplay(24, -1);
    WNDCLASS wc;
    wc.lpfnWndProc = RedProc;
    wc.hInstance = AppInstance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "DeferredRed";
    ASSERT_NE(RegisterClass(&wc), 0);
    gdi::DeferDrawing(true);
    HWND red =
        CreateWindow("DeferredRed", "", WS_POPUP, 10, 10, 40, 40, 0, 0, AppInstance, nullptr);
    ASSERT_NE(red, 0);
    ShowWindow(red, SW_SHOW);
    // Zero is black, neither the white nor the red checked later, so the next value can only come
    // from the paint in UpdateWindow.
    g_seenInPaint = 0;
    UpdateWindow(red);
    EXPECT_EQ(g_seenInPaint, RGB(255, 255, 255));  // painted, but nothing drawn

    COLORREF shown = 0;
    switch (GetParam()) {
        case Reader::Compose: {
            gdi::Image screen = gdi::ComposeScreen();
            // The borderless popup stands at 10,10, so screen pixel 15,15 is its client pixel 5,5.
            // The image packs red in the high byte and COLORREF in the low one, so the channels
            // are moved: 0xFF0000 becomes RGB(255, 0, 0).
            std::uint32_t p = screen.At(15, 15);
            shown =
                RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
            break;
        }
        case Reader::GetPixelOutsideAPaint:
            shown = WindowPixels(red)(5, 5);
            break;
        case Reader::DeferralTurnedOff:
            // The paint skipped earlier must not be lost when deferral ends, so the read below
            // still has to find red.
            gdi::DeferDrawing(false);
            shown = WindowPixels(red)(5, 5);
            break;
    }
    EXPECT_EQ(shown, kRed);
    EXPECT_EQ(g_seenInPaint, kRed);  // the catch-up paint drew
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(red);
    UnregisterClass("DeferredRed", AppInstance);
}

INSTANTIATE_TEST_SUITE_P(Readers, DeferredReaderTest,
                         ::testing::Values(Reader::Compose, Reader::GetPixelOutsideAPaint,
                                           Reader::DeferralTurnedOff));

}  // namespace
