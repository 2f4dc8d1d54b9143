// Lines, rectangles, bitmaps and the arithmetic helper on the screen's surface.
#include <vector>

#include "gdi_fixture.h"

using namespace win;

namespace {

// Draws on the fixture's dc_ and reads single pixels back with At, comparing them with exact
// colours. The pixel tests call Clear first where they need a known background, so that a pixel
// left alone can be told from a painted one. The bitmap tests share TwoRowDib and pass its buffer
// twice, as header and, 48 bytes in, as pixel rows. Other tests check display capabilities, object
// lifetimes, counters and the clip box.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

TEST(MulDiv, RoundsToNearestAndRefusesZeroDivisor) {
    struct Case {
        int a, b, c, expected;
    };
    // Halves round away from zero: 255 * 240 / 480 is 127.5 and gives 128, and 7 / -2 is -3.5 and
    // gives -4. The 100000 row has a product of 10^10, which needs more than 32 bits before the
    // division. A zero divisor answers -1, which is also the honest result of -1 * 1 / 2.
    const Case cases[] = {
        {255, 240, 480, 128}, {255, 479, 480, 254}, {255, 0, 480, 0},
        {1, 1, 2, 1},         {1, 1, 3, 0},         {2, 1, 3, 1},
        {-1, 1, 2, -1},       {7, 1, -2, -4},       {100000, 100000, 100000, 100000},
        {5, 5, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
    }
}

TEST_F(GdiTest, DeviceCapsComeFromTheMachineDisplay) {
    UseDisplay(8, 20, 800, 600);
    EXPECT_EQ(GetDeviceCaps(dc_, BITSPIXEL), 8);
    EXPECT_EQ(GetDeviceCaps(dc_, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(dc_, NUMCOLORS), 20);
    EXPECT_EQ(GetDeviceCaps(dc_, HORZRES), 800);
    EXPECT_EQ(GetDeviceCaps(dc_, VERTRES), 600);
    EXPECT_EQ(GetDeviceCaps(dc_, RASTERCAPS) & RC_PALETTE, RC_PALETTE);
    // At 24 bits the colour count is reported as -1 and the palette bit goes away.
    UseDisplay(24, -1);
    EXPECT_EQ(GetDeviceCaps(dc_, NUMCOLORS), -1);
    EXPECT_EQ(GetDeviceCaps(dc_, RASTERCAPS) & RC_PALETTE, 0);
}

TEST_F(GdiTest, LinesLeaveOutTheirEndPoint) {
    Clear(kBlack);
    HPEN pen = CreatePen(PS_SOLID, 0, kWhite);
    // The previous pen is kept so that it can be put back: DeleteObject refuses a pen that is
    // still selected.
    HGDIOBJ old = SelectObject(dc_, pen);
    MoveTo(dc_, 10, 10);
    LineTo(dc_, 20, 10);  // horizontal
    MoveTo(dc_, 30, 5);
    LineTo(dc_, 30, 9);  // vertical
    MoveTo(dc_, 40, 40);
    LineTo(dc_, 45, 45);  // diagonal
    SelectObject(dc_, old);
    EXPECT_TRUE(DeleteObject(pen));

    EXPECT_EQ(At(9, 10), kBlack);
    EXPECT_EQ(At(10, 10), kWhite);
    EXPECT_EQ(At(19, 10), kWhite);
    EXPECT_EQ(At(20, 10), kBlack);
    EXPECT_EQ(At(30, 8), kWhite);
    EXPECT_EQ(At(30, 9), kBlack);
    EXPECT_EQ(At(44, 44), kWhite);
    EXPECT_EQ(At(45, 45), kBlack);
    // The row just below the horizontal line shows that a pen of width 0 draws one pixel thick.
    EXPECT_EQ(At(10, 11), kBlack);
}

TEST_F(GdiTest, FrameRectDrawsOnlyTheBorderInsideTheRectangle) {
    Clear(kWhite);
    // Right and bottom are exclusive, so the border lies on columns 2 and 7 and rows 2 and 5, and
    // the untouched inside is columns 3 to 6, rows 3 and 4.
    RECT r{2, 2, 8, 6};
    FrameRect(dc_, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(At(2, 2), kBlack);
    EXPECT_EQ(At(7, 2), kBlack);
    EXPECT_EQ(At(2, 5), kBlack);
    EXPECT_EQ(At(7, 5), kBlack);
    EXPECT_EQ(At(8, 2), kWhite);
    EXPECT_EQ(At(2, 6), kWhite);
    EXPECT_EQ(At(3, 3), kWhite);
    EXPECT_EQ(At(6, 4), kWhite);
}

TEST_F(GdiTest, FillRectCoversLeftAndTopButNotRightAndBottom) {
    Clear(kWhite);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT r{5, 5, 10, 8};
    FillRect(dc_, &r, red);
    EXPECT_EQ(At(5, 5), kRed);
    EXPECT_EQ(At(9, 7), kRed);
    EXPECT_EQ(At(10, 7), kWhite);
    EXPECT_EQ(At(9, 8), kWhite);
    DeleteObject(red);
}

// A 16 x 2 one-bit picture: the bottom row (stored first) is all white, the top row holds
// white in its left half.
std::vector<BYTE> TwoRowDib() {
    // A 40-byte header, two 4-byte colours, then two rows. Sixteen one-bit pixels take 2 bytes,
    // padded to 4, so the rows start at 48 and 52. Colour 0 stays all zero, which is black.
    std::vector<BYTE> dib(40 + 8 + 8, 0);
    // Header fields are little-endian and these values fit in one byte, so setting the low byte is
    // enough.
    dib[0] = 40;
    dib[4] = 16;
    dib[8] = 2;
    dib[12] = 1;
    dib[14] = 1;
    dib[44] = dib[45] = dib[46] = 255;  // colour 1: white
    dib[48] = 0xFF;
    dib[49] = 0xFF;  // bottom row
    dib[52] = 0xFF;
    dib[53] = 0x00;  // top row
    return dib;
}

TEST_F(GdiTest, OneBitPicturesCombineWithTheRasterOperations) {
    std::vector<BYTE> dib = TwoRowDib();
    struct Case {
        DWORD rop;
        COLORREF before;
        COLORREF topLeft, topRight, bottom;
    };
    const COLORREF blue = RGB(0, 0, 200);
    // White source bits keep the background under SRCAND and flip it under SRCINVERT, where 200 ^
    // 255 = 55 in the blue channel. Black source bits give black under SRCAND and leave the
    // background under SRCINVERT.
    const Case cases[] = {
        {SRCCOPY, blue, kWhite, kBlack, kWhite},
        {SRCAND, blue, blue, kBlack, blue},
        {SRCINVERT, blue, RGB(255, 255, 55), blue, RGB(255, 255, 55)},
    };
    for (const Case& c : cases) {
        Clear(c.before);
        // The return value is the number of rows drawn, here both.
        EXPECT_EQ(StretchDIBits(dc_, 100, 50, 16, 2, 0, 0, 16, 2, dib.data() + 48, dib.data(),
                                DIB_RGB_COLORS, c.rop),
                  2);
        EXPECT_EQ(At(100, 50), c.topLeft) << std::hex << c.rop;
        EXPECT_EQ(At(115, 50), c.topRight) << std::hex << c.rop;
        EXPECT_EQ(At(108, 51), c.bottom) << std::hex << c.rop;
        // The picture covers columns 100 to 115 and rows 50 and 51, so these two pixels lie just
        // past its right and bottom edges.
        EXPECT_EQ(At(116, 50), c.before) << std::hex << c.rop;
        EXPECT_EQ(At(100, 52), c.before) << std::hex << c.rop;
    }
}

TEST_F(GdiTest, StretchingRepeatsSourcePixels) {
    std::vector<BYTE> dib = TwoRowDib();
    Clear(kBlack);
    StretchDIBits(dc_, 0, 0, 32, 4, 0, 0, 16, 2, dib.data() + 48, dib.data(), DIB_RGB_COLORS,
                  SRCCOPY);
    // Doubling puts source columns 0 to 7 on 0 to 15 and the top row on rows 0 and 1, so the
    // colour changes between 15 and 16.
    EXPECT_EQ(At(15, 1), kWhite);  // top row, left half
    EXPECT_EQ(At(16, 1), kBlack);
    EXPECT_EQ(At(31, 3), kWhite);  // bottom row
}

TEST_F(GdiTest, DamagedPicturesDrawNothing) {
    std::vector<BYTE> dib = TwoRowDib();
    dib[14] = 3;  // no such depth
    Clear(kBlack);
    EXPECT_EQ(StretchDIBits(dc_, 0, 0, 16, 2, 0, 0, 16, 2, dib.data() + 48, dib.data(),
                            DIB_RGB_COLORS, SRCCOPY),
              0);
    // Row 1 would be white had the bottom row been drawn.
    EXPECT_EQ(At(0, 1), kBlack);
    BITMAPINFOHEADER header;
    // One byte short of the 40-byte header.
    EXPECT_FALSE(ReadBitmapInfoHeader(dib.data(), 39, &header));
}

TEST_F(GdiTest, StockAndSelectedObjectsAreNotDeleted) {
    EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_BRUSH)));
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ old = SelectObject(dc_, pen);
    EXPECT_FALSE(DeleteObject(pen));
    SelectObject(dc_, old);
    EXPECT_TRUE(DeleteObject(pen));
    // The handle died with the first successful deletion, so a second one fails.
    EXPECT_FALSE(DeleteObject(pen));
}

TEST_F(GdiTest, CountsThePensItMakes) {
    gdi::ResetCounters();
    // Later compared with this count rather than with zero, so objects alive beforehand do not
    // matter.
    unsigned alive = gdi::GetCounters().objectsAlive;
    for (int i = 0; i < 5; ++i) {
        DeleteObject(CreatePen(PS_SOLID, 0, RGB(0, 0, static_cast<BYTE>(i))));
    }
    EXPECT_EQ(gdi::GetCounters().pensCreated, 5u);
    EXPECT_EQ(gdi::GetCounters().objectsAlive, alive);
}

TEST_F(GdiTest, SixteenColourDisplaysShowTheNearestStandardColour) {
    UseDisplay(4, 16);
    HBRUSH brush = CreateSolidBrush(RGB(10, 0, 110));
    RECT r{0, 0, 4, 4};
    FillRect(dc_, &r, brush);
    // Squared distance to (0, 0, 128) is 100 + 324 = 424, against 12200 to black.
    EXPECT_EQ(At(1, 1), RGB(0, 0, 128));
    DeleteObject(brush);
}

}  // namespace

// What a context can reach: the whole client, the client less a visible child, nothing while a
// deferred paint passes over the window.
TEST_F(GdiTest, ClipBoxTellsWhatDrawingCanReach) {
    RECT box;
    EXPECT_EQ(GetClipBox(0x7FFF, &box), ERROR);
    EXPECT_EQ(GetClipBox(dc_, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 640);
    EXPECT_EQ(box.bottom, 480);

    HWND parent =
        CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 10, 20, 200, 100, 0, 0, 1, nullptr);
    ASSERT_NE(parent, 0);
    HDC whole = GetDC(parent);
    EXPECT_EQ(GetClipBox(whole, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 200);
    EXPECT_EQ(box.bottom, 100);
    ReleaseDC(parent, whole);

    HWND child =
        CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE, 50, 0, 20, 100, parent, 1, 1, nullptr);
    ASSERT_NE(child, 0);
    // The child covers columns 50 to 69 at full height, leaving two pieces, yet the box around
    // them is still 200 wide. The child is cut out although the parent has no WS_CLIPCHILDREN.
    HDC around = GetDC(parent);
    EXPECT_EQ(GetClipBox(around, &box), COMPLEXREGION);
    EXPECT_EQ(box.right, 200);
    ReleaseDC(parent, around);

    gdi::DeferDrawing(true);
    // Gives BeginPaint an area to paint, so the empty clip below comes from the deferral and not
    // from a window with nothing to update.
    InvalidateRect(parent, nullptr, TRUE);
    PAINTSTRUCT ps;
    HDC passed = BeginPaint(parent, &ps);
    EXPECT_EQ(GetClipBox(passed, &box), NULLREGION);
    EXPECT_EQ(box.right - box.left, 0);
    EndPaint(parent, &ps);
    gdi::DeferDrawing(false);
    DestroyWindow(parent);
}
