// The edit field: typing with upper-casing, the editing keys, selection, the limit and the
// horizontal scrolling that keeps the caret in view.
#include "fixture.h"
#include "platform/resources.h"

using namespace win;

namespace {

class EditTest : public usertest::LayerTest {
  protected:
    void SetUp() override {
        LayerTest::SetUp();
        // Widths in whole characters of six pixels, whatever a screen attached before.
        inspect::SetTextWidthMeasure(nullptr);
        // A width of six pixels for each character is what the scrolling tests count with.
        inspect::SetDialogBaseUnits(6, 13);
    }
    HWND MakeField(DWORD style, int width = 60) {
        parent = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 300, 100, 0, 0, 1, nullptr);
        return CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE | style, 0, 0, width, 12, parent, 501,
                            1, nullptr);
    }
    // Characters are sent straight to the field, so their effect is there when the call returns.
    // The cast keeps a byte such as \xE9 at 0xE9; a signed char would turn into a huge value.
    static void Type(HWND field, const std::string& text) {
        for (char c : text) {
            SendMessage(field, WM_CHAR, static_cast<BYTE>(c), 0);
        }
    }
    static std::string TextOf(HWND field) {
        char buffer[300];
        GetWindowText(field, buffer, sizeof buffer);
        return buffer;
    }
    static inspect::WindowInfo Info(HWND field) {
        inspect::WindowInfo info;
        inspect::Describe(field, &info);
        return info;
    }
    HWND parent = 0;
};

TEST_F(EditTest, UpperCasingAppliesToLettersAsTheyAreTyped) {
    HWND field = MakeField(ES_UPPERCASE | ES_AUTOHSCROLL);
    Type(field, "d:\\client 2\xE9\xFF");
    // \xFF becomes \x9F, its capital in the Windows Latin character set.
    EXPECT_EQ(TextOf(field), "D:\\CLIENT 2\xC9\x9F");
    // Text the program sets is taken as it is.
    SetWindowText(field, "lower");
    EXPECT_EQ(TextOf(field), "lower");
}

TEST_F(EditTest, WithoutUpperCasingTheTextStaysAsTyped) {
    HWND field = MakeField(ES_AUTOHSCROLL);
    Type(field, "MiXed");
    EXPECT_EQ(TextOf(field), "MiXed");
}

TEST_F(EditTest, EditingKeysMoveTheCaretAndDelete) {
    HWND field = MakeField(ES_AUTOHSCROLL);
    Type(field, "abcd");
    SendMessage(field, WM_KEYDOWN, VK_HOME, 0);
    SendMessage(field, WM_KEYDOWN, VK_DELETE, 0);  // "bcd"
    SendMessage(field, WM_KEYDOWN, VK_END, 0);
    SendMessage(field, WM_KEYDOWN, VK_BACK, 0);  // "bc"
    SendMessage(field, WM_KEYDOWN, VK_LEFT, 0);
    Type(field, "X");  // "bXc"
    EXPECT_EQ(TextOf(field), "bXc");
    // The caret stood at 1, behind the b, and the X moved it to 2.
    EXPECT_EQ(Info(field).selEnd, 2);
    // Backspace works as a character as well as a key: here it removes the X, below it arrives as
    // WM_KEYDOWN.
    SendMessage(field, WM_CHAR, VK_BACK, 0);
    EXPECT_EQ(TextOf(field), "bc");
    SendMessage(field, WM_KEYDOWN, VK_HOME, 0);
    SendMessage(field, WM_KEYDOWN, VK_BACK, 0);
    EXPECT_EQ(TextOf(field), "bc") << "nothing before the caret";
}

TEST_F(EditTest, ASelectionIsReplacedByWhatIsTyped) {
    HWND field = MakeField(ES_AUTOHSCROLL);
    SetWindowText(field, "C:\\OLD");
    // The low word is the start and the high word the end. 0xFFFF reaches past the text and is cut
    // to its length, so EM_GETSEL reports 3 to 6.
    SendMessage(field, EM_SETSEL, 0, MAKELPARAM(3, 0xFFFF));
    EXPECT_EQ(SendMessage(field, EM_GETSEL, 0, 0), MAKELONG(3, 6));
    // The N replaces the selected OLD; E and W are then inserted behind it.
    Type(field, "NEW");
    EXPECT_EQ(TextOf(field), "C:\\NEW");
    SendMessage(field, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    // With a selection, Delete removes all of it, not one character.
    SendMessage(field, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(TextOf(field), "");
}

TEST_F(EditTest, TheLimitRefusesFurtherCharacters) {
    HWND field = MakeField(ES_AUTOHSCROLL);
    SendMessage(field, EM_LIMITTEXT, 3, 0);
    Type(field, "abcdef");
    EXPECT_EQ(TextOf(field), "abc");
}

TEST_F(EditTest, AutoScrollKeepsTheCaretVisibleAndReturnsHome) {
    HWND field = MakeField(ES_AUTOHSCROLL, 64);  // 60 pixels inside: ten characters of six
    Type(field, "0123456789ABCDEF");
    inspect::WindowInfo info = Info(field);
    EXPECT_EQ(info.selEnd, 16);
    // The caret stands at 16 and ten characters fit, so the first 6 are scrolled out.
    EXPECT_EQ(info.scroll, 6);
    SendMessage(field, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(Info(field).scroll, 0);
}

TEST_F(EditTest, WithoutAutoScrollTheFieldTakesOnlyWhatItShows) {
    HWND field = MakeField(0, 64);
    Type(field, "0123456789ABCDEF");
    // Ten characters of six pixels fill the 60 inside; the eleventh would not fit and is refused.
    EXPECT_EQ(TextOf(field), "0123456789");
}

TEST_F(EditTest, OemConversionKeepsWhatTheDosCharacterSetHasAndApproximatesTheRest) {
    HWND field = MakeField(ES_AUTOHSCROLL | ES_OEMCONVERT);
    Type(field, "\xE9\xC3\xE4\xBE");  // e acute, A tilde, a umlaut, three quarters
    // The expected text is split because the A would otherwise be read as another digit of \xE9.
    EXPECT_EQ(TextOf(field),
              "\xE9"
              "A\xE4?");
}

}  // namespace
