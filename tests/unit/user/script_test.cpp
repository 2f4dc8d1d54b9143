// The script front end: the answers file checked whole against the templates, file order per
// dialog and box kind, the unattended defaults and the leave buttons once the answers are used
// up, "@n" presses of modeless dialogs, typing into the field, the system-menu close, and
// presses only of what a person could press.
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/frontends/script.h"
#include "platform/kernel.h"
#include "platform/resources.h"

using namespace win;
using win::script::AnswerKind;
using namespace std::string_literals;

namespace {

// Builds a visible child control of a fixed 40 by 12 size. Callers choose x alone, so the controls
// of a dialog stand in one row.
DialogItemTemplate Control(const char* cls, int id, DWORD style, int x) {
    DialogItemTemplate i;
    i.className = cls;
    i.id = id;
    i.style = style | WS_CHILD | WS_VISIBLE;
    i.x = x;
    i.cx = 40;
    i.cy = 12;
    return i;
}

// Builds a captioned dialog with a system menu, which is what makes a "close" answer valid for it.
// The optional edit field is control 501.
DialogTemplate Question(int id, std::vector<int> buttons, bool field) {
    DialogTemplate t;
    t.id = id;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.cx = 240;
    t.cy = 60;
    if (field) {
        // ES_UPPERCASE is what lets a later test tell typed text from text that was merely set.
        t.items.push_back(Control("EDIT", 501, ES_UPPERCASE | ES_AUTOHSCROLL | WS_TABSTOP, 0));
    }
    int x = 50;
    // The first button, at x 50, becomes the default one. Three buttons land at 50, 95 and 140,
    // and the last ends at 180, inside the width of 240.
    for (int button : buttons) {
        t.items.push_back(Control("BUTTON", button,
                                  (x == 50 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, x));
        x += 45;
    }
    return t;
}

// A window with one button and no WS_SYSMENU, so the parser refuses "close" for it.
DialogTemplate Progress(int id, int button) {
    DialogTemplate p;
    p.id = id;
    p.style = WS_POPUP | WS_VISIBLE;
    p.cx = 100;
    p.cy = 40;
    p.items = {Control("BUTTON", button, BS_DEFPUSHBUTTON, 0)};
    return p;
}

// The dialogs these tests answer: the setup's ids with their buttons, and a progress window.
void RegisterTestTemplates() {
    RegisterDialogTemplate(Question(201, {401, 402, 403}, false));
    RegisterDialogTemplate(Question(205, {407, 403}, false));
    RegisterDialogTemplate(Question(208, {408, 409, 406}, true));
    RegisterDialogTemplate(Question(215, {408, 406}, true));
    RegisterDialogTemplate(Progress(220, 406));
    // The one button has id 0, which the parser does not count as a button. An answer for dialog
    // 200 is therefore refused with "it has no button".
    RegisterDialogTemplate(Progress(200, 0));
}

// Parsing needs the registered templates but no windows, so this fixture leaves the window layer
// and the front end alone.
class ScriptAnswers : public ::testing::Test {
  protected:
    void SetUp() override { RegisterTestTemplates(); }
};

TEST_F(ScriptAnswers, EveryFormOfLineIsRead) {
    script::Answers a = script::ParseAnswers(
        "# a comment line\n"
        "201 401\n"
        "208 408 D:\\CLIENT 2   # trailing comment\r\n"
        "220 406 @3\n"
        "215 close\n"
        "retry cancel\n"
        "ASK Yes\n"
        "error ok\n"
        "\n"
        "208 408 D:\\A#B\n"
        "215 close C:\\TYPED\n");
    // The asserts stop the test before it indexes into a list that a fault would have left empty.
    ASSERT_FALSE(a.fault.has_value()) << a.fault->what;
    ASSERT_EQ(a.answers.size(), 9u);
    EXPECT_EQ(a.answers[0].id, 201);
    EXPECT_EQ(a.answers[0].result, 401);
    EXPECT_EQ(a.answers[0].line, 2);
    EXPECT_FALSE(a.answers[0].edit.has_value());
    // The space inside the path stays, while the blanks before the comment, the comment itself and
    // the carriage return go.
    EXPECT_EQ(a.answers[1].edit, "D:\\CLIENT 2");
    EXPECT_EQ(a.answers[2].at, 3);
    EXPECT_FALSE(a.answers[2].edit.has_value());
    EXPECT_TRUE(a.answers[3].close);
    // A close carries the result the dialog is left with, 406 for dialog 215, although no button
    // id stands in the line.
    EXPECT_EQ(a.answers[3].result, 406);
    EXPECT_EQ(a.answers[4].kind, AnswerKind::Retry);
    EXPECT_EQ(a.answers[4].result, IDCANCEL);
    EXPECT_EQ(a.answers[5].kind, AnswerKind::Ask);
    EXPECT_EQ(a.answers[5].result, IDYES);
    EXPECT_EQ(a.answers[6].kind, AnswerKind::Error);
    EXPECT_EQ(a.answers[7].edit, "D:\\A#B") << "a # inside a word is text";
    EXPECT_EQ(a.answers[7].line, 10);
    EXPECT_TRUE(a.answers[8].close);
    EXPECT_EQ(a.answers[8].edit, "C:\\TYPED");
}

// One refused file, the line the fault must name and a piece of the message. Matching a piece lets
// several cases share a short text.
struct BadFile {
    std::string text;
    int line;
    const char* says;
};

TEST_F(ScriptAnswers, TheFirstFaultRefusesTheWholeFileWithItsLine) {
    // Faults quote the text with backslashes and control bytes as \x and two hex digits, so C:\X
    // appears as C:\x5CX. The literal with \x01 is split before B because B is a hex digit and
    // would join the escape. The last case needs the s suffix, since a plain literal would end at
    // its zero byte.
    const BadFile cases[] = {
        {"201 4O1\n", 1, "expected a button id or close, not \"4O1\""},
        {"201 401\nfoo bar\n", 2, "expected a dialog id, or retry, ask or error, not \"foo\""},
        {"ask maybe\n", 1, "the answer to an ask box is yes or no, not \"maybe\""},
        {"retry\n", 1, "is retry or cancel"},
        {"error cancel\n", 1, "is ok"},
        {"ask yes please\n", 1, "unexpected text after the answer"},
        {"# fine\n\n999 401\n", 3, "there is no dialog 999"},
        {"200 406 @2\n", 1, "dialog 200 has no button 406 (it has no button)"},
        {"201 406\n", 1, "dialog 201 has no button 406 (its buttons are 401, 402, 403)"},
        {"201\n", 1, "dialog 201 needs a button id or close"},
        {"220 close\n", 1, "dialog 220 has no system menu"},
        {"201 401 C:\\X\n", 1, "dialog 201 has no edit field for the text \"C:\\x5CX\""},
        {"220 406 @x\n", 1, "has no edit field"},
        {"208 408 C:\\A\tB\n", 1, "holds a control character"},
        {"208 408 C:\\A\x01"
         "B\n",
         1, "holds a control character"},
        {"0 401\n", 1, "expected a dialog id"},
        {"201 99999\n", 1, "expected a button id"},
        {"201 401\n201 402\n\x00\x01 401\n"s, 3,
         "expected a dialog id, or retry, ask or error, not \"\\x00\\x01\""},
    };
    for (const BadFile& c : cases) {
        script::Answers a = script::ParseAnswers(c.text);
        ASSERT_TRUE(a.fault.has_value()) << c.text;
        EXPECT_EQ(a.fault->line, c.line) << c.text;
        EXPECT_NE(a.fault->what.find(c.says), std::string::npos)
            << c.text << " -> " << a.fault->what;
        EXPECT_TRUE(a.answers.empty()) << "nothing of a refused file is played: " << c.text;
        // A fault is shown as one line of output, so a line break from the file must not get into
        // it.
        EXPECT_EQ(a.fault->what.find('\n'), std::string::npos) << "one line";
    }
}

// The two results differ for 201 alone: 401 when the file never mentions it, 403 once its answers
// are used up. The rows with 0 have no button to press by default.
TEST(ScriptDefaults, TheUnattendedDefaultsAndTheLeaveButtons) {
    struct Row {
        int id, unanswered, leave;
    };
    const Row table[] = {{201, 401, 403}, {205, 403, 403}, {208, 406, 406}, {215, 406, 406},
                         {212, 408, 408}, {213, 408, 408}, {221, 408, 408}, {222, 408, 408},
                         {218, 406, 406}, {219, 403, 403}, {223, 406, 406}, {200, 0, 0},
                         {202, 0, 0},     {210, 0, 0},     {220, 0, 0}};
    for (const Row& row : table) {
        EXPECT_EQ(script::DefaultResult(row.id), row.unanswered) << row.id;
        EXPECT_EQ(script::LeaveResult(row.id), row.leave) << row.id;
    }
}

// The wParam of each WM_COMMAND in order of arrival. Proc fills it and ScriptRun clears it, so a
// test can tell a pressed button from a dialog that ended some other way.
std::vector<int> g_commands;
int g_limit = 0;  // set: the edit field takes at most this many characters

// The dialog procedure shared by the modal and modeless tests. Dialog 220 is modeless here and
// must not be ended with EndDialog, so its presses are recorded and the window stays until the
// test destroys it.
BOOL Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND) {
        g_commands.push_back(static_cast<int>(wParam));
        // Ids below 400 are recorded but do not end a dialog.
        if (GetDialogTemplateId(dialog) != 220 && wParam >= 400) {
            EndDialog(dialog, static_cast<int>(wParam));
        }
        return TRUE;
    }
    // Ends the dialog without adding to g_commands, which is how the close test shows that no
    // button was pressed.
    if (msg == WM_CLOSE && GetDialogTemplateId(dialog) != 220) {
        EndDialog(dialog, 406);
        return TRUE;
    }
    return msg == WM_INITDIALOG;
}

// Runs real dialogs and boxes against the script front end. A test calls Use with the answers
// first, then opens dialogs through Ask, CreateDialog or MessageBox, and reads the outcome from
// the result, g_commands, stderr or the transcript.
class ScriptRun : public usertest::LayerTest {
  protected:
    void SetUp() override {
        // This installs the stub front end, which Use then replaces. From there on the inherited
        // frontend pointer must not be used.
        LayerTest::SetUp();
        RegisterTestTemplates();
        g_commands.clear();
        g_limit = 0;
        // The hook is static and outlives a test, so a button disabled by one test would stay
        // disabled in the next without this.
        g_prepare = [](HWND) {};
    }
    void Use(const std::string& answers) {
        script::Answers parsed = script::ParseAnswers(answers);
        ASSERT_FALSE(parsed.fault.has_value()) << parsed.fault->what;
        InstallFrontend(script::MakeScriptFrontend(std::move(parsed), "SETUP_ANSWERS test.txt"));
    }
    // Opens a modal dialog and returns the result it ended with. The procedure is a lambda without
    // captures, so the prefill, the limit and the preparing hook reach it through static
    // variables.
    int Ask(int id, const char* prefill = "") {
        g_prefill = prefill;
        return DialogBox(1, id, 0, [](HWND d, UINT m, WPARAM w, LPARAM l) -> BOOL {
            if (m == WM_INITDIALOG) {
                // The dialog is set up before Proc sees WM_INITDIALOG: text first, then the limit,
                // then the test's hook. The front end's answer thus meets a finished dialog.
                SetDlgItemText(d, 501, g_prefill);
                if (g_limit > 0) {
                    SendDlgItemMessage(d, 501, EM_LIMITTEXT, static_cast<WPARAM>(g_limit), 0);
                }
                g_prepare(d);
            }
            return Proc(d, m, w, l);
        });
    }
    static inline const char* g_prefill = "";
    static inline void (*g_prepare)(HWND) = [](HWND) {};
};

// The two answers for 201 are taken in turn although one for 208 stands between them, so each id
// has its own place in the file.
TEST_F(ScriptRun, AnswersForOneIdAreUsedInFileOrderThenTheLeaveButton) {
    Use("201 402\n208 406\n201 401\n");
    EXPECT_EQ(Ask(201), 402);
    EXPECT_EQ(Ask(201), 401);
    EXPECT_EQ(Ask(201), 403) << "answered, used up: the leave button, not the default 401";
    EXPECT_EQ(Ask(201), 403);
    EXPECT_EQ(Ask(208), 406);
    EXPECT_EQ(Ask(208), 406) << "208 leaves with Cancel";
    EXPECT_EQ(Ask(205), 403) << "never answered: the unattended default";
    EXPECT_EQ(Ask(215), 406);
}

// The default of 201 applies on the first call because no line names it. The one answer for 208 is
// used by the first call, and the second leaves with 406.
TEST_F(ScriptRun, AnIdTheFileNeverAnsweredTakesItsDefault) {
    Use("208 408 C:\\X\n");
    EXPECT_EQ(Ask(201), 401) << "201 was never answered: Update";
    EXPECT_EQ(Ask(208), 408);
    EXPECT_EQ(Ask(208), 406) << "a refused directory is not turned into an install elsewhere";
}

TEST_F(ScriptRun, AnEditTextIsTypedIntoTheClearedFieldSoUpperCasingApplies) {
    // The text is given in lower case and the prefill is longer than nothing typed over it would
    // hide, so the result shows both the clearing and the upper-casing done by the field.
    Use("208 408 d:\\new place\n208 409\n");
    EXPECT_EQ(Ask(208, "C:\\OLD\\LONGER"), 408);
    EXPECT_EQ(Ask(208, "C:\\KEPT"), 409);
    auto dialogs = support::EventsOf(Events(), "dialog", 208);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0]["edit"], "D:\\NEW PLACE");
    EXPECT_EQ(dialogs[1]["edit"], "C:\\KEPT") << "no text: the field is left alone";
}

// The path has 11 characters and the field takes 5, so pressing 408 would accept "C:\LO". The
// front end compares what the field took with what it typed and presses 406 instead.
TEST_F(ScriptRun, AFieldThatTakesLessThanTheTextIsLeftInsteadOfPressed) {
    Use("208 408 C:\\LONGNAME\n");
    g_limit = 5;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Ask(208), 406) << "a cut path would name another place";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "setup: SETUP_ANSWERS test.txt line 1: the edit field of dialog 208 took 5 of the "
              "11 characters; dialog 208 is left with 406\n");
    EXPECT_EQ(g_commands, (std::vector<int>{406}));
}

TEST_F(ScriptRun, ADisabledOrHiddenButtonIsNotPressedAndTheDialogIsLeft) {
    Use("205 407\n201 402\n");
    // The hook runs for both dialogs, but 407 exists only in 205 and 402 only in 201, so each
    // dialog loses one button.
    g_prepare = [](HWND d) {
        EnableWindow(GetDlgItem(d, 407), FALSE);
        ShowWindow(GetDlgItem(d, 402), SW_HIDE);
    };
    // Each capture must be paired with the call that fetches it, and it starts after Use so that
    // the text holds just what the dialogs report.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Ask(205), 403);
    EXPECT_EQ(Ask(201), 403);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "setup: SETUP_ANSWERS test.txt line 1: button 407 of dialog 205 cannot be pressed "
              "now; dialog 205 is left with 403\n"
              "setup: SETUP_ANSWERS test.txt line 2: button 402 of dialog 201 cannot be pressed "
              "now; dialog 201 is left with 403\n");
    EXPECT_EQ(g_commands, (std::vector<int>{403, 403})) << "407 and 402 were never pressed";
}

// With no answers, 201 falls to its default 401. When that is disabled the front end does not try
// 403, which would be a different decision, and DialogBox returns -1.
TEST_F(ScriptRun, ADialogWhoseWayOutCannotBePressedIsGivenUp) {
    Use("");
    g_prepare = [](HWND d) { EnableWindow(GetDlgItem(d, 401), FALSE); };
    EXPECT_EQ(Ask(201), -1) << "the default Update is disabled: nobody can answer";
    EXPECT_TRUE(g_commands.empty());
}

// Proc turns WM_CLOSE into 406, the same number as the Cancel button, so the result alone could
// not tell the two apart. The empty command list does.
TEST_F(ScriptRun, CloseIsTheSystemMenuClose) {
    Use("208 close\n");
    EXPECT_EQ(Ask(208), 406);
    EXPECT_TRUE(g_commands.empty()) << "no button was pressed";
}

// The button set decides the kind: MB_RETRYCANCEL is retry, MB_YESNO is ask and MB_OK is error.
// The one retry answer and the one ask answer are used up by the first box of each kind, and the
// second gets cancel or no.
TEST_F(ScriptRun, BoxesTakeTheirKindsAnswersThenTheirDefaults) {
    Use("retry retry\nask yes\n");
    EXPECT_EQ(MessageBox(0, "r", "Setup", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(MessageBox(0, "r", "Setup", MB_RETRYCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox(0, "a", "Setup", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBox(0, "a", "Setup", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox(0, "e", "Setup", MB_OK), IDOK);
    auto boxes = support::EventsOf(Events(), "box");
    // There is one event for each of the five boxes, in call order, so index 3 is the second ask
    // box.
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[0]["kind"], "retry");
    EXPECT_EQ(boxes[0]["result"], "retry");
    EXPECT_EQ(boxes[3]["kind"], "ask");
    EXPECT_EQ(boxes[3]["result"], "no");
    EXPECT_EQ(boxes[4]["kind"], "error");
    EXPECT_EQ(boxes[4]["result"], "ok");
}

// Runs the message loop for a number of idle turns. The inner loop ends when the queue is empty,
// after the front end has had its turn, so the outer counter matches the "@n" of an answer. If
// pressedAt is given, it receives the first turn after which a command was seen.
void Pump(HWND dialog, int turns, std::vector<int>* pressedAt) {
    MSG msg;
    for (int turn = 1; turn <= turns; ++turn) {
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            // Keyboard and other dialog messages are handled by IsDialogMessage. What it declines
            // must be dispatched here or it would be lost.
            if (!IsDialogMessage(dialog, &msg)) {
                DispatchMessage(&msg);
            }
        }
        if (pressedAt != nullptr && !g_commands.empty() && pressedAt->empty()) {
            pressedAt->push_back(turn);
        }
    }
}

TEST_F(ScriptRun, AModelessDialogIsPressedDuringTheNthIdleTurnAfterItOpened) {
    Use("220 406 @3\n");
    HWND dialog = CreateDialog(1, 220, 0, Proc);
    ASSERT_NE(dialog, 0);
    std::vector<int> pressedAt;
    // Five turns are pumped although the press is due at the third, so a press that came again
    // later would show up in g_commands.
    Pump(dialog, 5, &pressedAt);
    EXPECT_EQ(pressedAt, (std::vector<int>{3}));
    EXPECT_EQ(g_commands, (std::vector<int>{406})) << "pressed once";
    DestroyWindow(dialog);
}

TEST_F(ScriptRun, AModelessButtonThatIsDisabledAtItsTurnIsNotPressed) {
    Use("220 406 @2\n");
    HWND dialog = CreateDialog(1, 220, 0, Proc);
    ASSERT_NE(dialog, 0);
    EnableWindow(GetDlgItem(dialog, 406), FALSE);
    testing::internal::CaptureStderr();
    // Turns 3 and 4 follow the failed one at 2. A single line on stderr shows that the press is
    // not tried again.
    Pump(dialog, 4, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_commands.empty());
    EXPECT_EQ(err,
              "setup: SETUP_ANSWERS test.txt line 1: button 406 of dialog 220 cannot be pressed "
              "now; nothing is pressed\n");
    DestroyWindow(dialog);
}

// A modal dialog without an answer has to be ended somehow, but a modeless one can simply stay
// open, so five idle turns pass without a press.
TEST_F(ScriptRun, ModelessDialogsGetNoDefault) {
    Use("");
    HWND dialog = CreateDialog(1, 220, 0, Proc);
    Pump(dialog, 5, nullptr);
    EXPECT_TRUE(g_commands.empty());
    DestroyWindow(dialog);
}

TEST_F(ScriptAnswers, ArbitraryBytesGiveAFaultOrAnswersOfTheFormsOnly) {
    // The fixed seed makes each run produce the same 500 files, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The middle bits are used because the low bits of such a generator repeat after very few
        // steps.
        return static_cast<char>((seed >> 16) & 0xFF);
    };
    const std::string alphabet = "0123456789 @#\nclose retry ask yes no ok\t\r\xE9";
    int refused = 0;
    int played = 0;
    for (int round = 0; round < 500; ++round) {
        std::string text;
        for (int i = 0; i < 200; ++i) {
            char c = next();
            // Odd bytes are mapped to characters the format uses and even ones stay as they are,
            // so the text mixes near-valid words with raw binary.
            text += (c & 1) != 0 ? alphabet[static_cast<unsigned char>(c) % alphabet.size()] : c;
        }
        // Purely random text hardly ever parses. Even rounds therefore start with three valid
        // lines and add 0 to 6 random characters. In rounds such as 0 and 14 nothing is added, so
        // some files are sure to be accepted.
        if (round % 2 == 0) {
            text = "201 402\n208 408 C:\\HALVANA\nretry cancel\n" + text.substr(0, round % 7);
        }
        script::Answers a = script::ParseAnswers(text);
        if (a.fault) {
            ++refused;
            EXPECT_TRUE(a.answers.empty());
            EXPECT_GE(a.fault->line, 1);
            EXPECT_EQ(a.fault->what.find('\n'), std::string::npos);
            continue;
        }
        ++played;
        for (const script::Answer& answer : a.answers) {
            // An accepted dialog answer must name a registered template and a button from 400 up,
            // and a box answer must be one of the five box results.
            if (answer.kind == AnswerKind::Dialog) {
                ASSERT_NE(FindDialogTemplate(answer.id), nullptr);
                EXPECT_GE(answer.result, 400);
                EXPECT_GE(answer.at, 0);
            } else {
                EXPECT_TRUE(answer.result == IDRETRY || answer.result == IDCANCEL ||
                            answer.result == IDYES || answer.result == IDNO ||
                            answer.result == IDOK);
            }
        }
    }
    // Without these two counts the test could pass by refusing or accepting everything, and one
    // half of the checks would never run.
    EXPECT_GT(refused, 0);
    EXPECT_GT(played, 0);
}

}  // namespace
