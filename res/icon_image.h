// A 32 x 32, 16-colour icon drawn as a character map, laid out as the image of an icon
// resource: the header, the 16-colour table, the colour pixels and the transparency mask, rows
// bottom-up.
#pragma once

#include <array>
#include <cstddef>

inline constexpr std::size_t kIconImageSize = 40 + 16 * 4 + 32 * 16 + 32 * 4;
using IconImageBytes = std::array<unsigned char, kIconImageSize>;

// '.' is transparent; every other character is one of the 16 standard colours: k black,
// R maroon, G green, o olive, b navy, p purple, t teal, g silver, d grey, r red, l lime,
// y yellow, B blue, m magenta, c cyan, w white.
// Evaluated when the program is built: the images cost a run nothing.
constexpr IconImageBytes IconImageFromPicture(const char* const (&picture)[32]);

namespace icon_image_detail {

inline constexpr char kLetters[16] = {'k', 'R', 'G', 'o', 'b', 'p', 't', 'g',
                                      'd', 'r', 'l', 'y', 'B', 'm', 'c', 'w'};

inline constexpr unsigned char kColors[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

constexpr int ColorIndex(char c) {
    for (int i = 0; i < 16; ++i) {
        if (kLetters[i] == c) {
            return i;
        }
    }
    return 0;
}

inline constexpr std::size_t kHeader = 40;
inline constexpr std::size_t kTable = 16 * 4;
inline constexpr std::size_t kColorBytes = 32 * 16;
inline constexpr std::size_t kMaskBytes = 32 * 4;
static_assert(kHeader + kTable + kColorBytes + kMaskBytes == kIconImageSize);

}  // namespace icon_image_detail

constexpr IconImageBytes IconImageFromPicture(const char* const (&picture)[32]) {
    using namespace icon_image_detail;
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
            out[at] = static_cast<unsigned char>(out[at] | (color << (x % 2 == 0 ? 4 : 0)));
            if (transparent) {
                std::size_t m = kHeader + kTable + kColorBytes + static_cast<std::size_t>(y) * 4;
                out[m + x / 8] = static_cast<unsigned char>(out[m + x / 8] | (0x80 >> (x % 8)));
            }
        }
    }
    return out;
}
