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
IconImageBytes IconImageFromPicture(const char* const (&picture)[32]);
