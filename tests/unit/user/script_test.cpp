// The script front end: the answers file, file order per dialog and box kind, the unattended
// defaults, "@n" presses of modeless dialogs, typing into the field, the system-menu close.
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/frontends/script.h"
#include "platform/resources.h"

using namespace win;
using win::script::AnswerKind;

namespace {

TEST(ScriptAnswers, EveryFormOfLineIsRead) {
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
        "208 408 D:\\A#B\n");
    EXPECT_TRUE(a.errors.empty());
    ASSERT_EQ(a.answers.size(), 8u);
    EXPECT_EQ(a.answers[0].id, 201);
    EXPECT_EQ(a.answers[0].result, 401);
    EXPECT_FALSE(a.answers[0].edit.has_value());
    EXPECT_EQ(a.answers[1].edit, "D:\\CLIENT 2");
    EXPECT_EQ(a.answers[2].at, 3);
    EXPECT_FALSE(a.answers[2].edit.has_value());
    EXPECT_TRUE(a.answers[3].close);
    EXPECT_EQ(a.answers[3].result, 406);
    EXPECT_EQ(a.answers[4].kind, AnswerKind::Retry);
    EXPECT_EQ(a.answers[4].result, IDCANCEL);
    EXPECT_EQ(a.answers[5].kind, AnswerKind::Ask);
    EXPECT_EQ(a.answers[5].result, IDYES);
    EXPECT_EQ(a.answers[6].kind, AnswerKind::Error);
    EXPECT_EQ(a.answers[7].edit, "D:\\A#B") << "a # inside a word is text";
}

TEST(ScriptAnswers, BadLinesArePassedOverWithTheirNumber) {
    script::Answers a = script::ParseAnswers("201\nretry maybe\nabc 401\n201 x\n201 401\n");
    ASSERT_EQ(a.answers.size(), 1u);
    EXPECT_EQ(a.answers[0].line, 5);
    ASSERT_EQ(a.errors.size(), 4u);
    EXPECT_EQ(a.errors[0].rfind("line 1:", 0), 0u);
    EXPECT_EQ(a.errors[3].rfind("line 4:", 0), 0u);
}

TEST(ScriptAnswers, TheUnattendedDefaults) {
    const std::pair<int, int> table[] = {{201, 401}, {205, 403}, {208, 406}, {215, 406}, {212, 408},
                                         {213, 408}, {221, 408}, {222, 408}, {218, 406}, {219, 403},
                                         {223, 406}, {200, 0},   {202, 0},   {210, 0}};
    for (auto [id, result] : table) {
        EXPECT_EQ(script::DefaultResult(id), result) << id;
    }
}

constexpr int kQuestion = 9101;  // buttons 401, 402, 406 and field 501
constexpr int kProgress = 9102;  // modeless, button 406

std::vector<int> g_commands;

BOOL Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND) {
        g_commands.push_back(static_cast<int>(wParam));
        if (GetDialogTemplateId(dialog) != kProgress) {
            EndDialog(dialog, static_cast<int>(wParam));
        }
        return TRUE;
    }
    if (msg == WM_CLOSE && GetDialogTemplateId(dialog) != kProgress) {
        EndDialog(dialog, 406);
        return TRUE;
    }
    return msg == WM_INITDIALOG;
}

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

class ScriptRun : public usertest::LayerTest {
  protected:
    void SetUp() override {
        LayerTest::SetUp();
        g_commands.clear();
        DialogTemplate q;
        q.id = kQuestion;
        q.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        q.cx = 200;
        q.cy = 60;
        q.items = {Control("EDIT", 501, ES_UPPERCASE | ES_AUTOHSCROLL | WS_TABSTOP, 0),
                   Control("BUTTON", 401, BS_DEFPUSHBUTTON | WS_TABSTOP, 50),
                   Control("BUTTON", 402, BS_PUSHBUTTON | WS_TABSTOP, 100),
                   Control("BUTTON", 406, BS_PUSHBUTTON | WS_TABSTOP, 150)};
        RegisterDialogTemplate(q);
        for (int id : {201, 208}) {
            q.id = id;
            RegisterDialogTemplate(q);
        }
        DialogTemplate p;
        p.id = kProgress;
        p.style = WS_POPUP | WS_VISIBLE;
        p.cx = 100;
        p.cy = 40;
        p.items = {Control("BUTTON", 406, BS_DEFPUSHBUTTON, 0)};
        RegisterDialogTemplate(p);
    }
    void Use(const std::string& answers) {
        InstallFrontend(script::MakeScriptFrontend(script::ParseAnswers(answers)));
    }
    int Ask(int id, const char* prefill = "") {
        g_prefill = prefill;
        return DialogBox(1, id, 0, [](HWND d, UINT m, WPARAM w, LPARAM l) -> BOOL {
            if (m == WM_INITDIALOG) {
                SetDlgItemText(d, 501, g_prefill);
            }
            return Proc(d, m, w, l);
        });
    }
    static inline const char* g_prefill = "";
};

TEST_F(ScriptRun, AnswersForOneIdAreUsedInFileOrderThenTheDefault) {
    Use("9101 402\n201 406\n9101 401\n");
    EXPECT_EQ(Ask(kQuestion), 402);
    EXPECT_EQ(Ask(kQuestion), 401);
    EXPECT_EQ(Ask(kQuestion), -1) << "no answer and no default: the dialog ends";
    EXPECT_EQ(Ask(201), 406);
    EXPECT_EQ(Ask(201), 401) << "the default once the answers are used";
}

TEST_F(ScriptRun, AnEditTextIsTypedIntoTheClearedFieldSoUpperCasingApplies) {
    Use("208 401 d:\\new place\n208 401\n");
    EXPECT_EQ(Ask(208, "C:\\OLD\\LONGER"), 401);
    EXPECT_EQ(Ask(208, "C:\\KEPT"), 401);
    auto dialogs = support::EventsOf(Events(), "dialog", 208);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0]["edit"], "D:\\NEW PLACE");
    EXPECT_EQ(dialogs[1]["edit"], "C:\\KEPT") << "no text: the field is left alone";
    EXPECT_EQ(Ask(208), 406) << "the default of 208";
}

TEST_F(ScriptRun, CloseIsTheSystemMenuClose) {
    Use("9101 close\n");
    EXPECT_EQ(Ask(kQuestion), 406);
    EXPECT_TRUE(g_commands.empty()) << "no button was pressed";
}

TEST_F(ScriptRun, BoxesTakeTheirKindsAnswersThenTheirDefaults) {
    Use("retry retry\nask yes\n");
    EXPECT_EQ(MessageBox(0, "r", "Setup", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(MessageBox(0, "r", "Setup", MB_RETRYCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox(0, "a", "Setup", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBox(0, "a", "Setup", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox(0, "e", "Setup", MB_OK), IDOK);
    auto boxes = support::EventsOf(Events(), "box");
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[0]["kind"], "retry");
    EXPECT_EQ(boxes[0]["result"], "retry");
    EXPECT_EQ(boxes[3]["kind"], "ask");
    EXPECT_EQ(boxes[3]["result"], "no");
    EXPECT_EQ(boxes[4]["kind"], "error");
    EXPECT_EQ(boxes[4]["result"], "ok");
}

TEST_F(ScriptRun, AModelessDialogIsPressedDuringTheNthIdleTurnAfterItOpened) {
    Use("9102 406 @3\n");
    HWND dialog = CreateDialog(1, kProgress, 0, Proc);
    ASSERT_NE(dialog, 0);
    MSG msg;
    std::vector<int> pressedAt;
    for (int turn = 1; turn <= 5; ++turn) {
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            if (!IsDialogMessage(dialog, &msg)) {
                DispatchMessage(&msg);
            }
        }
        if (!g_commands.empty() && pressedAt.empty()) {
            pressedAt.push_back(turn);
        }
    }
    EXPECT_EQ(pressedAt, (std::vector<int>{3}));
    EXPECT_EQ(g_commands, (std::vector<int>{406})) << "pressed once";
    DestroyWindow(dialog);
}

TEST_F(ScriptRun, ModelessDialogsGetNoDefault) {
    Use("");
    HWND dialog = CreateDialog(1, kProgress, 0, Proc);
    MSG msg;
    for (int turn = 0; turn < 5; ++turn) {
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            IsDialogMessage(dialog, &msg);
        }
    }
    EXPECT_TRUE(g_commands.empty());
    DestroyWindow(dialog);
}

}  // namespace

namespace {

TEST(ScriptAnswers, ArbitraryBytesNeverYieldAnAnswerOutsideTheForms) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<char>((seed >> 16) & 0xFF);
    };
    const std::string alphabet = "0123456789 @#\nclose retry ask yes no ok\t\r\xE9";
    for (int round = 0; round < 500; ++round) {
        std::string text;
        for (int i = 0; i < 200; ++i) {
            char c = next();
            text += (c & 1) != 0 ? alphabet[static_cast<unsigned char>(c) % alphabet.size()] : c;
        }
        for (const script::Answer& a : script::ParseAnswers(text).answers) {
            if (a.kind == AnswerKind::Dialog) {
                EXPECT_GE(a.id, 1);
                EXPECT_LE(a.id, 0xFFFF);
                EXPECT_GE(a.result, 1);
                EXPECT_GE(a.at, 0);
            } else {
                EXPECT_TRUE(a.result == IDRETRY || a.result == IDCANCEL || a.result == IDYES ||
                            a.result == IDNO || a.result == IDOK);
            }
        }
    }
}

}  // namespace
