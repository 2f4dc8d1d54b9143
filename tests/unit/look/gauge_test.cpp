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

TEST_F(GaugeTest, ProductWrapsInThirtyTwoBits) {
    // 50,000,000 x 100 wraps modulo 2^32 to 705,032,704; of 100,000,000 that is 7 %.
    Set(50000000, 100000000);
    std::string wrapped = Picture();
    Set(7, 100);
    std::string seven = Picture();
    auto label = [](const std::string& p) {  // the right half, past both bars
        std::string s;
        for (int y = 0; y < kHeight; ++y) {
            s += p.substr(static_cast<std::size_t>(y) * kWidth + 120, kWidth - 120);
        }
        return s;
    };
    EXPECT_EQ(label(wrapped), label(seven));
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

TEST_F(GaugeTest, SetPosRepaintsAtOnce) {
    SendMessage(gauge_, GM_SETPOS, 0, 100);
    RECT pending;
    EXPECT_FALSE(inspect::TakeUpdateRect(gauge_, &pending));
    WindowPixels at(gauge_);
    EXPECT_EQ(at(1, 1), kBlue);
}

}  // namespace
