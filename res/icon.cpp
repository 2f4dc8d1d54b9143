// Icon 300: the setup's 32 x 32, 16-colour icon, a disk with an arrow going into it, drawn
// here as a character map and laid out by the build as the icon image of a resource.
#include "res/icon.h"

#include "res/icon_image.h"

namespace {

constexpr const char* kPicture[32] = {
    "................................", "...............yy...............",
    "..............yyyy..............", "..............yyyy..............",
    "..............yyyy..............", "..............yyyy..............",
    "..............yyyy..............", "..............yyyy..............",
    "..........kkkkyyyykkkkkk........", ".........kbbyyyyyyyyyybbk.......",
    "........kbbbbyyyyyyyybbbbk......", "........kbbbbbyyyyyybbbbbbk.....",
    "........kbbbbbbyyyybbbbbbbbk....", "........kbbbbbbbyybbbbbbbbbk....",
    "........kbbbbbbbbbbbbbbbbbbk....", "........kbbbbbbbbbbbbbbbbbbk....",
    "........kbbwwwwwwwwwwwwwwbbk....", "........kbbwwwwwwwwwwwwwwbbk....",
    "........kbbwwBBwwwwwwBBwwbbk....", "........kbbwwBBwwwwwwBBwwbbk....",
    "........kbbwwBBBBBBBBBBwwbbk....", "........kbbwwBBwwwwwwBBwwbbk....",
    "........kbbwwBBwwwwwwBBwwbbk....", "........kbbwwwwwwwwwwwwwwbbk....",
    "........kbbbbbbbbbbbbbbbbbbk....", "........kbbbbggggggggggbbbbk....",
    "........kbbbbggggggddggbbbbk....", "........kbbbbggggggddggbbbbk....",
    "........kbbbbggggggggggbbbbk....", ".........kkkkkkkkkkkkkkkkkk.....",
    "................................", "................................",
};

}  // namespace

const unsigned char* IconImage() {
    static constexpr IconImageBytes image = IconImageFromPicture(kPicture);
    return image.data();
}

std::size_t IconImageSize() {
    return kIconImageSize;
}
