// Palettes over an emulated 8-bit display with its system palette.
#include <vector>

#include "gdi_fixture.h"

using namespace win;

namespace {

// 32 blues and white, as the frame builds them.
HPALETTE Blues() {
    // LOGPALETTE already holds one entry, so room for 32 more makes the 33 that palNumEntries
    // announces.
    std::vector<BYTE> block(sizeof(LOGPALETTE) + 32 * sizeof(PALETTEENTRY));
    auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = 33;
    PALETTEENTRY* e = logical->palPalEntry;
    for (int i = 0; i < 32; ++i) {
        // Blue rises in steps of 8: entry 0 is black, entry 16 is 128 and entry 31 is 248.
        e[i] = PALETTEENTRY{0, 0, static_cast<BYTE>(8 * i), 0};
    }
    e[32] = PALETTEENTRY{255, 255, 255, 0};
    return CreatePalette(logical);
}

class PaletteTest : public GdiTest {
  protected:
    // Replaces the base set-up, so these tests start at 8 bits and 20 colours unless they call
    // UseDisplay again.
    void SetUp() override { UseDisplay(8, 20); }
};

TEST_F(PaletteTest, NearestEntryPrefersTheFirstOfEqualDistances) {
    HPALETTE pal = Blues();
    ASSERT_NE(pal, 0);
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(0, 0, 0)), 0u);
    // Blue 4 is 4 away from both entry 0 and entry 1 (blue 8), and the lower index wins. Blue 5 is
    // 3 from entry 1 and 5 from entry 0.
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(0, 0, 4)), 0u);
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(0, 0, 5)), 1u);
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(0, 0, 127)), 16u);
    // 255 lies past the last blue, 248, and still takes it, since white differs by 255 in both red
    // and green.
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(0, 0, 255)), 31u);
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(250, 250, 250)), 32u);
    DeleteObject(pal);
}

TEST_F(PaletteTest, RealizingTakesFreeEntriesOnceAndReportsTheChanges) {
    HPALETTE pal = Blues();
    HPALETTE old = SelectPalette(dc_, pal, FALSE);
    EXPECT_NE(old, 0);
    // Black, navy (0, 0, 128) and white are static colours already.
    EXPECT_EQ(RealizePalette(dc_), 30u);
    // With the palette already realized, a second call has nothing left to change.
    EXPECT_EQ(RealizePalette(dc_), 0u);
    SelectPalette(dc_, old, FALSE);
    DeleteObject(pal);
}

TEST_F(PaletteTest, PaletteIndexColoursShowTheEntryOnceRealized) {
    HPALETTE pal = Blues();
    HPALETTE old = SelectPalette(dc_, pal, TRUE);
    RealizePalette(dc_);
    for (WORD i : {1, 7, 16, 31, 32}) {
        HBRUSH brush = CreateSolidBrush(PALETTEINDEX(i));
        RECT r{0, 0, 2, 2};
        FillRect(dc_, &r, brush);
        DeleteObject(brush);
        COLORREF expected = i == 32 ? RGB(255, 255, 255) : RGB(0, 0, static_cast<BYTE>(8 * i));
        EXPECT_EQ(At(1, 1), expected) << i;
    }
    SelectPalette(dc_, old, TRUE);
    DeleteObject(pal);
}

TEST_F(PaletteTest, PlainColoursOnAPaletteDisplayUseTheStaticColours) {
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 200));
    RECT r{0, 0, 2, 2};
    FillRect(dc_, &r, brush);
    DeleteObject(brush);
    // Blue 200 is 55 from the static blue 255 and 72 from navy's 128, so the brighter one is
    // painted.
    EXPECT_EQ(At(0, 0), RGB(0, 0, 255));
}

TEST_F(PaletteTest, TrueColourDisplaysRealizeNothing) {
    // Replaces the palette display and its DC before a palette is made or selected.
    UseDisplay(24, -1);
    HPALETTE pal = Blues();
    HPALETTE old = SelectPalette(dc_, pal, FALSE);
    EXPECT_EQ(RealizePalette(dc_), 0u);
    SelectPalette(dc_, old, FALSE);
    DeleteObject(pal);
}

TEST_F(PaletteTest, MoreThan256ColoursAtEightBitsIsATrueColourDisplay) {
    UseDisplay(8, 65536 - 1);  // read as unsigned 16-bit
    EXPECT_EQ(GetDeviceCaps(dc_, RASTERCAPS) & RC_PALETTE, 0);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 200));
    RECT r{0, 0, 2, 2};
    FillRect(dc_, &r, brush);
    DeleteObject(brush);
    // The exact colour comes back, where the 20-colour display gives 255.
    EXPECT_EQ(At(0, 0), RGB(0, 0, 200));
}

TEST_F(PaletteTest, RefusesAMalformedPalette) {
    LOGPALETTE none;
    none.palNumEntries = 0;
    EXPECT_EQ(CreatePalette(&none), 0);
    // A zero count and a null pointer both give a zero handle, which callers can test for.
    EXPECT_EQ(CreatePalette(nullptr), 0);
}

}  // namespace
