// Icon 300 as the image of an icon resource (header, colour table, colour pixels, mask).
#pragma once

#include <cstddef>

const unsigned char* IconImage();
std::size_t IconImageSize();
