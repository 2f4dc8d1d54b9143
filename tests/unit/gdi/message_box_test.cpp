// Message boxes as drawn over the screen: their buttons, the default one, and what Esc gives.
#include "gdi_fixture.h"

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
