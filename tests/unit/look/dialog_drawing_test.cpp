// Dialogs drawn from their templates: size from the font's base units, the default button,
// mnemonics, texts shown without prefix, the icon, the rule, the caption and the edit field.
#include <algorithm>
#include <cstring>
#include <set>

#include "destination/space.h"
#include "look_fixture.h"
#include "platform/kernel.h"

using namespace win;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

class DialogDrawingTest : public LookTest {
  protected:
    // The frame comes first because every dialog here is created with FrameWindow as its parent.
    void SetUp() override {
        UseDisplay(24, -1);
        ASSERT_TRUE(CreateFrame("Setup"));
    }
    void TearDown() override {
        if (dialog_ != 0) {
            DestroyWindow(dialog_);
        }
        LookTest::TearDown();
    }

    // Globals that fill a dialog, such as DialogText, EditText and FreeMegabytes, are set by the
    // tests before this call. A failed assertion here leaves only this helper, not the calling
    // test.
    void Open(int id, DLGPROC proc) {
        dialog_ = CreateDialog(AppInstance, id, FrameWindow, proc);
        ASSERT_NE(dialog_, 0);
        ShowWindow(dialog_, SW_SHOW);
        gdi::ComposeScreen();  // paints everything pending
    }

    HWND Item(int id) const { return GetDlgItem(dialog_, id); }

    // A control's pixels, B(lack), W(hite) or . (anything else), row by row.
    std::string Picture(HWND control) const {
        // A pending paint is carried out first, so the picture shows the control's current text
        // and focus.
        UpdateWindow(control);
        RECT c;
        GetClientRect(control, &c);
        WindowPixels at(control);
        std::string s;
        for (int y = 0; y < c.bottom; ++y) {
            for (int x = 0; x < c.right; ++x) {
                COLORREF p = at(x, y);
                s += p == kBlack ? 'B' : p == kWhite ? 'W' : '.';
            }
            // The newline makes each row one character longer than the control is wide. Callers
            // turn an index into a row by dividing by that length and into a column by the
            // remainder.
            s += '\n';
        }
        return s;
    }

    static int Count(const std::string& picture, char what) {
        int n = 0;
        for (char c : picture) {
            n += c == what ? 1 : 0;
        }
        return n;
    }

    // Stays 0 until Open succeeds, which is how TearDown knows whether there is a dialog to
    // destroy.
    HWND dialog_ = 0;
};

TEST_F(DialogDrawingTest, SizeFollowsTheTemplateThroughTheFontsBaseUnits) {
    Open(201, ACTIONDIALOGPROC);
    POINT base = gdi::FontBaseUnits();
    EXPECT_EQ(inspect::DialogBaseUnits().x, base.x);
    EXPECT_EQ(inspect::DialogBaseUnits().y, base.y);
    RECT client;
    GetClientRect(dialog_, &client);
    // A dialog unit is a quarter of the base width across and an eighth of the base height down.
    // With base units of 8 by 16, for example, 223 by 159 units give 446 by 318 pixels.
    EXPECT_EQ(client.right, MulDiv(223, base.x, 4));
    EXPECT_EQ(client.bottom, MulDiv(159, base.y, 8));
}

TEST_F(DialogDrawingTest, TheDefaultButtonHasAHeavierBorder) {
    Open(201, ACTIONDIALOGPROC);
    RECT r;
    GetClientRect(Item(401), &r);
    // Button 401 is the default one. The probes sit at the middle of the top and left sides: its
    // border is black two pixels deep, while that of 402 is black in the outermost pixel only.
    WindowPixels update(Item(401));
    WindowPixels review(Item(402));
    EXPECT_EQ(update(r.right / 2, 0), kBlack);
    EXPECT_EQ(update(r.right / 2, 1), kBlack);
    EXPECT_EQ(update(1, r.bottom / 2), kBlack);
    EXPECT_EQ(review(r.right / 2, 0), kBlack);
    EXPECT_NE(review(r.right / 2, 1), kBlack);
    EXPECT_NE(review(1, r.bottom / 2), kBlack);
}

TEST_F(DialogDrawingTest, MnemonicsAreUnderlinedAndNotShown) {
    Open(201, ACTIONDIALOGPROC);
    std::string marked = Picture(Item(402));
    // The same word without its prefix character must give the same letters in the same places,
    // leaving the underline as the only difference.
    SetWindowText(Item(402), "Review");
    std::string plain = Picture(Item(402));
    ASSERT_EQ(marked.size(), plain.size());
    // The two differ by the underline only: in one row, black in the marked picture.
    int firstRow = -1, lastRow = -1, rowLength = static_cast<int>(marked.find('\n')) + 1;
    for (std::size_t i = 0; i < marked.size(); ++i) {
        if (marked[i] != plain[i]) {
            EXPECT_EQ(marked[i], 'B');
            int row = static_cast<int>(i) / rowLength;
            // firstRow keeps the first differing row and lastRow the latest, so they are equal
            // only if all differences lie in one row.
            firstRow = firstRow < 0 ? row : firstRow;
            lastRow = row;
        }
    }
    // Without this check two identical pictures would pass, since both rows would still be -1.
    EXPECT_GE(firstRow, 0);
    EXPECT_EQ(firstRow, lastRow);
}

TEST_F(DialogDrawingTest, ShownTextKeepsItsAmpersands) {
    std::strcpy(DialogText, "A&B");
    Open(201, ACTIONDIALOGPROC);
    std::string withAmpersand = Picture(Item(503));
    SetDlgItemText(dialog_, 503, "AB");
    std::string without = Picture(Item(503));
    // The "&" is drawn as a character of its own, not as an underline under B.
    HDC screen = GetDC(0);
    // GetTextExtent packs the width into the low word and the height into the high word.
    int ampersandWidth = LOWORD(GetTextExtent(screen, "&", 1));
    ReleaseDC(0, screen);
    int rowLength = static_cast<int>(withAmpersand.find('\n'));
    // Finds the rightmost black column, or -1 if nothing is black. Here rowLength leaves out the
    // newline, hence the + 1 in the remainder.
    auto lastInk = [rowLength](const std::string& p) {
        int last = -1;
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (p[i] == 'B') {
                last = std::max(last, static_cast<int>(i) % (rowLength + 1));
            }
        }
        return last;
    };
    // A drawn "&" pushes the B right by about its own width, with two pixels allowed for the blank
    // edges of the glyphs. Taken as a prefix it would leave the B where it is in "AB".
    EXPECT_GE(lastInk(withAmpersand) - lastInk(without), ampersandWidth - 2);
    EXPECT_GT(Count(withAmpersand, 'B'), Count(without, 'B') + 10);
}

TEST_F(DialogDrawingTest, IconRuleAndCaptionAreDrawn) {
    Open(201, ACTIONDIALOGPROC);
    WindowPixels icon(Item(300));
    EXPECT_EQ(icon(15, 2), RGB(255, 255, 0));  // the arrow
    EXPECT_EQ(icon(0, 0), kWhite);             // transparent: the dialog shows through
    std::string rule = Picture(Item(1502));
    // Black pixels and newlines make up the entire string, so the rule is solid black.
    EXPECT_EQ(Count(rule, 'B') + Count(rule, '\n'), static_cast<int>(rule.size()));

    gdi::Image screen = gdi::ComposeScreen();
    inspect::WindowInfo info;
    ASSERT_TRUE(inspect::Describe(dialog_, &info));
    // The caption bar above the client area, with white lettering.
    int barY = info.client.top - 10;
    // Composed pixels are 0xRRGGBB, so navy is 0x000080 here, whereas the COLORREF RGB(0, 0, 128)
    // has the value 0x800000.
    int navy = 0, white = 0;
    for (int x = info.client.left + 20; x < info.client.right; ++x) {
        std::uint32_t p = screen.At(x, barY);
        navy += p == 0x000080 ? 1 : 0;
        white += p == 0xFFFFFF ? 1 : 0;
    }
    EXPECT_GT(navy, 100);
    EXPECT_GT(white, 0);
}

TEST_F(DialogDrawingTest, SystemMenuBoxIsWhereTheCaptionShowsIt) {
    Open(201, ACTIONDIALOGPROC);
    RECT box;
    ASSERT_TRUE(gdi::SystemMenuBox(dialog_, &box));
    inspect::WindowInfo info;
    ASSERT_TRUE(inspect::Describe(dialog_, &info));
    EXPECT_EQ(box.left, info.client.left);
    // The box's right and bottom are exclusive. Its last column is therefore right - 1, and the
    // pixel at right already belongs to the caption.
    EXPECT_EQ(box.bottom, info.client.top - 1);  // the caption's rule below
    EXPECT_EQ(box.right - box.left, box.bottom - box.top);
    gdi::Image screen = gdi::ComposeScreen();
    int mid = (box.top + box.bottom) / 2;
    EXPECT_EQ(screen.At(box.left, mid), 0u);  // its black frame
    EXPECT_EQ(screen.At(box.right - 1, mid), 0u);
    EXPECT_EQ(screen.At(box.left + 1, box.top + 1), 0xC0C0C0u);
    EXPECT_EQ(screen.At(box.right, mid), 0x000080u);  // the caption begins after it
    int white = 0;
    for (int x = box.left; x < box.right; ++x) {
        white += screen.At(x, mid - 1) == 0xFFFFFF ? 1 : 0;
    }
    EXPECT_GT(white, 4);  // the bar
    // Windows without a caption, and controls, have none.
    EXPECT_FALSE(gdi::SystemMenuBox(Item(401), &box));
    // TearDown destroys only dialog_, so this second dialog is kept in a local and destroyed by
    // the test itself.
    HWND plain = CreateDialog(AppInstance, 200, FrameWindow, UPGRADEDLGPROC);
    ASSERT_NE(plain, 0);
    EXPECT_FALSE(gdi::SystemMenuBox(plain, &box));
    DestroyWindow(plain);
}

TEST_F(DialogDrawingTest, UnderAMessageBoxNoCaptionShowsActive) {
    Open(201, ACTIONDIALOGPROC);
    inspect::WindowInfo info;
    ASSERT_TRUE(inspect::Describe(dialog_, &info));
    // The point lies in the caption bar, close to its right end and so away from the title's
    // lettering.
    int barY = info.client.top - 10, x = info.client.right - 4;
    EXPECT_EQ(gdi::ComposeScreen().At(x, barY), 0x000080u);
    EXPECT_EQ(gdi::ComposeScreen(true).At(x, barY), 0x808080u);
    // Composing once more without the argument shows that the grey caption belonged to that one
    // picture and left the window's state alone.
    EXPECT_EQ(gdi::ComposeScreen().At(x, barY), 0x000080u);
}

TEST_F(DialogDrawingTest, EditFieldShowsItsTextAndCaret) {
    std::strcpy(EditText, "C:\\HALVANA");
    Open(208, EDITDIALOGPROC);
    HWND edit = Item(501);
    SetFocus(edit);
    // Start and end are both 3, so nothing is selected and the caret stands after "C:\". A real
    // selection would change more than the caret's pixels.
    SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(3, 3));
    std::string withCaret = Picture(edit);
    // Moving the focus to another control takes the caret away, while the text and the border
    // stay.
    SetFocus(Item(408));
    std::string withoutCaret = Picture(edit);
    EXPECT_GT(Count(withoutCaret, 'B'), 40);  // the border and the text
    EXPECT_GT(Count(withCaret, 'B'), Count(withoutCaret, 'B'));
}

TEST_F(DialogDrawingTest, GaugeOfAProgressDialogIsPaintedInPlace) {
    Open(210, UPGRADEDLGPROC);
    HWND gauge = Item(502);
    ASSERT_NE(gauge, 0);
    // The gauge is read through its own window pixels: 1,1 is the first pixel inside the border,
    // where the bar starts, and 0,0 is the border itself.
    SendDlgItemMessage(dialog_, 502, GM_SETPOS, 0, 100);
    gdi::ComposeScreen();
    WindowPixels at(gauge);
    EXPECT_EQ(at(1, 1), RGB(0, 0, 255));
    EXPECT_EQ(at(0, 0), kBlack);
}

}  // namespace

namespace {

TEST_F(DialogDrawingTest, OptionsShowWhichOneIsChosen) {
    // Set before the dialog opens: with this value option 602 is expected to be hidden and 601 to
    // be the chosen one.
    FreeMegabytes = 15;
    Open(223, ACTIONRADIODIALOGPROC);
    EXPECT_FALSE(IsWindowVisible(Item(602)));
    std::string chosen = Picture(Item(601));
    std::string other = Picture(Item(600));
    // Same size and texts of similar length: the chosen one carries the dot.
    auto markArea = [](const std::string& p) {
        int n = 0;
        int col = 0;
        for (char c : p) {
            if (c == '\n') {
                col = 0;
                continue;
            }
            // Only the first 12 columns of each row count, which is where the option's mark is
            // drawn. This keeps the differing texts out of the comparison.
            n += (col < 12 && c == 'B') ? 1 : 0;
            ++col;
        }
        return n;
    };
    EXPECT_GT(markArea(chosen), markArea(other) + 8);
}

}  // namespace

namespace {

TEST_F(DialogDrawingTest, EditFieldScrollsToKeepTheCaretInView) {
    std::strcpy(EditText, "");
    Open(208, EDITDIALOGPROC);
    HWND edit = Item(501);
    SetFocus(edit);
    std::string typed = "C:\\A";
    // Four characters, ten folders of 8 and two of 9 make 102 characters, which must be more than
    // the field can show. The scroll assertion below confirms it.
    for (int i = 0; i < 12; ++i) {
        typed += "\\FOLDER" + std::to_string(i);
    }
    for (char c : typed) {
        SendMessage(edit, WM_CHAR, static_cast<BYTE>(c), 0);
    }
    inspect::WindowInfo info;
    ASSERT_TRUE(inspect::Describe(edit, &info));
    ASSERT_GT(info.scroll, 0);
    // The caret, at the end of the text, lies inside the field: without the focus the
    // picture differs in that one column only.
    std::string p = Picture(edit);
    SetFocus(Item(408));
    std::string unfocused = Picture(edit);
    int rowLength = static_cast<int>(p.find('\n')) + 1;
    std::set<int> columns;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] != unfocused[i]) {
            columns.insert(static_cast<int>(i) % rowLength);
        }
    }
    // The set holds each column once however many rows differ, so a caret several pixels tall
    // still counts as one.
    ASSERT_EQ(columns.size(), 1u);
    // rowLength counts the newline, so the last pixel column is rowLength - 2 and the caret must
    // lie left of it. In a field 100 pixels wide that column is 99 and the caret may reach 98.
    EXPECT_LT(*columns.begin(), rowLength - 2);
    // The focus returns before the last comparison because p was taken with the focus. Both
    // pictures then have a caret, and the difference is not merely a missing one.
    SetFocus(edit);
    // Scrolled back to the start, the picture is another.
    SendMessage(edit, WM_KEYDOWN, VK_HOME, 0);
    ASSERT_TRUE(inspect::Describe(edit, &info));
    EXPECT_EQ(info.scroll, 0);
    EXPECT_NE(Picture(edit), p);
}

}  // namespace
