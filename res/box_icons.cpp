// The message boxes' icons, 32 x 32 and 16 colours like the system's own, drawn here as
// character maps (see res/icon_image.h for the letters).
#include "res/box_icons.h"

#include "platform/user.h"
#include "res/icon_image.h"

namespace {

// One row a line, so that the pictures can be read.
// clang-format off

// The stop sign (errors): a red octagon lettered STOP.
constexpr const char* kStop[32] = {
    "................................",
    "..........kkkkkkkkkkkk..........",
    ".........krrrrrrrrrrrrk.........",
    "........krrrrrrrrrrrrrrk........",
    ".......krrrrrrrrrrrrrrrrk.......",
    "......krrrrrrrrrrrrrrrrrrk......",
    ".....krrrrrrrrrrrrrrrrrrrrk.....",
    "....krrrrrrrrrrrrrrrrrrrrrrk....",
    "...krrrrrrrrrrrrrrrrrrrrrrrrk...",
    "..krrrrrrrrrrrrrrrrrrrrrrrrrrk..",
    ".krrrrrrrrrrrrrrrrrrrrrrrrrrrrk.",
    ".krrrrrrrrrrrrrrrrrrrrrrrrrrrrk.",
    ".krrrwwwwrwwwwwwrrwwwrrwwwwrrrk.",
    ".krrwwrrrrrrwwrrrwwrwwrwwrwwrrk.",
    ".krrwwrrrrrrwwrrrwwrwwrwwrwwrrk.",
    ".krrrwwwrrrrwwrrrwwrwwrwwwwrrrk.",
    ".krrrrrwwrrrwwrrrwwrwwrwwrrrrrk.",
    ".krrrrrwwrrrwwrrrwwrwwrwwrrrrrk.",
    ".krrwwwwrrrrwwrrrrwwwrrwwrrrrrk.",
    ".krrrrrrrrrrrrrrrrrrrrrrrrrrrrk.",
    ".krrrrrrrrrrrrrrrrrrrrrrrrrrrrk.",
    ".krrrrrrrrrrrrrrrrrrrrrrrrrrrrk.",
    "..krrrrrrrrrrrrrrrrrrrrrrrrrrk..",
    "...krrrrrrrrrrrrrrrrrrrrrrrrk...",
    "....krrrrrrrrrrrrrrrrrrrrrrk....",
    ".....krrrrrrrrrrrrrrrrrrrrk.....",
    "......krrrrrrrrrrrrrrrrrrk......",
    ".......krrrrrrrrrrrrrrrrk.......",
    "........krrrrrrrrrrrrrrk........",
    ".........krrrrrrrrrrrrk.........",
    "..........kkkkkkkkkkkk..........",
    "................................",
};

// The question: a blue question mark in a white speech balloon.
constexpr const char* kQuestion[32] = {
    "................................",
    "...........kkkkkkkkkk...........",
    ".........kkwwwwwwwwwwkk.........",
    ".......kkwwwwwwwwwwwwwwkk.......",
    ".....kkwwwwwwwwwwwwwwwwwwkk.....",
    "....kwwwwwwwwwBBBBwwwwwwwwwk....",
    "....kwwwwwwwwBBBBBBwwwwwwwwk....",
    "...kwwwwwwwwBBBwwBBBwwwwwwwwk...",
    "..kwwwwwwwwwBBwwwwBBwwwwwwwwwk..",
    "..kwwwwwwwwwwwwwwwBBwwwwwwwwwk..",
    "..kwwwwwwwwwwwwwwBBBwwwwwwwwwk..",
    ".kwwwwwwwwwwwwwwBBBwwwwwwwwwwwk.",
    ".kwwwwwwwwwwwwwBBBwwwwwwwwwwwwk.",
    ".kwwwwwwwwwwwwwBBwwwwwwwwwwwwwk.",
    "..kwwwwwwwwwwwwBBwwwwwwwwwwwwk..",
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwwk..",
    "..kwwwwwwwwwwwwBBwwwwwwwwwwwwk..",
    "...kwwwwwwwwwwwBBwwwwwwwwwwwk...",
    "....kwwwwwwwwwwwwwwwwwwwwwwk....",
    "....kwwwwwwwwwwwwwwwwwwwwwwk....",
    ".....kkwwwwwwwwwwwwwwwwwwkk.....",
    ".......kwwwwwwwwwwwwwwwkk.......",
    "........kwwwwwwwwwwwwkk.........",
    "........kwwwkkkkkkkkk...........",
    ".......kwwwk....................",
    ".......kwwk.....................",
    "......kwwk......................",
    "......kkk.......................",
    ".....kk.........................",
    ".....k..........................",
    "................................",
    "................................",
};

// The exclamation: a black exclamation mark on a yellow disc.
constexpr const char* kExclamation[32] = {
    "................................",
    "..............kkkk..............",
    "..........kkkkyyyykkkk..........",
    "........kkyyyyyyyyyyyykk........",
    ".......kyyyyyyyyyyyyyyyyk.......",
    "......kyyyyyyyyyyyyyyyyyyk......",
    ".....kyyyyyyyyykkyyyyyyyyyk.....",
    "....kyyyyyyyyykkkkyyyyyyyyyk....",
    "...kyyyyyyyyyykkkkyyyyyyyyyyk...",
    "...kyyyyyyyyyykkkkyyyyyyyyyyk...",
    "..kyyyyyyyyyyykkkkyyyyyyyyyyyk..",
    "..kyyyyyyyyyyykkkkyyyyyyyyyyyk..",
    "..kyyyyyyyyyyykkkkyyyyyyyyyyyk..",
    "..kyyyyyyyyyyyykkyyyyyyyyyyyyk..",
    ".kyyyyyyyyyyyyykkyyyyyyyyyyyyyk.",
    ".kyyyyyyyyyyyyykkyyyyyyyyyyyyyk.",
    ".kyyyyyyyyyyyyykkyyyyyyyyyyyyyk.",
    ".kyyyyyyyyyyyyyyyyyyyyyyyyyyyyk.",
    "..kyyyyyyyyyyyyyyyyyyyyyyyyyyk..",
    "..kyyyyyyyyyyyykkyyyyyyyyyyyyk..",
    "..kyyyyyyyyyyykkkkyyyyyyyyyyyk..",
    "..kyyyyyyyyyyykkkkyyyyyyyyyyyk..",
    "...kyyyyyyyyyyykkyyyyyyyyyyyk...",
    "...kyyyyyyyyyyyyyyyyyyyyyyyyk...",
    "....kyyyyyyyyyyyyyyyyyyyyyyk....",
    ".....kyyyyyyyyyyyyyyyyyyyyk.....",
    "......kyyyyyyyyyyyyyyyyyyk......",
    ".......kyyyyyyyyyyyyyyyyk.......",
    "........kkyyyyyyyyyyyykk........",
    "..........kkkkyyyykkkk..........",
    "..............kkkk..............",
    "................................",
};

// The information: a blue letter i in a white speech balloon.
constexpr const char* kInformation[32] = {
    "................................",
    "...........kkkkkkkkkk...........",
    ".........kkwwwwwwwwwwkk.........",
    ".......kkwwwwwwwwwwwwwwkk.......",
    ".....kkwwwwwwwwwwwwwwwwwwkk.....",
    "....kwwwwwwwwwwBBwwwwwwwwwwk....",
    "....kwwwwwwwwwwBBwwwwwwwwwwk....",
    "...kwwwwwwwwwwwwwwwwwwwwwwwwk...",
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwwk..",
    "..kwwwwwwwwwwBBBBwwwwwwwwwwwwk..",
    "..kwwwwwwwwwwwwBBwwwwwwwwwwwwk..",
    ".kwwwwwwwwwwwwwBBwwwwwwwwwwwwwk.",
    ".kwwwwwwwwwwwwwBBwwwwwwwwwwwwwk.",
    ".kwwwwwwwwwwwwwBBwwwwwwwwwwwwwk.",
    "..kwwwwwwwwwwwwBBwwwwwwwwwwwwk..",
    "..kwwwwwwwwwwwwBBwwwwwwwwwwwwk..",
    "..kwwwwwwwwwwBBBBBBwwwwwwwwwwk..",
    "...kwwwwwwwwwwwwwwwwwwwwwwwwk...",
    "....kwwwwwwwwwwwwwwwwwwwwwwk....",
    "....kwwwwwwwwwwwwwwwwwwwwwwk....",
    ".....kkwwwwwwwwwwwwwwwwwwkk.....",
    ".......kwwwwwwwwwwwwwwwkk.......",
    "........kwwwwwwwwwwwwkk.........",
    "........kwwwkkkkkkkkk...........",
    ".......kwwwk....................",
    ".......kwwk.....................",
    "......kwwk......................",
    "......kkk.......................",
    ".....kk.........................",
    ".....k..........................",
    "................................",
    "................................",
};

// clang-format on
}  // namespace

// The list holds bare pointers and owns no pixels, so the arrays behind it have to outlive it; as
// plain locals they would be gone on return. RegisterLookResources walks the list and registers
// each entry as an icon resource under its id.
const std::vector<BoxIcon>& BoxIcons() {
    // A letter becomes a 4-bit index into the colour table, two pixels to a byte with the left one
    // in the high half. Row 12 of kStop starts with one '.', one k and three r, then w; its pixels
    // 4 and 5 are r (9) and w (15), which give 0x9F. Rows are stored from the bottom, so this one
    // is stored row 19, and the byte lands at 40 + 64 + 19 * 16 + 2 = 410.
    static constexpr IconImageBytes stop = IconImageFromPicture(kStop);
    // Outside the balloon '.' gets colour 0, the same index as the black outline, and just the
    // mask bit tells the two apart. The top row is all '.', so it sets 32 mask bits: four bytes of
    // 0xFF at 616 + 31 * 4 = 740, the last four of the image's 744.
    static constexpr IconImageBytes question = IconImageFromPicture(kQuestion);
    // When editing a picture, keep 32 rows of 32 characters. Another number of rows in the array
    // type does not compile, but a row one character short does: its terminating zero is read as
    // the last pixel and, like any letter missing from the colour list, comes out opaque black.
    // Characters past the 32nd are ignored.
    static constexpr IconImageBytes exclamation = IconImageFromPicture(kExclamation);
    // Case matters in the pictures: B is the bright blue of the letter i (index 12), while b would
    // be navy (index 4). In row 5 the blue pixels are 15 and 16, so they fall into two bytes, 0xFC
    // and 0xCF, each shared with a white neighbour.
    static constexpr IconImageBytes information = IconImageFromPicture(kInformation);
    // Built on the first call and kept for later ones. The values follow the field order of
    // BoxIcon: id, image, size. The id alone ties a picture to its kind of message box, so two
    // swapped pictures would compile and show the wrong icon.
    static const std::vector<BoxIcon> icons = {
        {win::IDI_HAND, stop.data(), stop.size()},
        {win::IDI_QUESTION, question.data(), question.size()},
        {win::IDI_EXCLAMATION, exclamation.data(), exclamation.size()},
        {win::IDI_ASTERISK, information.data(), information.size()},
    };
    // The caller gets a reference to the one shared list, so it copies nothing and has nothing to
    // free.
    return icons;
}
