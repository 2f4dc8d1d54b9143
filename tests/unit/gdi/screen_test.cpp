// The composed screen and its PNG.
#include <fstream>
#include <iterator>
#include <vector>

#include "gdi_fixture.h"
#include "support/tempdir.h"

using namespace win;

namespace {

// Composes a 320 by 200 screen, writes it as a PNG and reads the file back to check its signature
// and header size. The image's own size is asserted first, and a path through folders that do not
// exist must make WritePng return false.
TEST_F(GdiTest, ScreenPngHasTheDisplaySize) {
    UseDisplay(24, -1, 320, 200);
    gdi::Image image = gdi::ComposeScreen();
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    support::TempDir dir("nuvpng");
    auto file = dir.path() / "screen.png";
    ASSERT_TRUE(gdi::WritePng(image, file.string()));
    std::vector<unsigned char> bytes = support::ReadHostFile(file);
    // Guards the reads below, which go up to byte 23.
    ASSERT_GT(bytes.size(), 24u);
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, bytes.begin()));
    // IHDR: width and height, big-endian, at 16 and 20.
    EXPECT_EQ((bytes[18] << 8) | bytes[19], 320);
    EXPECT_EQ((bytes[22] << 8) | bytes[23], 200);
    EXPECT_FALSE(gdi::WritePng(image, (dir.path() / "no" / "such" / "x.png").string()));
}

}  // namespace
