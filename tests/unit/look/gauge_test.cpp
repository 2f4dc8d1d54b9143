// The gauge: its stored values and how it draws the bar and the percentage.
#include <string>

#include "look_fixture.h"

using namespace win;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr int kWidth = 205;
constexpr int kHeight = 20;

class GaugeTest : public LookTest {
  protected:
    void SetUp() override {
        UseDisplay(24, -1);
        ASSERT_TRUE(CreateFrame("Setup"));
        gauge_ = CreateWindow(kGaugeClass, "", WS_CHILD | WS_VISIBLE, 20, 150, kWidth, kHeight,
                              FrameWindow, 502, AppInstance, nullptr);
        ASSERT_NE(gauge_, 0);
        UpdateWindow(gauge_);
    }

    void Set(DWORD position, DWORD range) {
        SendMessage(gauge_, GM_SETRANGE, 0, static_cast<LPARAM>(range));
        SendMessage(gauge_, GM_SETPOS, 0, static_cast<LPARAM>(position));
    }

    // Counts of each colour inside the border.
    struct Inner {
        int white = 0, blue = 0, other = 0;
    };
    Inner Count(int left = 1, int right = kWidth - 1) const {
        WindowPixels at(gauge_);
        Inner n;
        for (int y = 1; y < kHeight - 1; ++y) {
            for (int x = left; x < right; ++x) {
                COLORREF c = at(x, y);
                (c == kWhite ? n.white : c == kBlue ? n.blue : n.other)++;
            }
        }
        return n;
    }

    bool BorderIsBlack() const {
        WindowPixels at(gauge_);
        for (int x = 0; x < kWidth; ++x) {
            if (at(x, 0) != kBlack || at(x, kHeight - 1) != kBlack) {
                return false;
            }
        }
        for (int y = 0; y < kHeight; ++y) {
            if (at(0, y) != kBlack || at(kWidth - 1, y) != kBlack) {
                return false;
            }
        }
        return true;
    }

    // The gauge's pixels as a string of W(hite), B(lue) and K (black), row by row.
    std::string Picture() const {
        WindowPixels at(gauge_);
        std::string s;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                COLORREF c = at(x, y);
                s += c == kWhite ? 'W' : c == kBlue ? 'B' : c == kBlack ? 'K' : '?';
            }
        }
        return s;
    }

    HWND gauge_ = 0;
};

TEST_F(GaugeTest, StartsAtZeroOfOneHundred) {
    EXPECT_EQ(GetWindowLong(gauge_, 0), 0);
    EXPECT_EQ(GetWindowLong(gauge_, 4), 100);
}

TEST_F(GaugeTest, ZeroPercentIsAllWhiteWithBlueDigits) {
    Set(0, 12345);
    Inner n = Count();
    EXPECT_GT(n.blue, 10);
    EXPECT_GT(n.white, n.blue);
    EXPECT_EQ(n.other, 0);
    // The bar itself is empty: the first column inside the border stays white.
    WindowPixels at(gauge_);
    for (int y = 1; y < kHeight - 1; ++y) {
        EXPECT_EQ(at(1, y), kWhite);
    }
    EXPECT_TRUE(BorderIsBlack());
}

TEST_F(GaugeTest, FullIsAllBlueWithWhiteDigits) {
    Set(100, 100);
    Inner n = Count();
    EXPECT_GT(n.white, 10);
    EXPECT_GT(n.blue, n.white);
    EXPECT_EQ(n.other, 0);
    WindowPixels at(gauge_);
    // The filled part reaches the border's right column.
    EXPECT_EQ(at(kWidth - 1, 1), kBlue);
    EXPECT_EQ(at(kWidth - 2, 1), kBlue);
    EXPECT_EQ(at(kWidth - 1, 0), kBlack);
}

TEST_F(GaugeTest, PositionBeyondTheRangeDrawsFullAndIsKept) {
    Set(100, 100);
    std::string full = Picture();
    Set(150, 100);
    EXPECT_EQ(Picture(), full);
    EXPECT_EQ(GetWindowLong(gauge_, 0), 150);
}

TEST_F(GaugeTest, BoundaryOfHalfwayOnA205PixelGaugeIsAt103) {
    Set(50, 100);
    WindowPixels at(gauge_);
    // Row 1 lies above the label.
    for (int x = 1; x < 103; ++x) {
        ASSERT_EQ(at(x, 1), kBlue) << x;
    }
    for (int x = 103; x < kWidth - 1; ++x) {
        ASSERT_EQ(at(x, 1), kWhite) << x;
    }
    // The label straddles the boundary: white digits left of it, blue ones right of it.
    Inner left = Count(1, 103);
    Inner right = Count(103, kWidth - 1);
    EXPECT_GT(left.white, 0);
    EXPECT_GT(right.blue, 0);
    EXPECT_EQ(left.other + right.other, 0);
}

TEST_F(GaugeTest, PercentIsTruncatedAndRightAligned) {
    // 1 of 3 is 33 %; a gauge showing 33 of 100 has the same label over a shorter bar, so
    // the empty part right of both bars shows the same blue digits.
    Set(1, 3);
    std::string third = Picture();
    Set(33, 100);
    std::string thirtyThree = Picture();
    Set(34, 100);
    std::string thirtyFour = Picture();
    auto rightPart = [](const std::string& p) {
        std::string s;
        for (int y = 0; y < kHeight; ++y) {
            s += p.substr(static_cast<std::size_t>(y) * kWidth + 80, kWidth - 80);
        }
        return s;
    };
    EXPECT_EQ(rightPart(third), rightPart(thirtyThree));
    EXPECT_NE(rightPart(third), rightPart(thirtyFour));
}

// Large packages: position x 100 and position x (W - 1) go past 32 bits. Scaling position and
// range by one factor changes neither the percentage nor the boundary, so each large gauge
// must look exactly like the small one; figures computed in 32 bits would not.
struct ScaledCase {
    DWORD position, range, factor;
    bool wrapsIn32Bits;  // position x 100 or position x (W - 1) passes 2^32
};

TEST_F(GaugeTest, LargeFiguresDrawAsTheirSmallEquivalents) {
    const ScaledCase cases[] = {
        {1, 3, 20000000, false},     // 20 MB of 60 MB: both products still fit
        {2, 3, 20000000, true},      // 40 MB of 60 MB: x 204 wraps, x 100 does not
        {3, 3, 20000000, true},      // 60 MB done
        {1, 2, 100000000, true},     // half of 200 MB
        {1, 1, 198000000, true},     // the end of a 198 MB install
        {1, 1, 21053761, false},     // the largest position whose x 204 fits
        {1, 1, 21053762, true},      // one more
        {1, 2, 42949672, true},      // the largest position whose x 100 fits
        {1, 2, 42949673, true},      // one more: the label wraps too
        {5, 4, 50000000, true},      // a position beyond the range is drawn as full
        {1, 1, 0xFFFFFFFFu, true},   // the largest range there is
        {0, 1, 0xFFFFFFFFu, false},  // nothing done of it
    };
    for (const ScaledCase& c : cases) {
        const unsigned long long position = 1ull * c.position * c.factor;
        const unsigned long long range = 1ull * c.range * c.factor;
        const unsigned long long drawn = position > range ? range : position;
        const bool wraps = drawn * 100 > 0xFFFFFFFFull || drawn * (kWidth - 1) > 0xFFFFFFFFull;
        ASSERT_EQ(wraps, c.wrapsIn32Bits) << position << " of " << range;
        Set(c.position, c.range);
        const std::string small = Picture();
        Set(static_cast<DWORD>(position), static_cast<DWORD>(range));
        EXPECT_TRUE(Picture() == small) << position << " of " << range;
        EXPECT_EQ(GetWindowLong(gauge_, 0), static_cast<LONG>(static_cast<DWORD>(position)));
    }
}

// Figures that never wrapped keep their 32-bit results: the boundary column of a few.
TEST_F(GaugeTest, FiguresBelowTheWrapKeepTheirBoundary) {
    struct Case {
        DWORD position, range;
        int split;
    };
    const Case cases[] = {
        {50, 100, 103},
        {1, 3, 69},
        {21053761, 21053761, 205},  // the largest position whose x 204 fits 32 bits
        {10526880, 21053761, 102},
    };
    for (const Case& c : cases) {
        Set(c.position, c.range);
        WindowPixels at(gauge_);
        // Row 1 lies above the label.
        EXPECT_EQ(at(c.split - 1, 1), kBlue) << c.position << " of " << c.range;
        if (c.split < kWidth - 1) {
            EXPECT_EQ(at(c.split, 1), kWhite) << c.position << " of " << c.range;
        }
    }
}

TEST_F(GaugeTest, RangeZeroShowsZeroPercentAndAnEmptyBar) {
    Set(0, 100);
    std::string zero = Picture();
    Set(5, 0);
    EXPECT_EQ(Picture(), zero);
    EXPECT_EQ(GetWindowLong(gauge_, 4), 0);
}

TEST_F(GaugeTest, NewRangeShowsOnlyWithTheNextPosition) {
    Set(50, 100);
    std::string half = Picture();
    SendMessage(gauge_, GM_SETRANGE, 0, 200);
    EXPECT_EQ(Picture(), half);
    EXPECT_EQ(GetWindowLong(gauge_, 4), 200);
    SendMessage(gauge_, GM_SETPOS, 0, 50);
    EXPECT_NE(Picture(), half);
}

// Red over the gauge's inside, drawn past the gauge's own painting.
void Scribble(HWND gauge) {
    HDC dc = GetDC(gauge);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT inside{1, 1, kWidth - 1, kHeight - 1};
    FillRect(dc, &inside, red);
    DeleteObject(red);
    ReleaseDC(gauge, dc);
}

// A merge sets the position once a record: a position that moves neither the bar by a pixel
// nor the label by a percent paints nothing, one that moves either repaints at once.
TEST_F(GaugeTest, OnlyAPositionThatChangesThePictureRepaints) {
    struct Case {
        DWORD from, to, range;
        bool repaints;
    };
    const Case cases[] = {
        {5000, 5000, 10000, false},    // the same position
        {5000, 5001, 10000, false},    // neither the bar nor 50 % moves
        {10, 11, 200, true},           // still 5 %, but the bar grows by a pixel
        {5000, 5100, 10000, true},     // 51 %
        {20000, 30000, 10000, false},  // beyond the range both show full
    };
    for (const Case& c : cases) {
        Set(c.from, c.range);
        Scribble(gauge_);
        SendMessage(gauge_, GM_SETPOS, 0, static_cast<LPARAM>(c.to));
        const std::string after = Picture();
        EXPECT_EQ(after.find('?') == std::string::npos, c.repaints) << c.from << " to " << c.to;
        if (c.repaints) {
            InvalidateRect(gauge_, nullptr, FALSE);
            UpdateWindow(gauge_);
            EXPECT_EQ(after, Picture()) << c.from << " to " << c.to;
        }
        EXPECT_EQ(GetWindowLong(gauge_, 0), static_cast<LONG>(c.to));
        InvalidateRect(gauge_, nullptr, FALSE);
        UpdateWindow(gauge_);
    }
}

// A position that changes nothing still paints at once what something else invalidated.
TEST_F(GaugeTest, SetPosPaintsAWaitingUpdateEvenWhenThePictureStays) {
    Set(50, 100);
    const std::string half = Picture();
    Scribble(gauge_);
    InvalidateRect(gauge_, nullptr, FALSE);
    SendMessage(gauge_, GM_SETPOS, 0, 50);
    RECT pending;
    EXPECT_FALSE(inspect::TakeUpdateRect(gauge_, &pending));
    EXPECT_EQ(Picture(), half);
}

// The first position a new gauge gets is painted even when it draws as the gauge's start.
TEST_F(GaugeTest, ANewGaugeIsPaintedByItsFirstPosition) {
    DestroyWindow(gauge_);
    gauge_ = CreateWindow(kGaugeClass, "", WS_CHILD | WS_VISIBLE, 20, 150, kWidth, kHeight,
                          FrameWindow, 502, AppInstance, nullptr);
    ASSERT_NE(gauge_, 0);
    RECT pending;
    inspect::TakeUpdateRect(gauge_, &pending);  // as if shown before it was ever painted
    Scribble(gauge_);
    SendMessage(gauge_, GM_SETPOS, 0, 0);
    EXPECT_EQ(Picture().find('?'), std::string::npos);
}

TEST_F(GaugeTest, SetPosRepaintsAtOnce) {
    SendMessage(gauge_, GM_SETPOS, 0, 100);
    RECT pending;
    EXPECT_FALSE(inspect::TakeUpdateRect(gauge_, &pending));
    WindowPixels at(gauge_);
    EXPECT_EQ(at(1, 1), kBlue);
}

}  // namespace
