// Message boxes as drawn over the screen: their buttons, the default one, what Esc gives, the
// caption with its system-menu box, and the icons.
#include <algorithm>
#include <vector>

#include "gdi_fixture.h"
#include "platform/resources.h"

using namespace win;

namespace {

TEST_F(GdiTest, MessageBoxesCarryTheirKindsButtons) {
    struct Case {
        UINT type;
        std::vector<int> results;
        std::vector<char> mnemonics;
        int cancel;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONHAND, {IDOK}, {0}, IDOK},
        {MB_RETRYCANCEL | MB_ICONHAND, {IDRETRY, IDCANCEL}, {'R', 0}, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, {'Y', 'N'}, IDNO},
    };
    for (const Case& c : cases) {
        gdi::BoxPicture box = gdi::DrawMessageBox("Setup cannot continue.", "Setup", c.type);
        ASSERT_EQ(box.buttons.size(), c.results.size());
        for (std::size_t i = 0; i < c.results.size(); ++i) {
            EXPECT_EQ(box.buttons[i].result, c.results[i]);
            EXPECT_EQ(box.buttons[i].mnemonic, c.mnemonics[i]);
        }
        EXPECT_EQ(box.cancelResult, c.cancel);
        // Centred on the screen.
        EXPECT_EQ(box.x, (640 - box.image.width) / 2);
        EXPECT_EQ(box.y, (480 - box.image.height) / 2);
        // The first button is the default: a two-pixel outline.
        const RECT& first = box.buttons[0].rect;
        int mid = (first.left + first.right) / 2 - box.x;
        EXPECT_EQ(box.image.At(mid, first.top - box.y + 1), 0u);
        if (box.buttons.size() > 1) {
            const RECT& second = box.buttons[1].rect;
            int mid2 = (second.left + second.right) / 2 - box.x;
            EXPECT_NE(box.image.At(mid2, second.top - box.y + 1), 0u);
        }
    }
}

TEST_F(GdiTest, LongMessagesAreBrokenIntoLines) {
    std::string words;
    for (int i = 0; i < 60; ++i) {
        words += "word ";
    }
    gdi::BoxPicture one = gdi::DrawMessageBox("short", "Setup", MB_OK);
    gdi::BoxPicture many = gdi::DrawMessageBox(words, "Setup", MB_OK);
    gdi::BoxPicture breaks = gdi::DrawMessageBox("one\n\ntwo", "Setup", MB_OK);
    EXPECT_LT(many.image.width, 640);
    EXPECT_GT(many.image.height, one.image.height + 2 * HIWORD(GetTextExtent(dc_, "w", 1)));
    EXPECT_GT(breaks.image.height, one.image.height);
}

TEST_F(GdiTest, OverlayPutsTheBoxAtItsPlace) {
    gdi::Image screen = gdi::ComposeScreen();
    gdi::BoxPicture box = gdi::DrawMessageBox("text", "Setup", MB_OK);
    gdi::Overlay(screen, box);
    EXPECT_EQ(screen.At(box.x, box.y), box.image.At(0, 0));
    EXPECT_EQ(screen.At(box.x + box.image.width / 2, box.y + box.image.height - 1),
              box.image.At(box.image.width / 2, box.image.height - 1));
}

}  // namespace

namespace {

constexpr std::uint32_t kNavy = 0x000080;
constexpr std::uint32_t kFace = 0xC0C0C0;

TEST_F(GdiTest, MessageBoxesHaveACaptionWithItsSystemMenuBox) {
    gdi::BoxPicture box = gdi::DrawMessageBox("Setup cannot continue.", "Setup", MB_OK);
    const RECT& menu = box.menuBox;
    int left = menu.left - box.x, top = menu.top - box.y;
    int size = menu.right - menu.left;
    // At the caption's left, inside the frame, as tall as the bar.
    EXPECT_EQ(left, 4);
    EXPECT_EQ(top, 4);
    EXPECT_EQ(menu.bottom - menu.top, size);
    EXPECT_GT(size, 12);
    // A grey box framed in black holding a white bar, then the navy caption with the white
    // title, and the black rule below the bar.
    EXPECT_EQ(box.image.At(left, top + size / 2), 0u);
    EXPECT_EQ(box.image.At(left + 1, top + 1), kFace);
    int whiteInBox = 0;
    for (int x = left; x < left + size; ++x) {
        whiteInBox += box.image.At(x, top + size / 2 - 1) == 0xFFFFFF ? 1 : 0;
    }
    EXPECT_GE(whiteInBox, size / 3);
    EXPECT_EQ(box.image.At(left + size + 1, top + 1), kNavy);
    int title = 0;
    for (int x = left + size; x < box.image.width - 4; ++x) {
        for (int y = top; y < top + size; ++y) {
            title += box.image.At(x, y) == 0xFFFFFF ? 1 : 0;
        }
    }
    EXPECT_GT(title, 10);
    EXPECT_EQ(box.image.At(box.image.width / 2, top + size), 0u);
}

// A 32 x 32 icon image of one colour, 24 bits, with its top-left pixel transparent.
std::vector<BYTE> SolidIcon(std::uint32_t rgb) {
    std::vector<BYTE> image(40 + 32 * 32 * 3 + 32 * 4, 0);
    image[0] = 40;
    image[4] = 32;
    image[8] = 64;
    image[12] = 1;
    image[14] = 24;
    for (int i = 0; i < 32 * 32; ++i) {
        image[40 + 3 * i] = static_cast<BYTE>(rgb);
        image[40 + 3 * i + 1] = static_cast<BYTE>(rgb >> 8);
        image[40 + 3 * i + 2] = static_cast<BYTE>(rgb >> 16);
    }
    // Rows bottom-up: the top row is the last. A transparent pixel has no colour of its own.
    image[40 + 32 * 32 * 3 + 31 * 4] = 0x80;
    std::fill_n(image.begin() + 40 + 31 * 32 * 3, 3, BYTE{0});
    return image;
}

// Where in a box picture a colour first shows, row by row; (-1, -1) when nowhere.
POINT Find(const gdi::BoxPicture& box, std::uint32_t rgb) {
    for (int y = 0; y < box.image.height; ++y) {
        for (int x = 0; x < box.image.width; ++x) {
            if (box.image.At(x, y) == rgb) {
                return POINT{x, y};
            }
        }
    }
    return POINT{-1, -1};
}

TEST_F(GdiTest, BoxIconsAreTheRegisteredSystemIcons) {
    struct Case {
        UINT type;
        int icon;
        std::uint32_t rgb;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONHAND, IDI_HAND, 0x112233},
        {MB_YESNO | MB_ICONQUESTION, IDI_QUESTION, 0x445566},
        {MB_OK | MB_ICONEXCLAMATION, IDI_EXCLAMATION, 0x778899},
        {MB_OK | MB_ICONASTERISK, IDI_ASTERISK, 0xAABBCC},
    };
    std::vector<std::vector<BYTE>> images;
    for (const Case& c : cases) {
        images.push_back(SolidIcon(c.rgb));
        RegisterRawResource(RT_ICON, c.icon, images.back().data(), images.back().size());
    }
    for (const Case& c : cases) {
        gdi::BoxPicture box = gdi::DrawMessageBox("text", "Setup", c.type);
        POINT at = Find(box, c.rgb);
        EXPECT_GE(at.x, 0) << c.icon;
        // Its own colour only, the transparent corner showing the box's white.
        for (const Case& other : cases) {
            if (other.icon != c.icon) {
                EXPECT_LT(Find(box, other.rgb).x, 0) << c.icon << " shows " << other.icon;
            }
        }
        EXPECT_EQ(box.image.At(at.x - 1, at.y), 0xFFFFFFu) << c.icon;
        EXPECT_EQ(box.image.At(at.x + 30, at.y + 31), c.rgb) << c.icon;
    }
    // Without them, a plain mark in a black frame in the icon's place.
    for (const Case& c : cases) {
        RegisterRawResource(RT_ICON, c.icon, nullptr, 0);
    }
    const char* wide = "A text wide enough to set the width of the box.";
    gdi::BoxPicture plain = gdi::DrawMessageBox(wide, "Setup", MB_OK | MB_ICONHAND);
    gdi::BoxPicture none = gdi::DrawMessageBox(wide, "Setup", MB_OK);
    EXPECT_LT(Find(plain, cases[0].rgb).x, 0);
    EXPECT_GT(plain.image.width, none.image.width + 32);
    int black = 0;
    for (int x = 0; x < plain.image.width; ++x) {
        for (int y = 30; y < plain.image.height - 40; ++y) {
            black += plain.image.At(x, y) == 0 ? 1 : 0;
        }
    }
    EXPECT_GT(black, 4 * 30);
}

}  // namespace
