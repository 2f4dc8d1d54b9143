// The frame window: display classes, the gradient, the banner with its shadow, palettes and
// the failures of its creation.
#include <cstdlib>
#include <set>

#include "look_fixture.h"
#include "platform/frontend.h"
#include "support/tempdir.h"

using namespace win;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kNavy = RGB(0, 0, 128);

TEST_F(LookTest, TrueColourGradientRunsFromFullBlueToNearBlack) {
    MakeFrameWithClientHeight(24, -1, 480);
    EXPECT_EQ(DisplayDepth, 24);
    EXPECT_FALSE(UsePalette);
    RECT client;
    GetClientRect(FrameWindow, &client);
    WindowPixels at(FrameWindow);
    // Each row's line stops short of the last column, where the navy class background stays.
    int right = client.right - 2;
    EXPECT_EQ(at(right + 1, 0), kNavy);
    EXPECT_EQ(at(right + 1, 479), kNavy);
    EXPECT_EQ(at(right, 0), RGB(0, 0, 255));
    // MulDiv rounds to the nearest whole number: 255 * 240 / 480 is 127.5, which becomes 128 and
    // leaves 127. At row 479, 254.47 becomes 254 and leaves 1, so the gradient never quite reaches
    // black.
    EXPECT_EQ(at(right, 240), RGB(0, 0, 127));
    EXPECT_EQ(at(right, 479), RGB(0, 0, 1));
    for (int y = 0; y < 480; ++y) {
        COLORREF expected = RGB(0, 0, static_cast<BYTE>(255 - MulDiv(255, y, 480)));
        ASSERT_EQ(at(right, y), expected) << "row " << y;
        // Column 400 lies to the right of the banner and its shadow, so the plain gradient must
        // show there in every row.
        ASSERT_EQ(at(400, y), expected) << "row " << y;
    }
}

// Every pixel of the banner's area is predicted from BannerWhite and compared. The area includes
// four extra columns and rows for the shadow.
TEST_F(LookTest, BannerShowsWhiteLetteringWithAShadowFourPixelsRightAndDown) {
    MakeFrameWithClientHeight(24, -1, 480);
    WindowPixels at(FrameWindow);
    int white = 0, shadow = 0;
    for (int y = 0; y < 94; ++y) {
        COLORREF gradient = RGB(0, 0, static_cast<BYTE>(255 - MulDiv(255, y, 480)));
        for (int x = 0; x < 364; ++x) {
            COLORREF expected = gradient;
            // Lettering is tested before shadow because it is drawn over it. A white banner pixel
            // at 10,10 blackens 14,14 unless 14,14 is lettering too. Near the edges the shadow
            // test asks BannerWhite for coordinates down to -4, which must count as not white.
            if (BannerWhite(x, y)) {
                expected = kWhite;
                ++white;
            } else if (BannerWhite(x - 4, y - 4)) {
                expected = kBlack;
                ++shadow;
            }
            ASSERT_EQ(at(x, y), expected) << x << "," << y;
        }
    }
    // The counts make sure that lettering and shadow really occurred; a banner without white would
    // otherwise pass on the gradient alone.
    EXPECT_GT(white, 500);
    EXPECT_GT(shadow, 200);
}

TEST_F(LookTest, SixteenColourDisplayKeepsTheNavyBackgroundBehindTheBanner) {
    MakeFrameWithClientHeight(4, 16, 480);
    EXPECT_EQ(DisplayDepth, 4);
    EXPECT_FALSE(UsePalette);
    RECT client;
    GetClientRect(FrameWindow, &client);
    WindowPixels at(FrameWindow);
    EXPECT_EQ(at(client.right - 1, 0), kNavy);
    EXPECT_EQ(at(client.right - 1, 479), kNavy);
    // A point in the middle of the frame, away from the banner, must be as navy as the edge: with
    // 16 colours no gradient is drawn.
    EXPECT_EQ(at(500, 240), kNavy);
    int white = 0, shadow = 0;
    for (int y = 0; y < 94; ++y) {
        for (int x = 0; x < 364; ++x) {
            COLORREF expected = kNavy;
            if (BannerWhite(x, y)) {
                expected = kWhite;
                ++white;
            } else if (BannerWhite(x - 4, y - 4)) {
                expected = kBlack;
                ++shadow;
            }
            ASSERT_EQ(at(x, y), expected) << x << "," << y;
        }
    }
    EXPECT_GT(white, 0);
    EXPECT_GT(shadow, 0);
}

TEST_F(LookTest, PaletteDisplayDrawsTheGradientInThirtyTwoBluesWithFewPens) {
    MakeFrameWithClientHeight(8, 20, 480);
    EXPECT_EQ(DisplayDepth, 8);
    EXPECT_TRUE(UsePalette);
    // The counters are cleared after the frame's creation, so they cover just the one full repaint
    // forced below.
    gdi::ResetCounters();
    InvalidateRect(FrameWindow, nullptr, TRUE);
    UpdateWindow(FrameWindow);
    EXPECT_GT(gdi::GetCounters().pensCreated, 1u);
    // The 480 rows share 32 blues, so a pen is needed only where the blue changes. One pen per row
    // would give 480.
    EXPECT_LE(gdi::GetCounters().pensCreated, 32u);
    RECT client;
    GetClientRect(FrameWindow, &client);
    WindowPixels at(FrameWindow);
    std::set<COLORREF> blues;
    for (int y = 0; y < 480; ++y) {
        COLORREF c = at(client.right - 2, y);
        ASSERT_EQ(GetRValue(c), 0);
        ASSERT_EQ(GetGValue(c), 0);
        // The blues are multiples of 8 from 0 to 248, which makes 32 of them; the size check
        // further down requires all of them to appear.
        ASSERT_EQ(GetBValue(c) % 8, 0) << "row " << y;  // one of the palette's blues
        blues.insert(c);
    }
    // The set is ordered by COLORREF value. Red and green are zero in each entry, so the last one
    // is the brightest blue.
    EXPECT_EQ(*blues.rbegin(), RGB(0, 0, 248));  // the palette's blue nearest to 255
    EXPECT_EQ(at(client.right - 2, 0), RGB(0, 0, 248));
    EXPECT_EQ(blues.size(), 32u);
    // The banner's white comes through the palette display too.
    bool found = false;
    // One white pixel is enough here, so both loops stop at the first one found.
    for (int y = 0; y < 90 && !found; ++y) {
        for (int x = 0; x < 360 && !found; ++x) {
            if (BannerWhite(x, y)) {
                EXPECT_EQ(at(x, y), kWhite);
                found = true;
            }
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(LookTest, DisplayClassFollowsDepthAndColourCount) {
    struct Case {
        int bits, colors, depth;
        bool palette;
    };
    // Depth is reduced to three classes. A colour count of -1 or above 256 gives 24 whatever the
    // bits, as 8 bits with 300 colours shows; 8 bits with 20 or 256 colours gives the palette; 16
    // colours or fewer give 4.
    const Case cases[] = {
        {24, -1, 24, false}, {16, -1, 24, false}, {8, 20, 8, true},  {8, 256, 8, true},
        {8, 300, 24, false}, {8, -1, 24, false},  {4, 16, 4, false}, {1, 2, 4, false},
    };
    for (const Case& c : cases) {
        UseDisplay(c.bits, c.colors);
        ASSERT_TRUE(CreateFrame("Setup"));
        EXPECT_EQ(DisplayDepth, c.depth) << c.bits << " bits, " << c.colors << " colours";
        EXPECT_EQ(UsePalette != 0, c.palette) << c.bits << " bits, " << c.colors << " colours";
        // Each round removes its frame and classes, so the next CreateFrame can register them
        // again.
        EXPECT_TRUE(DestroyFrame());
    }
}

TEST_F(LookTest, PaletteMessagesRepaintOnlyWhenTheSystemPaletteChanged) {
    MakeFrameWithClientHeight(8, 20, 480);
    RECT pending;
    // Takes away whatever creation left to repaint, so the later checks see only what the palette
    // messages cause.
    inspect::TakeUpdateRect(FrameWindow, &pending);
    // The palette is in the system palette already: nothing changes, nothing to repaint.
    EXPECT_EQ(SendMessage(FrameWindow, WM_QUERYNEWPALETTE, 0, 0), 0);
    // The wParam of WM_PALETTECHANGED names the window that changed the palette: first the frame
    // itself, then 0x7777 as some other window.
    SendMessage(FrameWindow, WM_PALETTECHANGED, FrameWindow, 0);
    EXPECT_FALSE(inspect::TakeUpdateRect(FrameWindow, &pending));
    SendMessage(FrameWindow, WM_PALETTECHANGED, 0x7777, 0);
    EXPECT_FALSE(inspect::TakeUpdateRect(FrameWindow, &pending));
}

TEST_F(LookTest, PaletteMessagesRepaintWhenAnotherProgramTookThePalette) {
    MakeFrameWithClientHeight(8, 20, 480);
    RECT pending;
    inspect::TakeUpdateRect(FrameWindow, &pending);
    // Stands in for another program taking the system palette. The frame must now put its own
    // colours back, answer 1 and repaint its full height.
    gdi::ReleaseSystemPalette();
    EXPECT_EQ(SendMessage(FrameWindow, WM_QUERYNEWPALETTE, 0, 0), 1);
    EXPECT_TRUE(inspect::TakeUpdateRect(FrameWindow, &pending));
    EXPECT_EQ(pending.bottom, 480);

    // The query above restored the palette, so it has to be released again before the next
    // messages can find a change.
    gdi::ReleaseSystemPalette();
    // A window must not answer its own palette change, or each repaint could set off the next.
    // Nothing is pending here although the palette is still released, so the message from 0x7777
    // then finds work to do.
    SendMessage(FrameWindow, WM_PALETTECHANGED, FrameWindow, 0);  // its own change
    EXPECT_FALSE(inspect::TakeUpdateRect(FrameWindow, &pending));
    SendMessage(FrameWindow, WM_PALETTECHANGED, 0x7777, 0);  // another window's
    EXPECT_TRUE(inspect::TakeUpdateRect(FrameWindow, &pending));
    // Repainted, the gradient shows the palette's blues again.
    InvalidateRect(FrameWindow, nullptr, TRUE);
    UpdateWindow(FrameWindow);
    WindowPixels at(FrameWindow);
    EXPECT_EQ(at(500, 0), RGB(0, 0, 248));
}

TEST_F(LookTest, WithoutAPaletteThePaletteMessagesDoNothing) {
    MakeFrameWithClientHeight(24, -1, 480);
    RECT pending;
    inspect::TakeUpdateRect(FrameWindow, &pending);
    // The answer 0 says that no colours were changed, which is all a frame without a palette can
    // report.
    EXPECT_EQ(SendMessage(FrameWindow, WM_QUERYNEWPALETTE, 0, 0), 0);
    SendMessage(FrameWindow, WM_PALETTECHANGED, 0x7777, 0);
    EXPECT_FALSE(inspect::TakeUpdateRect(FrameWindow, &pending));
}

TEST_F(LookTest, AnUnusableBannerLeavesTheGradientAlone) {
    UseDisplay(24, -1);
    // Only the first 100 bytes of the bitmap are registered, and this happens before the frame is
    // created. Creation must still succeed and the banner's area show only the gradient.
    RegisterRawResource(RT_BITMAP, 350, kBannerBitmap, 100);  // cut short
    ASSERT_TRUE(CreateFrame("Setup"));
    RECT client;
    GetClientRect(FrameWindow, &client);
    WindowPixels at(FrameWindow);
    for (int y = 0; y < 94; y += 3) {
        // This frame does not have the fixed height of 480 used elsewhere, so the expected blue is
        // worked out from the actual client height.
        COLORREF gradient = RGB(0, 0, static_cast<BYTE>(255 - MulDiv(255, y, client.bottom)));
        for (int x = 0; x < 364; x += 3) {
            ASSERT_EQ(at(x, y), gradient) << x << "," << y;
        }
    }
}

TEST_F(LookTest, CreationFailuresSetTheirCodes) {
    UseDisplay(24, -1);
    inspect::FailProcInstances(true);
    EXPECT_FALSE(CreateFrame("Setup"));
    // The forced failure is switched off at once so that the later cases get past this step and
    // fail at their own.
    inspect::FailProcInstances(false);
    EXPECT_EQ(FatalErrorCode, 28u);
    EXPECT_EQ(FrameWindow, 0);

    UseDisplay(24, -1);
    WNDCLASS taken;
    taken.lpfnWndProc = DefWindowProc;
    taken.hInstance = AppInstance;
    // The test registers the gauge's class name first, so the setup's own registration of it fails
    // with code 15.
    taken.lpszClassName = kGaugeClass;
    ASSERT_NE(RegisterClass(&taken), 0);
    EXPECT_FALSE(CreateFrame("Setup"));
    EXPECT_EQ(FatalErrorCode, 15u);
    DestroyFrame();  // as the run's end does: releases what exists

    UseDisplay(24, -1);
    // Only the name changes. Code 16 instead of 15 shows that the gauge's class was registered
    // this time and the frame's was refused.
    taken.lpszClassName = "_NUVSETUP_Frame";
    ASSERT_NE(RegisterClass(&taken), 0);
    EXPECT_FALSE(CreateFrame("Setup"));
    EXPECT_EQ(FatalErrorCode, 16u);
    DestroyFrame();
}

TEST_F(LookTest, CreateMakesTheDialogInstancesAndAMaximizedFrame) {
    UseDisplay(24, -1);
    ASSERT_TRUE(CreateFrame("Halvana Setup"));
    EXPECT_NE(ActionDialogInstance, nullptr);
    EXPECT_NE(ActionRadioDialogInstance, nullptr);
    EXPECT_NE(EditDialogInstance, nullptr);
    ASSERT_NE(FrameWindow, 0);
    EXPECT_TRUE(IsWindowVisible(FrameWindow));
    inspect::WindowInfo info;
    ASSERT_TRUE(inspect::Describe(FrameWindow, &info));
    EXPECT_EQ(info.text, "Halvana Setup");
    // Maximized, the frame's window measures exactly 640 by 480.
    EXPECT_EQ(info.window.right - info.window.left, 640);
    EXPECT_EQ(info.window.bottom - info.window.top, 480);
}

TEST_F(LookTest, DestroyUnregistersBothClasses) {
    UseDisplay(24, -1);
    ASSERT_TRUE(CreateFrame("Setup"));
    EXPECT_TRUE(DestroyFrame());
    EXPECT_EQ(FrameWindow, 0);
    EXPECT_EQ(ActionDialogInstance, nullptr);
    EXPECT_EQ(EditDialogInstance, nullptr);
    // A second time there is nothing left to unregister.
    EXPECT_FALSE(DestroyFrame());
    // Creating the frame again would fail if either class were still registered.
    ASSERT_TRUE(CreateFrame("Setup"));
    EXPECT_TRUE(DestroyFrame());
}

TEST_F(LookTest, ClosingTheFrameWithoutAProgressWindowKeepsIt) {
    UseDisplay(24, -1);
    ASSERT_TRUE(CreateFrame("Setup"));
    // Closing is tried both as the system menu's command and as a direct WM_CLOSE, since default
    // handling of either would destroy the window.
    SendMessage(FrameWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    SendMessage(FrameWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(FrameWindow));
}

}  // namespace

namespace {

// A script front end answering from the given text.
void PlayWith(const support::TempMachine& machine, const std::string& answers) {
    auto file = machine.Root() / "answers.txt";
    support::WriteHostText(file, answers);
    // The variable is set only while the front end is made, so one made later does not pick up
    // these answers.
    setenv("SETUP_ANSWERS", file.c_str(), 1);
    win::InstallFrontend(win::MakeFrontend("script"));
    unsetenv("SETUP_ANSWERS");
}

TEST_F(LookTest, ClosingTheFrameDuringTheCopyAsksTheCopyWindowsQuestion) {
    UseDisplay(24, -1);
    ASSERT_TRUE(CreateFrame("Setup"));
    // The answer is in place before the close command, because the copy window's question is
    // answered by the front end and not by a person.
    PlayWith(machine_, "ask yes\n");
    ASSERT_NE(OpenModeless(220, COPYINGDIALOGPROC), 0);
    SendMessage(FrameWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    // The queue is emptied before UserStop is checked, so that anything the close command posted
    // has been handled.
    PumpMessages();
    EXPECT_EQ(UserStop, 1);
    EXPECT_TRUE(IsWindow(FrameWindow));
    EXPECT_TRUE(CloseModeless(220));
    // A fresh front end without this test's answers replaces the one that says yes.
    win::InstallFrontend(win::MakeFrontend("script"));
}

TEST_F(LookTest, ClosingTheFrameDuringAnUpdateCopyDoesNothing) {
    UseDisplay(24, -1);
    ASSERT_TRUE(CreateFrame("Setup"));
    // The script would say yes if a question came up, and UserStop would then be 1 as in the test
    // above. Finding it 0 therefore shows that nothing was asked.
    PlayWith(machine_, "ask yes\n");
    ASSERT_NE(OpenModeless(200, COPYINGDIALOGPROC), 0);  // no button: it cannot be cancelled
    SendMessage(FrameWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    PumpMessages();
    EXPECT_EQ(UserStop, 0);
    EXPECT_TRUE(IsWindow(FrameWindow));
    EXPECT_TRUE(CloseModeless(200));
    win::InstallFrontend(win::MakeFrontend("script"));
}

}  // namespace
