// The console front end over pipes: choices by number and by letter, the prefilled field, the
// boxes, the end of the input, and the progress line.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fixture.h"
#include "platform/frontends/console.h"
#include "platform/resources.h"

using namespace win;

namespace {

constexpr int kQuestion = 9201;
constexpr int kProgress = 9202;

// A command from 400 to 499 ends the dialog with its own id, so the result of a run names the
// button pressed. The close answers 406, an id no item of the templates has, which keeps it apart
// from a button.
BOOL EndingProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND && wParam >= 400 && wParam < 500) {
        EndDialog(dialog, static_cast<int>(wParam));
        return TRUE;
    }
    if (msg == WM_CLOSE) {
        EndDialog(dialog, 406);
        return TRUE;
    }
    // The field gets its text here, not from the template, so an answer that keeps it must leave
    // C:\OLD behind.
    if (msg == WM_INITDIALOG) {
        SetDlgItemText(dialog, 501, "C:\\OLD");
    }
    return msg == WM_INITDIALOG;
}

DialogItemTemplate Item(const char* cls, int id, const char* text, DWORD style, int y) {
    DialogItemTemplate i;
    i.className = cls;
    i.id = id;
    i.text = text;
    i.style = style | WS_CHILD | WS_VISIBLE;
    i.y = y;
    i.cx = 100;
    i.cy = 10;
    return i;
}

class ConsoleTest : public usertest::LayerTest {
  protected:
    void SetUp() override {
        LayerTest::SetUp();
        DialogTemplate q;
        q.id = kQuestion;
        q.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        q.caption = "Question";
        q.cx = 200;
        q.cy = 100;
        // Order matters: the label stands directly before the field it names, and the buttons are
        // numbered as they come, Update 1 and Exit 2. SS_NOPREFIX keeps the & of the first text as
        // a plain character, while in the others it marks the letter.
        q.items = {Item("STATIC", -1, "Pick one, caf\xE9 & more.", SS_NOPREFIX, 0),
                   Item("STATIC", -1, "&Folder:", SS_LEFT, 12),
                   Item("EDIT", 501, "", ES_UPPERCASE | ES_AUTOHSCROLL | WS_TABSTOP, 12),
                   Item("BUTTON", 401, "&Update", BS_DEFPUSHBUTTON | WS_TABSTOP, 30),
                   Item("BUTTON", 403, "E&xit", BS_PUSHBUTTON | WS_TABSTOP, 45)};
        RegisterDialogTemplate(q);
        DialogTemplate p;
        p.id = kProgress;
        p.style = WS_POPUP | WS_VISIBLE;
        p.cx = 200;
        p.cy = 60;
        p.items = {Item("STATIC", -1, "Working.", 0, 0), Item("STATIC", 503, "", SS_NOPREFIX, 10),
                   Item("_NUVSETUP_Gauge", 502, "", 0, 20)};
        RegisterDialogTemplate(p);
        // The progress template names this class, so it has to exist before that dialog is
        // created. The default procedure is enough, because the tests report range and position
        // through NotifyControlValue.
        WNDCLASS gauge;
        gauge.lpfnWndProc = DefWindowProc;
        gauge.lpszClassName = "_NUVSETUP_Gauge";
        RegisterClass(&gauge);
    }

    // Plays the given input; returns the dialog's result and what was shown.
    int Run(const std::string& input, std::string* shown, int id = kQuestion) {
        // The first line of the input answers the field's prompt and the following lines answer
        // the choice, so "\n2\n" keeps C:\OLD and then takes button 2. The whole input is written
        // before anything reads it, so it must fit into the pipe's buffer.
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        // With the write end closed, reading past the last line meets the end of the input instead
        // of waiting for more.
        close(fds[1]);
        std::FILE* in = fdopen(fds[0], "r");
        std::FILE* out = std::tmpfile();
        InstallFrontend(console::MakeConsoleFrontend(in, out));
        int result = DialogBox(1, id, 0, EndingProc);
        // The frontend was given both streams, so it is taken out before they are closed.
        InstallFrontend(nullptr);
        *shown = ReadBack(out);
        std::fclose(in);
        return result;
    }

    // Closes the stream after reading it, so the caller must not use or close it again.
    static std::string ReadBack(std::FILE* out) {
        // A stream that was written to must be flushed or repositioned before it is read, and
        // reading has to start at its beginning.
        std::fflush(out);
        std::rewind(out);
        std::string text;
        char buffer[512];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) {
            text.append(buffer, n);
        }
        std::fclose(out);
        return text;
    }
};

TEST_F(ConsoleTest, ShowsTheDialogAndTakesAChoiceByNumberOrLetter) {
    std::string shown;
    EXPECT_EQ(Run("\n2\n", &shown), 403);
    EXPECT_NE(shown.find("=== Question ==="), std::string::npos) << shown;
    // The template holds the single byte E9; the console writes it as the two bytes C3 A9.
    EXPECT_NE(shown.find("Pick one, caf\xC3\xA9 & more."), std::string::npos) << "UTF-8";
    EXPECT_NE(shown.find("Folder: C:\\OLD"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[1] Update (U)  <- Enter"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[2] Exit (X)"), std::string::npos) << shown;
    EXPECT_EQ(Run("\nx\n", &shown), 403);
    EXPECT_EQ(Run("\n\n", &shown), 401) << "Enter takes the default button";
    // There is no choice 9, so the prompt comes again and the next line, u, presses Update.
    EXPECT_EQ(Run("\n9\nu\n", &shown), 401) << "a wrong choice asks again";
    EXPECT_NE(shown.find("Please type a number"), std::string::npos);
    // Number 3 follows the two buttons and stands for the close, which EndingProc answers with
    // 406.
    EXPECT_EQ(Run("\n3\n", &shown), 406) << "the system-menu close";
}

TEST_F(ConsoleTest, ANewTextIsTypedIntoTheField) {
    std::string shown;
    // The field has ES_UPPERCASE, so the typed d:\new is recorded as D:\NEW in the dialog's event.
    EXPECT_EQ(Run("d:\\new\n1\n", &shown), 401);
    auto dialogs = support::EventsOf(Events(), "dialog", kQuestion);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["edit"], "D:\\NEW");
}

TEST_F(ConsoleTest, APipedLineWithEscInTheEditPromptCancelsAndKeepsNothing) {
    std::string shown;
    // The escape byte comes after other characters on its line, yet the whole line is dropped and
    // the dialog closed with 406. The 1 after it would have pressed Update, had it been taken as a
    // choice.
    EXPECT_EQ(Run("d:\\new\x1b\n1\n", &shown), 406);
    auto dialogs = support::EventsOf(Events(), "dialog", kQuestion);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["edit"], "C:\\OLD") << "nothing typed reached the field";
    EXPECT_NE(shown.find("(Enter keeps it, Esc cancels): d:\\new?\n(cancelled)\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("Choice:"), std::string::npos) << "the dialog ended at the prompt";
}

// Input from a pipe is not echoed by a terminal: each answer shows after its prompt, so that
// what follows starts on a line of its own.
TEST_F(ConsoleTest, PipedAnswersShowAfterTheirPromptsAndTheHintNamesTheMarks) {
    std::string shown;
    EXPECT_EQ(Run("\n9\nx\n", &shown), 403);
    EXPECT_NE(shown.find("Choice: 9\nPlease type a number in brackets or a letter in "
                         "parentheses.\nChoice: x\n"),
              std::string::npos)
        << shown;
}

TEST_F(ConsoleTest, TheEndOfTheInputEndsTheDialog) {
    std::string shown;
    EXPECT_EQ(Run("", &shown), -1);
    // The empty line answers the field's prompt, so here the input ends at the choice; above it
    // ended at the field.
    EXPECT_EQ(Run("\n", &shown), -1);
}

TEST_F(ConsoleTest, BoxesTakeTheirButtonsAndTheirDefaultAtTheEndOfInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The letter y answers the first box and the number 2 picks Cancel in the second, so the third
    // finds nothing left to read.
    std::string input = "y\n2\n";
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    std::FILE* in = fdopen(fds[0], "r");
    std::FILE* out = std::tmpfile();
    InstallFrontend(console::MakeConsoleFrontend(in, out));
    EXPECT_EQ(MessageBox(0, "Sure?", "Setup", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBox(0, "Again?", "Setup", MB_RETRYCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox(0, "Disk full", "Setup", MB_RETRYCANCEL), IDCANCEL) << "no input left";
    InstallFrontend(nullptr);
    std::string shown = ReadBack(out);
    std::fclose(in);
    EXPECT_NE(shown.find("--- Setup ---\nSure?\n  [1] Yes (Y)  <- Enter\n  [2] No (N)"),
              std::string::npos)
        << shown;
}

TEST_F(ConsoleTest, ProgressShowsALiveBarWithTheCurrentItem) {
    // An empty file serves as input, since a progress dialog asks nothing.
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    InstallFrontend(console::MakeConsoleFrontend(in, out));
    HWND dialog = CreateDialog(1, kProgress, 0, EndingProc);
    HWND gauge = GetDlgItem(dialog, 502);
    // The range goes first, as the position is measured against it: 50 of 200 is 25%, and 25 * 30
    // / 100 fills 7 of the 30 cells.
    NotifyControlValue(gauge, "range", 200);
    NotifyControlValue(gauge, "pos", 50);
    // The item's text is set between the two positions, so it must appear behind the 100% bar.
    // Each bar starts with \r to draw over the one before.
    SetDlgItemText(dialog, 503, "C:\\HALVANA\\A.EXE");
    NotifyControlValue(gauge, "pos", 200);
    DestroyWindow(dialog);
    InstallFrontend(nullptr);
    std::string shown = ReadBack(out);
    std::fclose(in);
    EXPECT_NE(shown.find("Working."), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r[#######-----------------------] 25%"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r[##############################] 100%  C:\\HALVANA\\A.EXE"),
              std::string::npos)
        << shown;
}

// The console's bar for large packages: percent and fill as exact fractions of the range,
// whatever the size; a product taken in 32 bits would wrap past about 43 MB.
TEST_F(ConsoleTest, ProgressOfLargePackagesNeverRunsBackwards) {
    struct Case {
        DWORD pos, range;
        const char* bar;
    };
    // The fill follows from the percent already cut to a whole number: 20000000 of 60000000 gives
    // 33%, and 33 * 30 / 100 fills 9 cells, not 10. In 32 bits 60000000 * 100 would wrap to
    // 1705032704 and show 28% after the 66% of 40000000. A position beyond the range stays at
    // 100%.
    const Case cases[] = {
        {20000000, 60000000, "[#########---------------------] 33%"},
        {42949672, 42949672, "[##############################] 100%"},  // x 100 still fits
        {40000000, 60000000, "[###################-----------] 66%"},
        {60000000, 60000000, "[##############################] 100%"},
        {99000000, 198000000, "[###############---------------] 50%"},
        {198000000, 198000000, "[##############################] 100%"},
        {300000000, 200000000, "[##############################] 100%"},  // beyond the range
        {0xFFFFFFFFu, 0xFFFFFFFFu, "[##############################] 100%"},
        {1, 0xFFFFFFFFu, "[------------------------------] 0%"},
    };
    // Each case has its own frontend, dialog and output, so no bar of an earlier case can be found
    // in its text.
    for (const Case& c : cases) {
        std::FILE* in = std::tmpfile();
        std::FILE* out = std::tmpfile();
        InstallFrontend(console::MakeConsoleFrontend(in, out));
        HWND dialog = CreateDialog(1, kProgress, 0, EndingProc);
        HWND gauge = GetDlgItem(dialog, 502);
        NotifyControlValue(gauge, "range", c.range);
        NotifyControlValue(gauge, "pos", c.pos);
        DestroyWindow(dialog);
        InstallFrontend(nullptr);
        std::string shown = ReadBack(out);
        std::fclose(in);
        // The last bar drawn is the one for the position.
        const std::size_t last = shown.rfind("\r[");
        // Without a bar, last + 1 would wrap to 0 and the comparison below would read from the
        // start of the output.
        ASSERT_NE(last, std::string::npos) << shown;
        // Skips the \r and compares just the length of the expected bar, so that whatever is
        // written after the percent does not count.
        EXPECT_EQ(shown.substr(last + 1, std::strlen(c.bar)), c.bar) << c.pos << " of " << c.range;
    }
}

}  // namespace
