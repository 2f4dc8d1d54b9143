// Dialogs from templates: the modal loop, the keyboard of the dialog manager, the system-menu
// close, edit fields, what reaches the transcript.
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/resources.h"

using namespace win;

namespace {

constexpr int kAsk = 9001;    // a question with a field, two buttons and a label mnemonic
constexpr int kRadio = 9002;  // three auto radio buttons

// These outlive a single test, so SetUp resets them. Within one test they go on collecting over
// several runs of the dialog.
std::vector<int> g_commands;
int g_closes = 0;
bool g_handleClose = false;

// Notes each command in order, but only 401, 402 and IDCANCEL end the dialog; others, such as 602
// from a radio button, are just recorded. Returning TRUE for WM_INITDIALOG leaves the first focus
// to the dialog manager.
BOOL RecordingProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_COMMAND:
            g_commands.push_back(static_cast<int>(wParam));
            if (wParam == 401 || wParam == 402 || wParam == IDCANCEL) {
                EndDialog(dialog, static_cast<int>(wParam));
            }
            return TRUE;
        case WM_CLOSE:
            // The close is counted whether or not it is taken. FALSE hands it back, and it then
            // returns as an IDCANCEL command.
            ++g_closes;
            if (g_handleClose) {
                EndDialog(dialog, 406);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

DialogItemTemplate Item(const char* cls, int id, const char* text, DWORD style, int x, int y,
                        int cx, int cy) {
    DialogItemTemplate i;
    i.className = cls;
    i.id = id;
    i.text = text;
    i.style = style | WS_CHILD | WS_VISIBLE;
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    return i;
}

void RegisterTestTemplates() {
    DialogTemplate ask;
    ask.id = kAsk;
    ask.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    ask.caption = "Ask";
    ask.cx = 200;
    ask.cy = 100;
    // The order of the items is the order of the keyboard: Tab goes from field 501 to 401 and 402,
    // and the label's mnemonic leads to the item after it, the field.
    ask.items = {
        Item("STATIC", 503, "", SS_NOPREFIX, 4, 4, 190, 8),
        Item("STATIC", -1, "&Folder:", SS_LEFT, 4, 20, 30, 8),
        Item("EDIT", 501, "", ES_UPPERCASE | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 20, 40,
             12),
        Item("BUTTON", 401, "&Go", BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 60, 50, 14),
        Item("BUTTON", 402, "&Stop", BS_PUSHBUTTON | WS_TABSTOP, 60, 60, 50, 14),
    };
    RegisterDialogTemplate(ask);
    DialogTemplate radio;
    radio.id = kRadio;
    radio.style = WS_POPUP | WS_VISIBLE;
    radio.cx = 100;
    radio.cy = 50;
    // WS_GROUP on the first button opens the group; the other two lack it and so belong to the
    // same one, where a single check is kept.
    radio.items = {
        Item("BUTTON", 600, "&A", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 0, 30, 10),
        Item("BUTTON", 601, "&B", BS_AUTORADIOBUTTON, 0, 10, 30, 10),
        Item("BUTTON", 602, "&C", BS_AUTORADIOBUTTON, 0, 20, 30, 10),
    };
    // The check is part of the template, so button 600 is already on when the dialog opens.
    radio.items[0].check = 1;
    RegisterDialogTemplate(radio);
}

class DialogTest : public usertest::LayerTest {
  protected:
    void SetUp() override {
        LayerTest::SetUp();
        RegisterTestTemplates();
        g_commands.clear();
        g_closes = 0;
        g_handleClose = false;
    }

    // Runs the question dialog; each idle turn posts the next of the given steps.
    int RunAsk(std::vector<std::function<void(HWND)>> steps, HWND owner = 0) {
        // The idle function refers to this counter, so the place in the steps is kept from one
        // turn to the next and each step runs once. When the steps run out it returns false, and a
        // dialog still open then ends with -1.
        std::size_t next = 0;
        frontend->modalIdle = [&, steps](HWND dialog, int) {
            if (next >= steps.size()) {
                return false;
            }
            steps[next++](dialog);
            return true;
        };
        return DialogBox(1, kAsk, owner, RecordingProc);
    }

    // Keys are posted, not sent: they wait in the queue until the step returns and then pass
    // through the dialog manager in the order given.
    static void Key(HWND target, int vk) { PostMessage(target, WM_KEYDOWN, vk, 0); }
    static void Type(HWND field, const std::string& text) {
        for (char c : text) {
            PostMessage(field, WM_CHAR, static_cast<BYTE>(c), 0);
        }
    }
};

TEST_F(DialogTest, EnterPressesTheDefaultButtonAndTheTranscriptTellsTheEnd) {
    int result = RunAsk({[](HWND d) {
        Type(GetDlgItem(d, 501), "c:\\x");
        // Enter goes to the field, not to a button, so the 401 must come from the default button,
        // Go.
        Key(GetDlgItem(d, 501), VK_RETURN);
    }});
    EXPECT_EQ(result, 401);
    EXPECT_EQ(g_commands, (std::vector<int>{401}));
    auto dialogs = support::EventsOf(Events(), "dialog", kAsk);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["edit"], "C:\\X");
    EXPECT_EQ(dialogs[0]["text"], "");
    EXPECT_EQ(dialogs[0].Number("result"), 401);
    EXPECT_EQ(frontend->log, (std::vector<std::string>{"modal 9001", "closed 9001"}));
}

TEST_F(DialogTest, EscapeCancelsAndTabMovesTheFocusAndTheDefault) {
    // The template has no button with the id IDCANCEL; Escape makes the command by itself.
    EXPECT_EQ(RunAsk({[](HWND d) { Key(d, VK_ESCAPE); }}), IDCANCEL);
    // Tab from the field to Go, then to Stop: Enter now presses the focused button.
    HWND stop = 0;
    int result = RunAsk({[&](HWND d) {
        stop = GetDlgItem(d, 402);
        EXPECT_EQ(GetFocus(), GetDlgItem(d, 501)) << "the first tab stop has the focus";
        // The three keys are handled in turn after this step: the focus goes from 501 to 401, then
        // to 402, and Enter presses 402 although the template makes 401 the default.
        Key(GetFocus(), VK_TAB);
        Key(d, VK_TAB);
        Key(d, VK_RETURN);
    }});
    EXPECT_EQ(result, 402);
}

TEST_F(DialogTest, ShiftTabGoesBackwards) {
    int result = RunAsk({[](HWND d) {
                             // Shift has to stay down until the posted Tab is handled, which
                             // happens after this step returns. It is therefore released only in
                             // the next step, before Enter.
                             inspect::SetKeyState(VK_SHIFT, true);
                             Key(d, VK_TAB);  // from the field back to the last button, Stop
                             PostMessage(d, WM_KEYUP, VK_SHIFT, 0);
                         },
                         [](HWND d) {
                             inspect::SetKeyState(VK_SHIFT, false);
                             inspect::WindowInfo info;
                             inspect::Describe(GetDlgItem(d, 402), &info);
                             EXPECT_TRUE(info.focused);
                             EXPECT_TRUE(info.isDefault);
                             Key(d, VK_RETURN);
                         }});
    EXPECT_EQ(result, 402);
}

TEST_F(DialogTest, AltAndTheMnemonicPressesThatButton) {
    // The small s finds the mnemonic of &Stop, so case does not matter.
    EXPECT_EQ(RunAsk({[](HWND d) { PostMessage(d, WM_SYSCHAR, 's', 0); }}), 402);
    // A label's mnemonic moves into the field after it; letters typed there are text.
    int result = RunAsk({[](HWND d) {
        PostMessage(d, WM_SYSCHAR, 'F', 0);
        // The letters g and s are also the mnemonics of Go and Stop, but without Alt they are
        // plain text for the field and press nothing.
        Type(GetDlgItem(d, 501), "gs");
        Key(d, VK_RETURN);
    }});
    EXPECT_EQ(result, 401);
    EXPECT_EQ(support::EventsOf(Events(), "dialog").back()["edit"], "GS");
}

TEST_F(DialogTest, SystemMenuCloseBecomesCancelUnlessTheProcedureTakesIt) {
    EXPECT_EQ(RunAsk({[](HWND d) { PostMessage(d, WM_SYSCOMMAND, SC_CLOSE, 0); }}), IDCANCEL);
    EXPECT_EQ(g_closes, 1);
    g_handleClose = true;
    // Now the procedure ends the dialog with 406 itself, so no cancel command follows. The single
    // IDCANCEL checked below is left from the first run, as the list is not cleared between them.
    EXPECT_EQ(RunAsk({[](HWND d) { PostMessage(d, WM_SYSCOMMAND, SC_CLOSE, 0); }}), 406);
    EXPECT_EQ(g_commands, (std::vector<int>{IDCANCEL}));
}

TEST_F(DialogTest, TheOwnerIsDisabledWhileTheDialogRuns) {
    HWND owner =
        CreateWindow("BUTTON", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 5, 5, 0, 0, 1, nullptr);
    bool disabledMeanwhile = false;
    RunAsk({[&](HWND d) {
               // The state has to be read while the dialog runs, since the owner is enabled again
               // by the time RunAsk returns.
               disabledMeanwhile = !IsWindowEnabled(owner);
               EXPECT_EQ(GetParent(d), owner);
               Key(d, VK_ESCAPE);
           }},
           owner);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogTest, NobodyToAnswerEndsTheDialogWithMinusOne) {
    // With no steps the first idle turn already returns false.
    EXPECT_EQ(RunAsk({}), -1);
    EXPECT_EQ(DialogBox(1, 4242, 0, RecordingProc), -1) << "no such template";
    EXPECT_EQ(support::EventsOf(Events(), "dialog", kAsk).at(0).Number("result"), -1);
}

TEST_F(DialogTest, TextsTheProgramSetsReachTheTranscriptButTypingDoesNot) {
    // This dialog has no modal loop, so the test takes the messages from the queue itself.
    // IsDialogMessage gives them the keyboard handling that DialogBox would.
    HWND dialog = CreateDialog(1, kAsk, 0, RecordingProc);
    ASSERT_NE(dialog, 0);
    SetDlgItemText(dialog, 503, "C:\\HALVANA\\A.EXE");
    PostMessage(GetDlgItem(dialog, 501), WM_CHAR, 'q', 0);
    MSG msg;
    // PeekMessage returns false on an empty queue, so the loop ends instead of waiting.
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        IsDialogMessage(dialog, &msg);
    }
    char typed[8];
    GetDlgItemText(dialog, 501, typed, sizeof typed);
    EXPECT_STREQ(typed, "Q");
    DestroyWindow(dialog);
    auto events = Events();
    // Open, text and close make three events; the typed letter changed the field but must not add
    // a fourth.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].Kind(), "open");
    EXPECT_EQ(events[1].Kind(), "text");
    EXPECT_EQ(events[1].Number("control"), 503);
    EXPECT_EQ(events[1]["text"], "C:\\HALVANA\\A.EXE");
    EXPECT_EQ(events[2].Kind(), "close");
    EXPECT_EQ(GetDialogTemplateId(dialog), 0) << "gone";
}

TEST_F(DialogTest, AutoRadioButtonsKeepOneCheckInTheirGroup) {
    HWND dialog = CreateDialog(1, kRadio, 0, RecordingProc);
    ASSERT_NE(dialog, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 600), 1u) << "the template's check";
    // The mnemonic acts as a click: 602 gets the check, 600 loses it, and only 602 sends a
    // command.
    PostMessage(dialog, WM_SYSCHAR, 'c', 0);
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        IsDialogMessage(dialog, &msg);
    }
    EXPECT_EQ(IsDlgButtonChecked(dialog, 600), 0u);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 602), 1u);
    EXPECT_EQ(g_commands, (std::vector<int>{602}));
    // Checks 601 and clears the rest of the range from 600 to 602.
    CheckRadioButton(dialog, 600, 602, 601);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 601), 1u);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 602), 0u);
}

TEST_F(DialogTest, TemplateUnitsBecomePixelsThroughTheBaseUnits) {
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height, so the 50 units of height give 50 * 16 / 8 = 100 pixels.
    inspect::SetDialogBaseUnits(8, 16);
    HWND dialog = CreateDialog(1, kRadio, 0, RecordingProc);
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 200);  // 100 units * 8 / 4
    EXPECT_EQ(client.bottom, 100);
    RECT r;
    GetWindowRect(GetDlgItem(dialog, 601), &r);
    // GetWindowRect answers in screen coordinates, so the top of the dialog's client area is
    // subtracted to get the button's place inside it.
    inspect::WindowInfo info;
    inspect::Describe(dialog, &info);
    EXPECT_EQ(r.top - info.client.top, 20);  // y 10 units * 16 / 8
    // The base units are shared by all dialogs and outlast this test, so they are set back.
    inspect::SetDialogBaseUnits(6, 13);
}

}  // namespace
