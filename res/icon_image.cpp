/*
 * Turns 32 rows of letters into the bytes of an icon image. The header and colour table are
 * written first; then each letter becomes a 4-bit colour number and each dot a set mask bit. The
 * buffer must start zeroed, because pixels and mask bits are only ORed in.
 */
#include "res/icon_image.h"

namespace {

// A letter's place is its colour number and must match kColors: 'y' is 11, yellow.
constexpr char kLetters[16] = {'k', 'R', 'G', 'o', 'b', 'p', 't', 'g',
                               'd', 'r', 'l', 'y', 'B', 'm', 'c', 'w'};

constexpr unsigned char kColors[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

int ColorIndex(char c) {
    for (int i = 0; i < 16; ++i) {
        if (kLetters[i] == c) {
            return i;
        }
    }
    // An unlisted letter comes out black.
    return 0;
}

constexpr std::size_t kHeader = 40;
constexpr std::size_t kTable = 16 * 4;
constexpr std::size_t kColorBytes = 32 * 16;
constexpr std::size_t kMaskBytes = 32 * 4;
static_assert(kHeader + kTable + kColorBytes + kMaskBytes == kIconImageSize);

}  // namespace

IconImageBytes IconImageFromPicture(const char* const (&picture)[32]) {
    IconImageBytes out{};
    auto put32 = [&out](std::size_t at, unsigned long v) {
        for (int i = 0; i < 4; ++i) {
            out[at + i] = static_cast<unsigned char>(v >> (8 * i));
        }
    };
    put32(0, 40);
    put32(4, 32);
    put32(8, 64);  // colour pixels and mask stacked
    out[12] = 1;
    out[14] = 4;
    put32(20, kColorBytes + kMaskBytes);
    for (int i = 0; i < 16; ++i) {
        // Stored as blue, green, red and a zero byte.
        out[kHeader + 4 * i] = kColors[i][2];
        out[kHeader + 4 * i + 1] = kColors[i][1];
        out[kHeader + 4 * i + 2] = kColors[i][0];
    }
    for (int y = 0; y < 32; ++y) {
        const char* row = picture[31 - y];
        for (int x = 0; x < 32; ++x) {
            bool transparent = row[x] == '.';
            int color = transparent ? 0 : ColorIndex(row[x]);
            std::size_t at = kHeader + kTable + static_cast<std::size_t>(y) * 16 + x / 2;
            // The left pixel takes the high half: "ky" gives 0x0B.
            out[at] = static_cast<unsigned char>(out[at] | (color << (x % 2 == 0 ? 4 : 0)));
            if (transparent) {
                std::size_t m = kHeader + kTable + kColorBytes + static_cast<std::size_t>(y) * 4;
                // Column 10 sets 0x20 in the row's second byte.
                out[m + x / 8] = static_cast<unsigned char>(out[m + x / 8] | (0x80 >> (x % 8)));
            }
        }
    }
    return out;
}
