// Windows and classes: creation with WM_CREATE, destruction of the tree, extra window bytes,
// FindWindow (the machine's other programs included), atoms.
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/kernel.h"
#include "platform/machine.h"

using namespace win;

namespace {

// Creates, queries and destroys windows of one class whose procedure adds a line to a shared list
// at WM_CREATE and WM_DESTROY, so the list shows the order in which a tree of children and owned
// windows is taken down. The fixture empties the list and registers the class before each of its
// tests; tests that look at destruction alone empty it again once their windows are made. The atom
// test runs without the fixture and resets the window layer itself.
std::vector<std::string> g_events;

LRESULT Tracker(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        // lParam holds a 32-bit far pointer, not a host address, so it must be resolved before
        // use. A null result is logged as "?".
        auto* cs = static_cast<CREATESTRUCT*>(FarPointerTarget(static_cast<DWORD>(lParam)));
        g_events.push_back("create " + std::string(cs != nullptr ? cs->lpszName : "?"));
        // -1 from WM_CREATE makes CreateWindow return 0. The line was added before this check, so
        // a refused window is still in the list.
        if (cs != nullptr && std::string(cs->lpszName) == "refuse") {
            return -1;
        }
        return 0;
    }
    if (msg == WM_DESTROY) {
        char text[32];
        // The title must still be readable during WM_DESTROY, as the destruction tests identify
        // windows by it.
        GetWindowText(hwnd, text, sizeof text);
        g_events.push_back(std::string("destroy ") + text);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class WindowTest : public usertest::LayerTest {
  protected:
    void SetUp() override {
        LayerTest::SetUp();
        g_events.clear();
        WNDCLASS wc;
        wc.lpfnWndProc = Tracker;
        wc.lpszClassName = "Tracker";
        // Valid offsets are 0 to 7: the last long fits at 4 and the last word at 6.
        wc.cbWndExtra = 8;
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    // The geometry test relies on the fixed position 1, 2 and size 30 by 40. The id goes in
    // through the menu argument, which for a child window is its control id.
    HWND Make(const char* title, DWORD style = WS_POPUP, HWND parent = 0, int id = 0) {
        return CreateWindow("Tracker", title, style, 1, 2, 30, 40, parent, static_cast<HMENU>(id),
                            1, nullptr);
    }
};

TEST_F(WindowTest, ClassNamesAreUniqueWithoutCase) {
    WNDCLASS wc;
    wc.lpfnWndProc = Tracker;
    wc.lpszClassName = "TRACKER";
    // SetUp already registered "Tracker", so the upper-case spelling counts as a duplicate and
    // yields 0.
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_EQ(CreateWindow("NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 1, nullptr), 0);
    HWND w = Make("x");
    EXPECT_FALSE(UnregisterClass("tracker", 1)) << "a class with a window stays";
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClass("tracker", 1));
}

TEST_F(WindowTest, CreateHandsOverTheCreateStructAndMinusOneRefuses) {
    HWND ok = Make("fine");
    EXPECT_NE(ok, 0);
    EXPECT_EQ(Make("refuse"), 0);
    // The refused window leaves no "destroy" line: its creation was logged and nothing after it.
    EXPECT_EQ(g_events, (std::vector<std::string>{"create fine", "create refuse"}));
}

TEST_F(WindowTest, DestroyReachesChildrenAndOwnedWindows) {
    HWND top = Make("top");
    HWND child = Make("child", WS_CHILD, top, 5);
    HWND grandchild = Make("grandchild", WS_CHILD, child, 6);
    HWND owned = Make("owned", WS_POPUP, child);  // owned by child's top-level window
    EXPECT_EQ(GetParent(child), top);
    // A popup cannot be owned by a child, so the owner is child's top-level window, and GetParent
    // reports that owner.
    EXPECT_EQ(GetParent(owned), top);
    EXPECT_EQ(GetDlgItem(top, 5), child);
    g_events.clear();
    EXPECT_TRUE(DestroyWindow(top));
    for (HWND h : {top, child, grandchild, owned}) {
        EXPECT_FALSE(IsWindow(h));
    }
    // Owned windows go first, while their owner still exists; then the window itself, then its
    // children from the parent downwards.
    EXPECT_EQ(g_events, (std::vector<std::string>{"destroy owned", "destroy top", "destroy child",
                                                  "destroy grandchild"}));
    EXPECT_FALSE(DestroyWindow(top));
}

TEST_F(WindowTest, ADialogItemIsTheFirstMadeChildWithTheIdAndGoesWithIt) {
    HWND top = Make("top");
    HWND other = Make("other");
    // Three decoys carry the value 7: a child of another window, a grandchild and an owned popup.
    // None is a direct child of top, so the lookup must give 0.
    Make("elsewhere", WS_CHILD, other, 7);
    HWND holder = Make("holder", WS_CHILD, top, 3);
    Make("grandchild", WS_CHILD, holder, 7);
    Make("owned", WS_POPUP, top, 7);
    EXPECT_EQ(GetDlgItem(top, 7), 0) << "only the window's own children are its items";
    HWND first = Make("first", WS_CHILD, top, 7);
    HWND second = Make("second", WS_CHILD, top, 7);
    EXPECT_EQ(GetDlgItem(top, 7), first);
    char text[16];
    GetWindowText(first, text, sizeof text);  // the window just found
    EXPECT_STREQ(text, "first");
    DestroyWindow(first);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(GetWindowText(first, text, sizeof text), 0);
    // With the first child gone, the lookup moves on to the next one made with the same id.
    EXPECT_EQ(GetDlgItem(top, 7), second);
}

TEST_F(WindowTest, ExtraBytesHoldWordsAndLongsWithinTheClassSize) {
    HWND w = Make("x", WS_POPUP, 0);
    // Extra bytes read as zero until they are set.
    EXPECT_EQ(GetWindowLong(w, 0), 0);
    SetWindowLong(w, 4, 0x12345678);
    SetWindowWord(w, 0, 0xBEEF);
    EXPECT_EQ(GetWindowLong(w, 4), 0x12345678);
    EXPECT_EQ(GetWindowWord(w, 0), 0xBEEF);
    // The long at 4 is stored as 78 56 34 12, so bytes 6 and 7 hold 34 12, which read as 0x1234.
    EXPECT_EQ(GetWindowWord(w, 6), 0x1234) << "little-endian, as in memory";
    // A long at 6 would need bytes 6 to 9, and a word at 7 would need byte 8. Such reads and
    // writes give 0.
    EXPECT_EQ(SetWindowLong(w, 6, 1), 0) << "beyond the 8 bytes";
    EXPECT_EQ(GetWindowLong(w, 6), 0);
    EXPECT_EQ(GetWindowWord(w, 7), 0);
    HWND c = Make("c", WS_CHILD, w, 42);
    EXPECT_EQ(GetWindowWord(c, GWW_ID), 42);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLong(c, GWL_STYLE)) & WS_CHILD, WS_CHILD);
}

TEST_F(WindowTest, VisibilityEnablingAndGeometry) {
    HWND top = Make("top");
    HWND child = Make("child", WS_CHILD | WS_VISIBLE, top, 1);
    EXPECT_FALSE(IsWindowVisible(child)) << "its parent is hidden";
    // ShowWindow returns whether the window was visible before, hence FALSE here and TRUE for the
    // next call.
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowWindow(top, SW_SHOWMINIMIZED));
    EXPECT_TRUE(IsIconic(top));
    ShowWindow(top, SW_RESTORE);
    EXPECT_FALSE(IsIconic(top));
    // EnableWindow returns whether the window was disabled before, not whether the call succeeded.
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(EnableWindow(child, TRUE)) << "it was disabled";
    RECT r;
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 2);  // the top's x 1 plus the child's x 1
    EXPECT_EQ(r.right - r.left, 30);
    MoveWindow(child, 5, 6, 7, 8, TRUE);
    // Client coordinates start at 0, 0, so right and bottom are simply the new width 7 and height
    // 8.
    GetClientRect(child, &r);
    EXPECT_EQ(r.right, 7);
    EXPECT_EQ(r.bottom, 8);
}

TEST_F(WindowTest, FindWindowLooksAtTopLevelWindowsByClassOrTitle) {
    HWND top = Make("Main Title");
    Make("Child Title", WS_CHILD, top, 1);
    EXPECT_EQ(FindWindow("tracker", nullptr), top);
    EXPECT_EQ(FindWindow(nullptr, "main title"), top);
    // A null argument matches anything, but when both are given both must match; here the class
    // does and the title does not.
    EXPECT_EQ(FindWindow("Tracker", "Other"), 0);
    EXPECT_EQ(FindWindow(nullptr, "Child Title"), 0) << "children are not found";
}

TEST_F(WindowTest, FindWindowFindsTheMachinesRunningPrograms) {
    MachineSpec machine;
    machine.windowClasses = {"NUV Frame"};
    InstallMachine(machine);
    // No window of this class is made in the test; the machine's list alone makes it findable,
    // again without regard to case.
    EXPECT_NE(FindWindow("nuv frame", nullptr), 0);
    EXPECT_EQ(FindWindow("NUV Frame25", nullptr), 0);
    machine.windowClasses.clear();
    InstallMachine(machine);
    EXPECT_EQ(FindWindow("NUV Frame", nullptr), 0) << "gone with the machine that ran it";
}

TEST_F(WindowTest, TextsAreCopiedAndCutToTheBuffer) {
    HWND w = Make("abcdef");
    char buffer[4];
    // Four bytes hold three characters and the terminator, and the returned count leaves the
    // terminator out.
    EXPECT_EQ(GetWindowText(w, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "abc");
    SetWindowText(w, "");
    EXPECT_EQ(GetWindowText(w, buffer, sizeof buffer), 0);
    EXPECT_EQ(SendMessage(w, WM_GETTEXTLENGTH, 0, 0), 0);
}

TEST(Atoms, AreCountedAndComparedWithoutCase) {
    inspect::ResetWindowLayer();
    ATOM a = GlobalAddAtom("PROGMAN");
    ASSERT_GE(a, 0xC000);
    // Adding the same name again returns the same atom and raises its count to 2, so it takes two
    // deletes to remove it.
    EXPECT_EQ(GlobalAddAtom("progman"), a);
    char name[16];
    EXPECT_EQ(GlobalGetAtomName(a, name, sizeof name), 7u);
    EXPECT_STREQ(name, "PROGMAN") << "the first spelling stays";
    // GlobalDeleteAtom returns 0 on success and the atom itself on failure.
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalGetAtomName(a, name, sizeof name), 7u) << "one reference left";
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalGetAtomName(a, name, sizeof name), 0u);
    EXPECT_EQ(GlobalDeleteAtom(a), a) << "no longer there";
    EXPECT_NE(GlobalAddAtom("Other"), 0);
    // A "#" with a decimal number stands for that number itself, below the 0xC000 where named
    // atoms begin; its name is formed back as "#123".
    EXPECT_EQ(GlobalAddAtom("#123"), 123) << "integer atom";
    EXPECT_EQ(GlobalGetAtomName(123, name, sizeof name), 4u);
    EXPECT_STREQ(name, "#123");
    EXPECT_EQ(GlobalAddAtom(""), 0);
}

}  // namespace

namespace {

// a owns b and d, and b owns c. Each window's owned ones go before it, in creation order, so b is
// entered first and c goes ahead of it, then d, and a last.
TEST_F(WindowTest, AChainOfOwnedWindowsGoesWithItsFirstOwner) {
    HWND a = Make("a");
    HWND b = Make("b", WS_POPUP, a);
    HWND c = Make("c", WS_POPUP, b);
    HWND d = Make("d", WS_POPUP, a);
    g_events.clear();
    DestroyWindow(a);
    for (HWND h : {a, b, c, d}) {
        EXPECT_FALSE(IsWindow(h));
    }
    EXPECT_EQ(g_events,
              (std::vector<std::string>{"destroy c", "destroy b", "destroy d", "destroy a"}));
}

}  // namespace
