// The message boxes' icons as the setup registers them: the red STOP octagon, the question
// and the exclamation.
#include <algorithm>

#include "look_fixture.h"

using namespace win;

namespace {

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kYellow = 0xFFFF00;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;

// Where a colour shows in a picture.
struct Extent {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // right, bottom inclusive
    int count = 0;
};

Extent ExtentOf(const gdi::Image& image, std::uint32_t rgb) {
    Extent e;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.At(x, y) == rgb) {
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
                ++e.count;
            }
        }
    }
    return e;
}

int CountIn(const gdi::Image& image, const Extent& e, std::uint32_t rgb) {
    int n = 0;
    for (int y = e.top; y <= e.bottom; ++y) {
        for (int x = e.left; x <= e.right; ++x) {
            n += image.At(x, y) == rgb ? 1 : 0;
        }
    }
    return n;
}

class BoxIconsTest : public LookTest {
  protected:
    void SetUp() override { UseDisplay(24, -1); }
};

TEST_F(BoxIconsTest, TheStopIconIsARedOctagonLetteredInWhite) {
    for (UINT type : {MB_OK | MB_ICONHAND, MB_RETRYCANCEL | MB_ICONSTOP}) {
        gdi::BoxPicture box = gdi::DrawMessageBox("Setup cannot continue.", "Setup", type);
        Extent red = ExtentOf(box.image, kRed);
        int w = red.right - red.left + 1, h = red.bottom - red.top + 1;
        ASSERT_GT(red.count, 300) << type;
        EXPECT_LE(w, 32);
        EXPECT_EQ(w, h);
        int midY = (red.top + red.bottom) / 2, midX = (red.left + red.right) / 2;
        // Flat sides: red runs a third of the way down the left and right edges and along the
        // top and bottom, where a disc would touch them at a point...
        int left = 0, right = 0, top = 0, bottom = 0;
        for (int i = 0; i < w; ++i) {
            left += box.image.At(red.left, red.top + i) == kRed ? 1 : 0;
            right += box.image.At(red.right, red.top + i) == kRed ? 1 : 0;
            top += box.image.At(red.left + i, red.top) == kRed ? 1 : 0;
            bottom += box.image.At(red.left + i, red.bottom) == kRed ? 1 : 0;
        }
        for (int side : {left, right, top, bottom}) {
            EXPECT_GE(side, w / 3);
        }
        // ... in a black outline, with the corners cut off to the box's white.
        EXPECT_EQ(box.image.At(red.left - 1, midY), kBlack);
        EXPECT_EQ(box.image.At(midX, red.top - 1), kBlack);
        for (int i = 0; i < w / 5; ++i) {
            EXPECT_NE(box.image.At(red.left + i, red.top + w / 5 - 1 - i), kRed);
            EXPECT_NE(box.image.At(red.right - i, red.bottom - w / 5 + 1 + i), kRed);
        }
        EXPECT_EQ(box.image.At(red.left - 1, red.top - 1), kWhite);
        // The lettering across the middle, and no round icon's black ring.
        EXPECT_GT(CountIn(box.image, red, kWhite), 60);
        EXPECT_LT(CountIn(box.image, red, kBlack), 4 * w);
    }
}

TEST_F(BoxIconsTest, TheQuestionAndTheExclamationHaveTheirMarks) {
    gdi::BoxPicture ask = gdi::DrawMessageBox("Are you sure?", "Setup", MB_YESNO | MB_ICONQUESTION);
    gdi::BoxPicture warn = gdi::DrawMessageBox("Careful.", "Setup", MB_OK | MB_ICONEXCLAMATION);
    // A blue question mark on white, inside a black outline; no red anywhere.
    Extent mark = ExtentOf(ask.image, kBlue);
    ASSERT_GT(mark.count, 30);
    EXPECT_LT(mark.right - mark.left, 16);
    EXPECT_GT(mark.bottom - mark.top, 8);
    EXPECT_EQ(ask.image.At(mark.left - 3, (mark.top + mark.bottom) / 2), kWhite);
    EXPECT_EQ(ExtentOf(ask.image, kRed).count, 0);
    // A black exclamation mark on yellow.
    Extent yellow = ExtentOf(warn.image, kYellow);
    ASSERT_GT(yellow.count, 300);
    EXPECT_LE(yellow.right - yellow.left, 32);
    int midX = (yellow.left + yellow.right) / 2;
    int black = 0;
    for (int y = yellow.top + 4; y < yellow.bottom - 4; ++y) {
        black += warn.image.At(midX, y) == kBlack ? 1 : 0;
    }
    EXPECT_GT(black, 10);
    EXPECT_EQ(warn.image.At(yellow.left + 2, (yellow.top + yellow.bottom) / 2), kYellow);
}

}  // namespace
