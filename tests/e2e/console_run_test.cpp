// The console front end in a real terminal: a person answers the dialogs by key, watches the
// progress bar and presses the progress window's button during the work.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/machine.h"
#include "support/package.h"
#include "support/run.h"
#include "support/transcript.h"
#include "unit/destination/client_tree.h"

namespace {

// The shell's "command -v" succeeds only when tmux is found, and SetUp skips the tests otherwise.
bool HaveTmux() {
    return support::RunProgram({"/bin/sh", "-c", "command -v tmux >/dev/null 2>&1"}).exitStatus ==
           0;
}

// A terminal of its own: a private tmux server running one command.
class Terminal {
  public:
    // The process id keeps test processes running side by side on separate servers, and the
    // counter does the same for several terminals in one process. Nothing is started here; that
    // waits for Start.
    explicit Terminal(const std::filesystem::path& folder)
        : socket_("nuvcon" + std::to_string(getpid()) + "_" + std::to_string(++count_)),
          folder_(folder) {}
    // Also runs when an ASSERT leaves the test early. Without it the shell would linger in the
    // long sleep that ends the script.
    ~Terminal() { Tmux({"kill-server"}); }
    // A copy would share the socket name, and the first of the two to be destroyed would kill the
    // other's server.
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The script goes through a file so that its quotes need no second round of escaping for tmux.
    // The empty configuration and the fixed size of 100 by 50 keep a user's own tmux settings from
    // changing what the screen shows.
    void Start(const std::string& script) {
        auto file = folder_ / "terminal.sh";
        support::WriteHostText(file, script);
        Tmux({"-f", "/dev/null", "new-session", "-d", "-s", "run", "-x", "100", "-y", "50",
              "/bin/sh " + file.string()});
    }

    // Captures the whole history, not just the visible rows, and joins wrapped lines so that a
    // long text can be found in one piece. Text from earlier dialogs therefore stays in the
    // result.
    std::string Screen() {
        return Tmux({"capture-pane", "-p", "-J", "-S", "-", "-E", "-", "-t", "run"}).out;
    }

    // Waits until text shows for the n-th time; false after the time-out.
    bool WaitFor(const std::string& text, int times = 1, int seconds = 30) {
        // The count covers everything shown since the terminal started, not since the last call. A
        // test waiting for the third prompt must pass 3, or an older prompt satisfies the wait at
        // once and the next keys go out too early.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            std::string screen = Screen();
            int found = 0;
            for (std::size_t at = screen.find(text); at != std::string::npos;
                 at = screen.find(text, at + 1)) {
                ++found;
            }
            if (found >= times) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // An empty text sends Enter alone, which is how the tests press a default button.
    void Type(const std::string& text) {
        Keys(text);
        Key("Enter");
    }
    // Typed without Enter.
    void Keys(const std::string& text) {
        // With -l tmux sends the characters as they are, so a typed word that happens to be a key
        // name is not turned into that key.
        if (!text.empty()) {
            Tmux({"send-keys", "-t", "run", "-l", text});
        }
    }
    // A named key: "Enter", "Escape", "Left".
    void Key(const std::string& name) { Tmux({"send-keys", "-t", "run", name}); }

  private:
    support::RunResult Tmux(std::vector<std::string> args) {
        // The private socket goes into each call; without it tmux would talk to the user's default
        // server.
        std::vector<std::string> argv = {"/usr/bin/env", "tmux", "-L", socket_};
        argv.insert(argv.end(), args.begin(), args.end());
        return support::RunProgram(argv, {}, 30);
    }

    static inline int count_ = 0;
    std::string socket_;
    std::filesystem::path folder_;
};

class ConsoleRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test meets a half-built
        // fixture.
        if (!HaveTmux()) {
            GTEST_SKIP() << "tmux is not installed";
        }
        targettest::MakeInstallation(machine, "C:\\HALVANA");
        // AppPath names the installation, so a run starts at the welcome without a search. The
        // piped test overwrites this file without the section to bring the search back.
        machine.WriteFile("C:\\WINDOWS\\WIN.INI",
                          "[windows]\r\nload=\r\n\r\n[VURO]\r\nAppPath=C:\\HALVANA\r\n");
        package.AcceptedDbVersions = {0x6D};
        package.WelcomeText = "Welcome to the console update.";
        // File i holds 20000 * i bytes, from 20000 up to 120000 for FILE6.TXT, whose size the
        // tests check after a full install.
        for (int i = 1; i <= 6; ++i) {
            package.AddFile("FILE" + std::to_string(i) + ".TXT",
                            std::string(20000 * static_cast<std::size_t>(i), 'x'));
        }
        machine.Write();
        program = support::AttachPackage(support::SetupBinary(), package.Build(),
                                         machine.Root() / "SETUP");
    }

    // The shell script the terminal runs: waits for the go file (so keys can be typed ahead),
    // then runs the setup and leaves its exit status behind.
    std::string Script(const std::string& args, const std::string& pipedInput = "") const {
        auto root = machine.Root().string();
        std::string pipe;
        if (!pipedInput.empty()) {
            support::WriteHostText(machine.Root() / "input.txt", pipedInput);
            pipe = "cat '" + root + "/input.txt' | ";
        }
        // The setup is the last command of the pipe, so $? is its status and not that of cat. The
        // status is written under another name and then moved, so WaitForExit cannot read a
        // half-written number. The closing sleep keeps the session alive, since the tests still
        // read the screen after the setup has ended.
        return "while [ ! -f '" + root + "/go' ]; do sleep 0.05; done\n" + pipe +
               "SETUP_MACHINE='" + machine.MachineFile().string() +
               "' SETUP_UI=console SETUP_TRANSCRIPT='" + root + "/t.jsonl' '" + program.string() +
               "' " + args + "\necho $? > '" + root + "/status.tmp'\nmv '" + root +
               "/status.tmp' '" + root + "/status'\nsleep 600\n";
    }

    // Only the file's existence counts; the script polls for it every 0.05 seconds.
    void Go() const { support::WriteHostText(machine.Root() / "go", ""); }

    // Gives -1 on a time-out, which matches none of the statuses the tests expect.
    int WaitForExit(int seconds = 60) const {
        auto file = machine.Root() / "status";
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (std::filesystem::exists(file)) {
                return std::stoi(support::ReadHostText(file));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    // The tests call this after WaitForExit, when the setup has finished adding events.
    std::vector<support::Event> Events() const {
        return support::ParseTranscript(support::ReadHostText(machine.Root() / "t.jsonl"));
    }

    support::TempMachine machine;
    support::PackageBuilder package;
    std::filesystem::path program;
};

// The prompt counts follow the dialogs: the first "Choice:" is the welcome's, the second belongs
// to the review's buttons once its field is filled, and the third is the completion's.
TEST_F(ConsoleRun, APersonReviewsTheDirectoryUpdatesAndWatchesTheBar) {
    Terminal terminal(machine.Root());
    terminal.Start(Script(""));
    Go();
    ASSERT_TRUE(terminal.WaitFor("Choice:")) << terminal.Screen();
    std::string welcome = terminal.Screen();
    EXPECT_NE(welcome.find("=== Welcome ==="), std::string::npos) << welcome;
    EXPECT_NE(welcome.find("Welcome to the console update."), std::string::npos);
    EXPECT_NE(welcome.find("[2] Review (R)"), std::string::npos) << welcome;
    terminal.Type("r");
    ASSERT_TRUE(terminal.WaitFor("(Enter keeps it, Esc cancels):")) << terminal.Screen();
    EXPECT_NE(terminal.Screen().find("Directory: C:\\HALVANA"), std::string::npos)
        << "the field shows prefilled";
    terminal.Type("c:\\halvana");
    ASSERT_TRUE(terminal.WaitFor("Choice:", 2)) << terminal.Screen();
    terminal.Type("");  // Enter: the default button, Install
    ASSERT_TRUE(terminal.WaitFor("Choice:", 3)) << terminal.Screen();
    std::string done = terminal.Screen();
    EXPECT_NE(done.find("[##############################] 100%"), std::string::npos) << done;
    EXPECT_NE(done.find("Halvana has been updated!"), std::string::npos) << done;
    terminal.Type("k");
    EXPECT_EQ(WaitForExit(), 0) << terminal.Screen();

    auto events = Events();
    auto dialogs = support::EventsOf(events, "dialog");
    // Three dialogs and no second welcome: installing from the review goes straight on to the
    // work.
    ASSERT_EQ(dialogs.size(), 3u) << terminal.Screen();
    EXPECT_EQ(dialogs[0].Number("id"), 201);
    EXPECT_EQ(dialogs[0].Number("result"), 402);
    EXPECT_EQ(dialogs[1].Number("id"), 208);
    EXPECT_EQ(dialogs[1]["edit"], "C:\\HALVANA") << "typed in small letters, upper-cased";
    EXPECT_EQ(dialogs[1].Number("result"), 408);
    EXPECT_EQ(dialogs[2].Number("id"), 213);
    EXPECT_EQ(machine.ReadFile("C:\\HALVANA\\FILE6.TXT").size(), 120000u);
}

TEST_F(ConsoleRun, AKeyDuringTheCopyPressesCancelAndTheQuestionFollows) {
    Terminal terminal(machine.Root());
    // The doubled backslash reaches the shell as C:\\HALVANA, and the shell, finding it unquoted,
    // passes C:\HALVANA on. The preset destination brings the run to the copy without a dialog, so
    // the first "Choice:" is that of the cancel question.
    terminal.Start(Script("-P C:\\\\HALVANA"));
    // Typed ahead: the key waits in the terminal until the copy window looks for it.
    terminal.Type("x");
    // Released only after the key is typed, unlike in the other terminal tests. The other way
    // round, the copy could be over before the key arrived.
    Go();
    ASSERT_TRUE(terminal.WaitFor("Are you sure you want to cancel the install?"))
        << terminal.Screen();
    ASSERT_TRUE(terminal.WaitFor("Choice:")) << terminal.Screen();
    terminal.Type("y");
    ASSERT_TRUE(terminal.WaitFor("Choice:", 2)) << terminal.Screen();
    EXPECT_NE(terminal.Screen().find("Although the setup has not completely finished"),
              std::string::npos)
        << terminal.Screen();
    terminal.Type("");
    // Status 3 is a stop during the installation, reported apart from status 2 for a user who
    // leaves before it.
    EXPECT_EQ(WaitForExit(), 3) << terminal.Screen();
    auto events = Events();
    EXPECT_FALSE(support::EventsOf(events, "open", 220).empty());
    auto boxes = support::EventsOf(events, "box");
    // Exactly one box shows that the single key press raised the question once and that the copy
    // did not go on to ask again.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["kind"], "ask");
    EXPECT_EQ(boxes[0]["result"], "yes");
    EXPECT_EQ(support::EventsOf(events, "dialog", 222).size(), 1u);
}

// The bad answer "9" brings a second prompt without leaving the welcome. That is why the welcome
// after Esc is waited for with count 3 and the dialog after "e" with count 4.
TEST_F(ConsoleRun, EscInTheEditPromptCancelsTheDialogAndKeepsNothingTyped) {
    Terminal terminal(machine.Root());
    terminal.Start(Script(""));
    Go();
    ASSERT_TRUE(terminal.WaitFor("Choice:")) << terminal.Screen();
    terminal.Type("9");
    ASSERT_TRUE(terminal.WaitFor("Please type a number in brackets or a letter in parentheses."))
        << terminal.Screen();
    terminal.Type("r");
    ASSERT_TRUE(terminal.WaitFor("(Enter keeps it, Esc cancels):")) << terminal.Screen();
    // Sent without Enter so that the text is still being edited when Esc arrives. Waiting for its
    // echo makes sure the prompt has taken it before the next key.
    terminal.Keys("d:\\elsewhere");
    ASSERT_TRUE(terminal.WaitFor("d:\\elsewhere")) << terminal.Screen();
    terminal.Key("Escape");
    ASSERT_TRUE(terminal.WaitFor("(cancelled)")) << terminal.Screen();
    ASSERT_TRUE(terminal.WaitFor("=== Welcome ===", 2))
        << "back at the welcome: " << terminal.Screen();
    ASSERT_TRUE(terminal.WaitFor("Choice:", 3)) << terminal.Screen();
    terminal.Type("e");
    ASSERT_TRUE(terminal.WaitFor("Choice:", 4)) << terminal.Screen();
    terminal.Type("e");
    EXPECT_EQ(WaitForExit(), 2) << terminal.Screen();

    auto reviews = support::EventsOf(Events(), "dialog", 208);
    ASSERT_EQ(reviews.size(), 1u) << terminal.Screen();
    // 406 is the review's cancel. Its field still holds the prefilled directory, so the typed text
    // was dropped and not merely refused.
    EXPECT_EQ(reviews[0].Number("result"), 406);
    EXPECT_EQ(reviews[0]["edit"], "C:\\HALVANA")
        << "what was typed before Esc never reached the field";
    EXPECT_FALSE(machine.Exists("C:\\HALVANA\\FILE1.TXT"));
}

// Answers piped in: the search's progress window takes none of them, and every answer shows
// after its prompt, so the screen reads as the run went.
TEST_F(ConsoleRun, PipedAnswersGoToTheQuestionsAndShowAfterTheirPrompts) {
    machine.WriteFile("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=\r\n");  // the search runs
    Terminal terminal(machine.Root());
    // One line for each question: 2 picks Review, the path fills the field, the empty line takes
    // the default Install, and 1 closes the completion. If the search window swallowed a line, all
    // later answers would shift by one.
    terminal.Start(Script("", "2\nc:\\halvana\n\n1\n"));
    Go();
    EXPECT_EQ(WaitForExit(), 0) << terminal.Screen();
    const std::string screen = terminal.Screen();
    EXPECT_NE(screen.find("Please wait while we locate your copy of Halvana."), std::string::npos)
        << screen;
    // The whole history is searched, so the progress windows never offered a key while the input
    // was piped.
    EXPECT_EQ(screen.find("press a key"), std::string::npos) << screen;
    EXPECT_NE(screen.find("(Enter keeps it, Esc cancels): c:\\halvana\n"), std::string::npos)
        << screen;
    std::vector<std::string> choices;
    std::size_t start = 0;
    // Splits the screen into lines and drops trailing blanks, so that an empty answer compares as
    // a bare "Choice:". A last line without a line break is taken to its end, and start then moves
    // to the size to finish the loop.
    while (start < screen.size()) {
        std::size_t end = screen.find('\n', start);
        std::string line = screen.substr(start, end == std::string::npos ? end : end - start);
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        if (line.find("Choice:") != std::string::npos) {
            choices.push_back(line);
        }
        start = end == std::string::npos ? screen.size() : end + 1;
    }
    // The bare middle entry is the empty line that took the default. The path is not here because
    // the edit field has a prompt of its own.
    EXPECT_EQ(choices, (std::vector<std::string>{"Choice: 2", "Choice:", "Choice: 1"})) << screen;

    auto events = Events();
    auto dialogs = support::EventsOf(events, "dialog");
    ASSERT_EQ(dialogs.size(), 3u) << screen;
    EXPECT_EQ(dialogs[0].Number("result"), 402);
    EXPECT_EQ(dialogs[1]["edit"], "C:\\HALVANA");
    EXPECT_EQ(dialogs[1].Number("result"), 408);
    EXPECT_EQ(dialogs[2].Number("id"), 213);
    EXPECT_FALSE(support::EventsOf(events, "open", 202).empty()) << "the search did run";
    EXPECT_EQ(machine.ReadFile("C:\\HALVANA\\FILE6.TXT").size(), 120000u);
}

}  // namespace
