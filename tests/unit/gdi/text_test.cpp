// Text in the system font: extents, opaque and clipped output, and the measures the build took.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "gdi_fixture.h"
#include "platform/gdi/baked_font.h"
#include "platform/gdi/font_face.h"
#include "support/tempdir.h"

using namespace win;

namespace {

// Measures text with GetTextExtent, and draws it in two colours so that counting pixels shows
// where glyphs and background went. TextTest adds that counting to the shared fixture. The
// BakedFont tests need no drawing surface: one compares the stored measures with a freshly opened
// face, after checking that the font file is still the one measured, and the other checks that
// identity test on a temporary file.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

class TextTest : public GdiTest {
  protected:
    // Right and bottom are exclusive, so counts of the colours present add up to width times
    // height, and an empty rectangle gives 0.
    int Count(COLORREF color, RECT r) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                n += At(x, y) == color ? 1 : 0;
            }
        }
        return n;
    }
};

TEST_F(TextTest, ExtentsAddUpCharacterWidths) {
    DWORD one = GetTextExtent(dc_, "0", 1);
    DWORD blank = GetTextExtent(dc_, " ", 1);
    DWORD percent = GetTextExtent(dc_, "%", 1);
    DWORD label = GetTextExtent(dc_, "  0%", 4);
    EXPECT_GT(LOWORD(one), 0);
    // The label is two blanks, a zero and a percent sign, and its width must be their plain sum,
    // with no kerning or extra spacing.
    EXPECT_EQ(LOWORD(label), 2 * LOWORD(blank) + LOWORD(one) + LOWORD(percent));
    EXPECT_EQ(HIWORD(label), HIWORD(one));
    // An 8-point face at 96 dpi is about 13 pixels high.
    EXPECT_GE(HIWORD(label), 11);
    EXPECT_LE(HIWORD(label), 16);
    EXPECT_EQ(LOWORD(GetTextExtent(dc_, "", 0)), 0);
}

TEST_F(TextTest, BaseUnitsComeFromTheFont) {
    POINT base = gdi::FontBaseUnits();
    EXPECT_GE(base.x, 4);
    EXPECT_LE(base.x, 9);
    EXPECT_EQ(base.y, HIWORD(GetTextExtent(dc_, "X", 1)));
}

TEST_F(TextTest, OpaqueClippedTextPaintsExactlyItsRectangle) {
    Clear(kGreen);
    SetTextColor(dc_, kWhite);
    SetBkColor(dc_, kBlue);
    RECT clip{10, 10, 40, 30};
    // Text that starts left of the rectangle and runs past it.
    ExtTextOut(dc_, 0, 12, ETO_OPAQUE | ETO_CLIPPED, &clip, "88888888", 8, nullptr);
    int white = Count(kWhite, clip);
    int blue = Count(kBlue, clip);
    // Needed beside the sum below, which a rectangle filled with background alone would also meet.
    EXPECT_GT(white, 0);
    EXPECT_EQ(white + blue, 30 * 20);  // every pixel is text or background
    // The text starts at column 0, ten pixels left of the clip, so unclipped glyphs would show up
    // here.
    EXPECT_EQ(Count(kWhite, RECT{0, 0, 10, 40}), 0);
    EXPECT_EQ(Count(kWhite, RECT{40, 0, 100, 40}), 0);
    EXPECT_EQ(Count(kGreen, clip), 0);
    // The opaque background must stop at the clip as well, so the pixels beside its left and right
    // edges keep the cleared green.
    EXPECT_EQ(At(9, 20), kGreen);
    EXPECT_EQ(At(40, 20), kGreen);
}

TEST_F(TextTest, TextHasNoSmoothedPixels) {
    Clear(kBlue);
    SetTextColor(dc_, kWhite);
    SetBkMode(dc_, TRANSPARENT);
    TextOut(dc_, 5, 5, "Halvana 100%", 12);
    RECT area{0, 0, 120, 30};
    EXPECT_GT(Count(kWhite, area), 20);
    // A smoothed edge would be a blend that is neither white nor blue, and the two counts would
    // fall short of 3600.
    EXPECT_EQ(Count(kWhite, area) + Count(kBlue, area), 120 * 30);
}

// Where a clip cuts through the text, what remains inside is exactly the text drawn uncut.
TEST_F(TextTest, CutTextKeepsTheUncutPixelsInsideTheClip) {
    const char* text = "Wag 100% D:\\DIR01";
    // Clears and redraws on each call, then returns 24 rows of 140 characters, so pixel (x, y) is
    // at y * 140 + x. A null clip draws without ETO_CLIPPED.
    auto draw = [&](const RECT* clip) {
        Clear(kBlue);
        SetTextColor(dc_, kWhite);
        SetBkMode(dc_, TRANSPARENT);
        ExtTextOut(dc_, 3, 4, clip != nullptr ? ETO_CLIPPED : 0, clip, text,
                   static_cast<UINT>(std::string(text).size()), nullptr);
        std::string picture;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 140; ++x) {
                picture += At(x, y) == kWhite ? '#' : '.';
            }
        }
        return picture;
    };
    std::string whole = draw(nullptr);
    // Without any text pixel, every comparison below would pass on blank pictures.
    ASSERT_NE(whole.find('#'), std::string::npos);
    // In turn: the whole picture, a cut at both sides, a band of three rows (8 to 10), and a box 3
    // wide and 9 high that can fall within a glyph.
    const RECT cuts[] = {{0, 0, 140, 24}, {7, 0, 61, 24}, {0, 8, 140, 11}, {20, 6, 23, 15}};
    for (const RECT& cut : cuts) {
        std::string part = draw(&cut);
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 140; ++x) {
                bool inside = x >= cut.left && x < cut.right && y >= cut.top && y < cut.bottom;
                char expected = inside ? whole[static_cast<std::size_t>(y) * 140 + x] : '.';
                // An assertion, so the first wrong pixel ends the test instead of reporting up to
                // 3360 of them per cut.
                ASSERT_EQ(part[static_cast<std::size_t>(y) * 140 + x], expected)
                    << "at " << x << "," << y << " cut " << cut.left << "," << cut.top;
            }
        }
    }
}

}  // namespace

// The build's measures are the ones FreeType gives for that font, character by character.
TEST(BakedFont, MeasuresAreWhatFreeTypeGivesForTheFont) {
    const gdi::detail::BakedFont* baked = gdi::detail::Baked();
    if (baked == nullptr) {
        GTEST_SKIP() << "the build found no font to measure";
    }
    // A font file changed since the build could differ in its measures for that reason alone, so
    // its identity is settled before any comparison.
    ASSERT_TRUE(gdi::detail::SameFile(baked->font));
    gdi::detail::FontFace face;
    ASSERT_TRUE(face.Open(baked->font.path, baked->freetype.path));
    EXPECT_EQ(face.ascent(), baked->ascent);
    EXPECT_EQ(face.height(), baked->height);
    // Covers the upper half of the character set too; the cast keeps codes from 128 up from
    // turning negative where char is signed.
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(face.Render(static_cast<unsigned char>(c)).advance, baked->advances[c]) << c;
    }
}

// A file is the one described only while its size, modification time and inode are.
TEST(BakedFont, AFileChangedOrReplacedIsNotTheOneMeasured) {
    support::TempDir dir("nuvfont");
    const std::string path = (dir.path() / "font.ttf").string();
    support::WriteHostText(path, "glyphs");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Taken from the file as it is on disk now, so it must match until something changes.
    const gdi::detail::FileIdentity same{path.c_str(), st.st_size, st.st_mtim.tv_sec,
                                         st.st_mtim.tv_nsec, st.st_ino};
    EXPECT_TRUE(gdi::detail::SameFile(same));
    // Each altered copy differs from the matching identity in one field only, so a field left out
    // of the comparison would be noticed. Here a single nanosecond is enough.
    gdi::detail::FileIdentity touched = same;
    touched.modifiedNanoseconds += 1;
    EXPECT_FALSE(gdi::detail::SameFile(touched));
    gdi::detail::FileIdentity grown = same;
    grown.size += 1;
    EXPECT_FALSE(gdi::detail::SameFile(grown));
    gdi::detail::FileIdentity other = same;
    other.inode += 1;
    EXPECT_FALSE(gdi::detail::SameFile(other));
    std::filesystem::remove(path);
    // The identity that matched before must fail once no file is at its path.
    EXPECT_FALSE(gdi::detail::SameFile(same));
}
