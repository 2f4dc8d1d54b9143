// The system menu: where it drops down, what it shows, and what presses and keys do with it.
#include <string>
#include <vector>

#include "gdi_fixture.h"

using namespace win;

namespace {

// Tests the system menu first as a picture and then as something to operate. DrawSystemMenu turns
// a box's rectangle and an optional highlighted item into an image with item rectangles, which are
// checked for colours, placement and how they overlay a screen. SystemMenu wraps the same picture
// in state: Open comes first, then Press, Release and Key each return a command, or 0 for none,
// and may close the menu or move its highlight. Item rectangles are in screen coordinates while
// images start at 0, so pixel checks subtract the menu's x and y.
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kNavy = 0x000080;
constexpr std::uint32_t kGrey = 0x808080;

// A system-menu box as a dialog's caption holds it.
constexpr RECT kBox{100, 80, 118, 98};

// Takes a rectangle in screen coordinates and shifts each point into the picture: for a menu at x
// 100, screen column 103 is image column 3. The right and bottom edges are left out.
int Count(const gdi::MenuPicture& menu, const RECT& onScreen, std::uint32_t color) {
    int n = 0;
    for (int y = onScreen.top; y < onScreen.bottom; ++y) {
        for (int x = onScreen.left; x < onScreen.right; ++x) {
            n += menu.image.At(x - menu.x, y - menu.y) == color ? 1 : 0;
        }
    }
    return n;
}

TEST_F(GdiTest, SystemMenuDropsDownWithMoveGreyedAndClose) {
    gdi::MenuPicture menu = gdi::DrawSystemMenu(kBox);
    EXPECT_EQ(menu.x, kBox.left);
    EXPECT_EQ(menu.y, kBox.bottom);  // on the caption's rule
    ASSERT_EQ(menu.items.size(), 3u);
    EXPECT_EQ(menu.items[0].command, SC_MOVE);
    EXPECT_FALSE(menu.items[0].enabled);
    EXPECT_EQ(menu.items[0].mnemonic, 'M');
    EXPECT_EQ(menu.items[1].command, 0u);  // the separator
    EXPECT_EQ(menu.items[2].command, SC_CLOSE);
    EXPECT_TRUE(menu.items[2].enabled);
    EXPECT_EQ(menu.items[2].mnemonic, 'C');
    for (std::size_t i = 1; i < menu.items.size(); ++i) {
        // Items touch without a gap, so no row between them belongs to neither.
        EXPECT_EQ(menu.items[i].rect.top, menu.items[i - 1].rect.bottom);
    }
    // A black frame, a white ground, black lettering for Close and grey for Move, and the
    // shadow to the right with the screen showing at its top.
    EXPECT_EQ(menu.image.At(0, 0), kBlack);
    const RECT& close = menu.items[2].rect;
    EXPECT_EQ(menu.image.At(close.left - menu.x, close.top - menu.y), kWhite);
    EXPECT_GT(Count(menu, close, kBlack), 20);
    // No black at all in Move's rectangle also means that the menu's black frame lies outside the
    // item rectangles.
    EXPECT_EQ(Count(menu, menu.items[0].rect, kBlack), 0);
    EXPECT_GT(Count(menu, menu.items[0].rect, kGrey), 20);
    EXPECT_EQ(menu.image.At(menu.image.width - 1, 0), gdi::kSeeThrough);
    EXPECT_EQ(menu.image.At(menu.image.width - 1, menu.image.height / 2), kGrey);
    // Highlighted: white on navy.
    gdi::MenuPicture lit = gdi::DrawSystemMenu(kBox, 2);
    // The 2 given to DrawSystemMenu is an index into items, where the separator counts too, so it
    // means Close.
    EXPECT_EQ(lit.image.At(close.left - lit.x, close.top - lit.y), kNavy);
    EXPECT_GT(Count(lit, close, kWhite), 20);
    EXPECT_EQ(Count(lit, close, kBlack), 0);
}

TEST_F(GdiTest, SystemMenuStaysOnTheScreen) {
    // Dropping down from this box would start at row 488, below the 480-row screen, and run past
    // column 640. The menu therefore moves left until it ends at the screen's edge, and goes above
    // the box's top at 470.
    gdi::MenuPicture low = gdi::DrawSystemMenu(RECT{630, 470, 648, 488});
    EXPECT_EQ(low.x + low.image.width, 640);
    EXPECT_LE(low.y + low.image.height, 470);  // above its box
    EXPECT_GE(low.y, 0);
}

TEST_F(GdiTest, OverlayInvertsTheBoxAndLetsTheScreenThroughBesideTheShadow) {
    // A screen of one grey, so that an untouched pixel can be told from a drawn or inverted one.
    gdi::Image screen;
    screen.width = 640;
    screen.height = 480;
    screen.pixels.assign(640 * 480, 0x404040);
    gdi::MenuPicture menu = gdi::DrawSystemMenu(kBox);
    gdi::Overlay(screen, menu);
    // Inverting takes each channel from 0xFF: 0xFF - 0x40 = 0xBF. The next line checks column 118,
    // the first one outside the box, which must stay as it was.
    EXPECT_EQ(screen.At(kBox.left, kBox.top), 0xBFBFBFu);
    EXPECT_EQ(screen.At(kBox.right, kBox.top), 0x404040u);
    // The shadow is offset to the right and down, so the top right and bottom left corners of the
    // image belong to neither menu nor shadow and let the screen through.
    EXPECT_EQ(screen.At(menu.x + menu.image.width - 1, menu.y), 0x404040u);
    EXPECT_EQ(screen.At(menu.x, menu.y + menu.image.height - 1), 0x404040u);
    EXPECT_EQ(screen.At(menu.x + 1, menu.y + 1), kWhite);
}

// A person's actions on a menu dropped from kBox: p/r press or release at a place, k a key.
struct Action {
    char what;  // 'p', 'r', 'k'
    int where;  // p/r: 0 the box, 1 Move, 2 Close, 3 outside, 4 the separator; k: the key
};

// Works from the current picture's items, so the menu must be open with its three items drawn. The
// centre of kBox comes out at (109, 89).
POINT PlaceOf(const gdi::MenuPicture& menu, int where) {
    auto centre = [](const RECT& r) {
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    switch (where) {
        case 0:
            return centre(kBox);
        case 1:
            return centre(menu.items[0].rect);
        case 2:
            return centre(menu.items[2].rect);
        case 4:
            return centre(menu.items[1].rect);
        default:
            return POINT{400, 300};
    }
}

// Runs each row on its own menu and compares only the last action's command and whether the menu
// is still open. A click chooses on the release, a greyed item or the separator leaves the menu
// open, and a press outside or on the box closes it.
TEST_F(GdiTest, SystemMenuAnswersPressesAndKeys) {
    struct Case {
        const char* name;
        bool fromKeyboard;
        std::vector<Action> actions;
        UINT command;  // what the last action gave
        bool open;     // after it
    };
    // For the arrow keys, the highlight starts at none, or at Close when opened from the keyboard.
    // Down goes from none to Move, then over the separator to Close, then round to Move; Up from
    // none goes straight to Close.
    const Case cases[] = {
        {"the release of the opening press", false, {{'r', 0}}, 0, true},
        {"a click on Close", false, {{'r', 0}, {'p', 2}, {'r', 2}}, SC_CLOSE, false},
        {"pressed on Close, released elsewhere", false, {{'p', 2}, {'r', 3}}, 0, true},
        {"a click on the greyed Move", false, {{'p', 1}, {'r', 1}}, 0, true},
        {"a click on the separator", false, {{'p', 4}, {'r', 4}}, 0, true},
        {"a press elsewhere", false, {{'p', 3}}, 0, false},
        {"a press on the box again", false, {{'r', 0}, {'p', 0}}, 0, false},
        {"Esc", false, {{'k', VK_ESCAPE}}, 0, false},
        {"Esc from the keyboard", true, {{'k', VK_ESCAPE}}, 0, false},
        {"C for Close", false, {{'k', 'C'}}, SC_CLOSE, false},
        {"M for the greyed Move", false, {{'k', 'M'}}, 0, true},
        {"another letter", false, {{'k', 'X'}}, 0, true},
        {"Return with nothing highlighted", false, {{'k', VK_RETURN}}, 0, true},
        {"Return from the keyboard: Close is highlighted",
         true,
         {{'k', VK_RETURN}},
         SC_CLOSE,
         false},
        {"Down twice past the separator",
         false,
         {{'k', VK_DOWN}, {'k', VK_DOWN}, {'k', VK_RETURN}},
         SC_CLOSE,
         false},
        {"Down onto Move", false, {{'k', VK_DOWN}, {'k', VK_RETURN}}, 0, true},
        {"Up from the top wraps to Close",
         false,
         {{'k', VK_UP}, {'k', VK_RETURN}},
         SC_CLOSE,
         false},
        {"Down from Close wraps to Move", true, {{'k', VK_DOWN}, {'k', VK_RETURN}}, 0, true},
    };
    for (const Case& c : cases) {
        gdi::SystemMenu menu;
        EXPECT_FALSE(menu.IsOpen());
        menu.Open(kBox, c.fromKeyboard);
        ASSERT_TRUE(menu.IsOpen()) << c.name;
        UINT command = 0;
        for (const Action& a : c.actions) {
            if (a.what == 'k') {
                command = menu.Key(a.where);
            } else {
                // The picture is fetched for each action, because an earlier one may have caused
                // it to be redrawn.
                POINT at = PlaceOf(menu.Picture(), a.where);
                command = a.what == 'p' ? menu.Press(at.x, at.y) : menu.Release(at.x, at.y);
            }
        }
        EXPECT_EQ(command, c.command) << c.name;
        EXPECT_EQ(menu.IsOpen(), c.open) << c.name;
    }
}

TEST_F(GdiTest, SystemMenuShowsWhatIsHighlighted) {
    gdi::SystemMenu menu;
    menu.Open(kBox, true);
    // Copies: the picture is drawn anew as the highlight moves.
    const gdi::MenuPicture shown = menu.Picture();
    const RECT close = shown.items[2].rect;
    EXPECT_EQ(shown.image.At(close.left - shown.x, close.top - shown.y), kNavy);
    // Two rows below the item's top, where the item's ground is expected instead of its lettering.
    POINT move{(shown.items[0].rect.left + shown.items[0].rect.right) / 2,
               shown.items[0].rect.top + 2};
    // The press moves the highlight even to a greyed item: Close turns back to white and Move
    // becomes navy.
    menu.Press(move.x, move.y);
    EXPECT_EQ(menu.Picture().image.At(close.left - shown.x, close.top - shown.y), kWhite);
    EXPECT_EQ(menu.Picture().image.At(move.x - shown.x, move.y - shown.y), kNavy);
    // A closed menu takes nothing.
    menu.Key(VK_ESCAPE);
    // The same key gives SC_CLOSE while the menu is open.
    EXPECT_EQ(menu.Key('C'), 0u);
    EXPECT_EQ(menu.Release(close.left + 2, close.top + 2), 0u);
    EXPECT_FALSE(menu.IsOpen());
}

}  // namespace
