// Unattended runs as an administrator scripts them: the host's own arguments, answers files
// checked whole before anything happens, refused answers that end as a user exit instead of
// installing elsewhere, exit statuses that say what happened, the summary line and the
// transcript's end event, relative names from the user's folder, and the refusals at start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/spine_e2e.h"
#include "nuv_version.h"
#include "support/tempdir.h"

namespace {

using spinee2e::SpineRun;

// Counts newline characters, not pieces of text: "a\nb\n" gives 2, and a last line without its
// newline adds nothing. A check for exactly 1 therefore also requires that the one message ends in
// a newline.
int LinesOf(const std::string& text) {
    int lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

// Drops the trailing newlines first, so "a\nb\n\n" gives "b"; text that is empty or only newlines
// gives "". Tests use it where only the closing summary matters and earlier lines on standard
// error may vary.
std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') {
        trimmed.pop_back();
    }
    const std::size_t cut = trimmed.rfind('\n');
    return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

// The transcript's last event, which must be the end event.
const support::Event& EndEvent(const support::RunResult& r) {
    // Static, because the function returns a reference that must outlive the call. ADD_FAILURE
    // records the failure without leaving, so the caller goes on with this empty event instead of
    // reading the back of an empty vector.
    static const support::Event none;
    if (r.events.empty()) {
        ADD_FAILURE() << "no transcript events";
        return none;
    }
    EXPECT_EQ(r.events.back().Kind(), "end") << r.transcriptText;
    // The reference points into r.events, so it holds only as long as that result is neither
    // destroyed nor assigned again by another run.
    return r.events.back();
}

// The host path as the summary line prints it in brackets. lexically_normal only tidies the text
// of the path and never touches the disk, so it also works for files that do not exist.
std::string HostOf(const support::TempMachine& machine, const std::string& dos) {
    return machine.Host(dos).lexically_normal().string();
}

// ---- The host's arguments ----------------------------------------------------------------

TEST(HostArguments, HelpAndVersionPrintAndEndWithoutAMachine) {
    support::TempDir folder("nuvhost");
    const std::string transcript = (folder.path() / "t.jsonl").string();
    const support::RunResult help = support::RunProgram({support::SetupBinary().string(), "--help"},
                                                        {{"SETUP_TRANSCRIPT", transcript}});
    EXPECT_EQ(help.exitStatus, 0) << help.err;
    EXPECT_EQ(help.err, "");
    // The last two needles include their spacing, so they pin the column layout of the exit status
    // table as well as its words.
    for (const char* needle :
         {"Usage:", "-X FILE", "SETUP_MACHINE", "SETUP_UI", "SETUP_ANSWERS", "SETUP_TRANSCRIPT",
          "SETUP_SNAPSHOTS", "SETUP_FONT", "SETUP_GUI_INPUT", "SETUP_GUI_SHOTS", "Exit status",
          "  4   refused", "  64  "}) {
        EXPECT_NE(help.out.find(needle), std::string::npos) << needle << "\n" << help.out;
    }
    const support::RunResult version =
        support::RunProgram({support::SetupBinary().string(), "--version"});
    EXPECT_EQ(version.exitStatus, 0) << version.err;
    EXPECT_EQ(version.out, std::string("setup ") + kNuvVersion + "\n");
    EXPECT_FALSE(std::filesystem::exists(transcript)) << "no run started, nothing was written";
}

TEST(HostArguments, AnyOtherDoubleDashArgumentEndsWith64AndOneLine) {
    SpineRun run;
    // The argument at fault comes last in each list, because the check below looks for args.back()
    // in the message. "--" and "--help=1" show that only the exact words are taken, not a bare
    // prefix or a word with a value.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--x"}, {"--bogus"}, {"-C", "--silent"}, {"--"}, {"--help=1"}}) {
        // These answers would carry the run through to an install, so finding nothing installed
        // shows that the argument itself stopped it. One machine serves all the cases, which works
        // only while each of them leaves it untouched.
        run.Run(args, "201 401\n");
        EXPECT_EQ(run.result.exitStatus, 64) << args.back() << " " << run.result.err;
        EXPECT_EQ(LinesOf(run.result.err), 1) << run.result.err;
        EXPECT_NE(run.result.err.find(args.back()), std::string::npos) << run.result.err;
        EXPECT_FALSE(run.Installed());
        EXPECT_TRUE(run.rootLog.empty());
    }
}

TEST(HostArguments, DosOptionsKeepTheirRules) {
    SpineRun run;
    // /DIR=C:\X is option D (quiet finish): no completion dialog; /SILENT is an unknown letter.
    run.Run({"/DIR=C:\\X", "/SILENT"}, "201 401\n");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.Installed());
    EXPECT_FALSE(run.DialogShown(213));
}

// ---- Strict answers ----------------------------------------------------------------------

struct BadAnswers {
    const char* text;
    int line;
    const char* says;
};

TEST(StrictAnswers, AFileWithAFaultEndsWith64NamingItsLineAndNothingHappens) {
    const BadAnswers cases[] = {
        {"201 4O1\n", 1, "expected a button id or close, not \"4O1\""},
        {"201 401\nfoo bar\n", 2, "expected a dialog id, or retry, ask or error, not \"foo\""},
        {"# answers\nask maybe\n", 2, "the answer to an ask box is yes or no, not \"maybe\""},
        {"999 401\n", 1, "there is no dialog 999"},
        {"200 406 @2\n", 1, "dialog 200 has no button 406 (it has no button)"},
        {"201 402\n208 408 C:\\NEWDIR\n208 401\n", 3,
         "dialog 208 has no button 401 (its buttons are 408, 409, 406)"},
        {"201 401 C:\\X\n", 1, "dialog 201 has no edit field"},
        {"220 close\n", 1, "dialog 220 has no system menu"},
        {"retry later\n", 1, "the answer to a retry box is retry or cancel, not \"later\""},
    };
    for (const BadAnswers& c : cases) {
        // A fresh machine for each case, so a file or log left by one cannot hide or cause a
        // failure in the next.
        SpineRun run;
        run.Run({}, c.text);
        const support::RunResult& r = run.result;
        EXPECT_EQ(r.exitStatus, 64) << c.text << r.err;
        ASSERT_EQ(LinesOf(r.err), 1) << r.err;
        // Only the start of the answers file's name is known here, so the message is compared up
        // to "answers-" and the rest of the name is left open. rfind with position 0 is a
        // starts-with test.
        const std::string where = "SETUP_ANSWERS " + (run.machine.Root() / "answers-").string();
        EXPECT_EQ(r.err.rfind("setup: " + where, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(" line " + std::to_string(c.line) + ": " + c.says), std::string::npos)
            << c.text << " -> " << r.err;
        EXPECT_FALSE(run.Installed()) << c.text;
        EXPECT_TRUE(run.rootLog.empty() && run.destLog.empty()) << "the run never started";
        // The lone event means that no dialog and no box was recorded before the refusal.
        ASSERT_EQ(r.events.size(), 1u) << r.transcriptText;
        EXPECT_EQ(EndEvent(r).Number("status"), 64);
        // The transcript and standard error must give the same reason. Taking "setup: " off
        // "setup: X\n" leaves "X\n", which is why a newline is added to the event's reason.
        EXPECT_EQ(EndEvent(r)["reason"] + "\n", r.err.substr(std::string("setup: ").size()));
    }
}

// The folder the answers name does not exist: the review is refused, and the run ends as a
// user exit instead of installing into the folder the search found.
TEST(StrictAnswers, ARefusedDirectoryEndsAsAUserExitAndInstallsNothing) {
    SpineRun run;
    // Button 402 of dialog 201 leads to 208, where 408 submits the typed folder. Each line answers
    // one showing of its dialog, so when 208 and 201 come up again there is nothing left for them.
    run.Run({}, "201 402\n208 408 C:\\NEWDIR\n");
    const support::RunResult& r = run.result;
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_FALSE(run.Installed());
    EXPECT_FALSE(run.machine.Exists("C:\\NEWDIR"));
    // The path taken: 201 goes to 208, the bad folder brings 208 back, its Cancel returns to 201,
    // and Exit there opens 205, where the run ends.
    EXPECT_EQ(r.DialogIds(), (std::vector<long>{201, 208, 208, 201, 205}));
    const auto reviews = r.Dialogs(208);
    ASSERT_EQ(reviews.size(), 2u);
    EXPECT_EQ(reviews[0].Number("result"), 408);
    EXPECT_EQ(reviews[1].Number("result"), 406) << "208 answered and used up: Cancel";
    EXPECT_EQ(r.Dialogs(201).back().Number("result"), 403) << "201 answered and used up: Exit";
    EXPECT_EQ(r.Dialogs(205).back().Number("result"), 403) << "205 never answered: its default";
    EXPECT_EQ(r.BoxTexts("error"),
              (std::vector<std::string>{"You've entered a directory name that is not valid.\n\n"
                                        "Please check your typing and try again."}));
    EXPECT_EQ(LastLine(r.err),
              "setup: user exit, exit status 2: the user left at dialog 205; update.log written "
              "to C:\\HALVANA\\update.log (" +
                  HostOf(run.machine, "C:\\HALVANA\\update.log") + ")");
}

// ---- The summary line and the end event ----------------------------------------------------

TEST(RunSummary, ACompleteRun) {
    SpineRun run;
    run.Run({}, "201 401\n");
    const support::RunResult& r = run.result;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // The whole of standard error is compared here, so a complete run may print nothing besides
    // its summary line.
    EXPECT_EQ(r.err,
              "setup: complete, exit status 0; update.log written to "
              "C:\\HALVANA\\update.log (" +
                  HostOf(run.machine, "C:\\HALVANA\\update.log") + ")\n");
    const support::Event& end = EndEvent(r);
    EXPECT_EQ(end.Number("status"), 0);
    EXPECT_EQ(end.Number("code"), 0);
    EXPECT_EQ(end["reason"], "complete");
}

TEST(RunSummary, AFatalRunNamesTheCodeAndItsCause) {
    SpineRun run;
    // The setup runs without an attached package, and -X names a file that is not there. The log
    // then stays in the root of C, while runs that reach the client's folder report it under
    // C:\HALVANA. The message writes the drive in lower case.
    run.RunProgram(support::SetupBinary(), {"-X", "C:\\NO\\PACKAGE.BIN"});
    const support::RunResult& r = run.result;
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err,
              "setup: fatal error #3, exit status 1: the package file cannot be opened "
              "for reading; update.log written to c:\\update.log (" +
                  HostOf(run.machine, "C:\\update.log") + ")\n");
    const support::Event& end = EndEvent(r);
    EXPECT_EQ(end.Number("status"), 1);
    EXPECT_EQ(end.Number("code"), 3);
    EXPECT_EQ(end["reason"], "the package file cannot be opened for reading");
    EXPECT_TRUE(support::HasLine(run.rootLog, "Fatal error #3"));
}

TEST(RunSummary, AUserExitNamesTheDialog) {
    SpineRun run;
    // 403 at dialog 201 does not end the run by itself: dialog 205 follows, gets no answer and
    // takes its default. The reason therefore names 205, the last dialog, and not 201.
    run.Run({}, "201 403\n");
    const support::RunResult& r = run.result;
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_EQ(LastLine(r.err),
              "setup: user exit, exit status 2: the user left at dialog 205; "
              "update.log written to C:\\HALVANA\\update.log (" +
                  HostOf(run.machine, "C:\\HALVANA\\update.log") + ")");
    const support::Event& end = EndEvent(r);
    EXPECT_EQ(end.Number("status"), 2);
    // The code is the number of a fatal error, apart from the exit status: a user exit has status
    // 2 and code 0, while fatal error #3 has status 1 and code 3.
    EXPECT_EQ(end.Number("code"), 0);
    EXPECT_EQ(end["reason"], "the user left at dialog 205");
}

TEST(RunSummary, AStoppedRunNamesTheQuestionThatStoppedIt) {
    SpineRun run;
    for (int i = 0; i < 6; ++i) {
        run.package.AddFile("FILE" + std::to_string(i) + ".DAT", std::string(1000, 'f'));
    }
    // There is no line for dialog 201, yet the run gets to 220. Button 406 there raises the ask
    // box, and "ask yes" confirms it; the text of that box becomes part of the reason.
    run.Run({"-P", spinee2e::kDest}, "220 406 @1\nask yes\n");
    const support::RunResult& r = run.result;
    EXPECT_EQ(r.exitStatus, 3) << r.err;
    const std::string reason =
        "the user stopped the installation at the ask box \"Are you sure you want to cancel "
        "the install?\"";
    EXPECT_EQ(LastLine(r.err), "setup: stopped, exit status 3: " + reason +
                                   "; update.log written to C:\\HALVANA\\update.log (" +
                                   HostOf(run.machine, "C:\\HALVANA\\update.log") + ")");
    const support::Event& end = EndEvent(r);
    EXPECT_EQ(end.Number("status"), 3);
    EXPECT_EQ(end["reason"], reason);
    EXPECT_EQ(support::EventsOf(r.events, "dialog").back().Number("id"), 222)
        << "the end dialog came after the stop, and is not where the user stopped";
}

// Each refusal has its own block and its own SpineRun, so the client marked as running in the
// first cannot be what refuses the second.
TEST(RunSummary, TheTwoStartUpRefusalsEndWith4AndOneLine) {
    {
        SpineRun run;
        run.machine.Set("running", "Windows", "NUV Frame");
        run.Run({}, "201 401\n");
        EXPECT_EQ(run.result.exitStatus, 4);
        EXPECT_EQ(run.result.err,
                  "setup: refused, exit status 4: Please exit Halvana before running the Setup "
                  "program.\n");
        EXPECT_EQ(EndEvent(run.result).Number("status"), 4);
        EXPECT_EQ(EndEvent(run.result)["reason"],
                  "Please exit Halvana before running the Setup program.");
        EXPECT_TRUE(run.rootLog.empty() && run.destLog.empty()) << "no log line";
        EXPECT_TRUE(run.result.Of("dialog").empty());
        EXPECT_FALSE(run.Installed());
    }
    {
        SpineRun run;
        // The machine file has to be on disk before it can be opened and locked below.
        run.machine.Write();
        const int lock = open(run.machine.MachineFile().c_str(), O_RDONLY);
        ASSERT_GE(lock, 0);
        // An flock lock belongs to the open file, not to the process, so a setup that opens the
        // machine file for itself meets the conflict. LOCK_NB turns an unexpected holder into a
        // test failure instead of a wait without end.
        ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
        support::RunOptions options;
        options.answers = "201 401\n";
        options.ui = "console";  // the refusal's line is written by every front end
        // Called directly because SpineRun::Run has no way to choose the front end. That also
        // skips reading the logs, so rootLog and destLog say nothing about this run.
        run.result = support::RunPackage(run.machine, run.package, options);
        // The lock must be held until the run is over; closing the descriptor gives it up.
        close(lock);
        EXPECT_EQ(run.result.exitStatus, 4);
        EXPECT_EQ(run.result.err,
                  "setup: refused, exit status 4: The Setup program is already running.\n");
        EXPECT_EQ(EndEvent(run.result)["reason"], "The Setup program is already running.");
        EXPECT_FALSE(run.Installed());
    }
}

// ---- Relative names from the user's folder ---------------------------------------------------

class RelativeInstallFile : public ::testing::Test {
  protected:
    // The copied setup has no package attached, so a run can install only if the name given with
    // -X is found. The package lies in C:\PKGS and the program in the machine's root, so the two
    // folders cannot be confused.
    void SetUp() override {
        run.machine.WriteFile("C:\\PKGS\\PACKAGE.BIN", run.package.Build());
        program = run.machine.Root() / "setup-x";
        std::filesystem::copy_file(support::SetupBinary(), program);
    }
    // The folder becomes the working directory of the setup process. The returned reference is to
    // run.result, which the next call overwrites.
    const support::RunResult& RunIn(const std::filesystem::path& folder, const std::string& x) {
        support::RunOptions options;
        options.args = {"-X", x};
        options.answers = "201 401\n";
        options.cwd = folder;
        run.result = support::RunSetup(run.machine, program, options);
        return run.result;
    }
    SpineRun run;
    std::filesystem::path program;
};

TEST_F(RelativeInstallFile, InsideTheMachineTheNameIsTakenFromTheUsersFolder) {
    // The name is given in lower case although the package was written as PACKAGE.BIN, so the
    // lookup must also ignore case, as DOS does.
    const support::RunResult& r = RunIn(run.machine.Host("C:\\PKGS"), "package.bin");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(run.Installed());
}

TEST_F(RelativeInstallFile, ASubfolderAndDotDotResolveFromTheUsersFolderToo) {
    run.machine.MakeDir("C:\\WORK");
    // From C:\WORK the name resolves to C:\PKGS\PACKAGE.BIN. The folder is made first because a
    // process cannot start in one that does not exist.
    const support::RunResult& r = RunIn(run.machine.Host("C:\\WORK"), "..\\PKGS\\PACKAGE.BIN");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(run.Installed());
}

TEST_F(RelativeInstallFile, OutsideTheMachineTheNameIsTakenFromTheRootOfC) {
    support::TempDir outside("nuvoutside");
    // A package in the host folder the user is in is not on the machine, so it is not found.
    support::WriteHostFile(outside.path() / "package.bin", run.package.Build());
    // This reference and "found" below name the same run.result, so the checks on the failed run
    // must stay above the second call.
    const support::RunResult& missing = RunIn(outside.path(), "package.bin");
    EXPECT_EQ(missing.exitStatus, 1) << missing.err;
    EXPECT_EQ(EndEvent(missing).Number("code"), 3);
    EXPECT_FALSE(run.Installed());

    // The same relative name now has a file in the root of C, and the run from the same outside
    // folder succeeds. The machine can be used again because the first run installed nothing.
    run.machine.WriteFile("C:\\PACKAGE.BIN", run.package.Build());
    const support::RunResult& found = RunIn(outside.path(), "package.bin");
    EXPECT_EQ(found.exitStatus, 0) << found.err;
    EXPECT_TRUE(run.Installed());
}

// ---- Refusals at start ----------------------------------------------------------------------

struct Refusal {
    int status;
    std::string err;
};

// Starts the setup with an environment put together here, for refusals that depend on single
// variables or on the state of the machine file. Pass false for writeMachine when the test has
// already written the file and then changed it or its folders, so that the change is still there
// when the setup starts.
Refusal RunRefused(SpineRun& run, const std::map<std::string, std::string>& env,
                   bool writeMachine = true) {
    if (writeMachine) {
        run.machine.Write();
    }
    auto program = run.machine.Root() / "setup-refused";
    support::AttachPackage(support::SetupBinary(), run.package.Build(), program);
    std::map<std::string, std::string> all = {{"SETUP_MACHINE", run.machine.MachineFile().string()},
                                              {"SETUP_UI", "script"}};
    // The caller's values are assigned over the defaults, so {"SETUP_UI", "gui"} replaces "script"
    // instead of being ignored.
    for (const auto& [key, value] : env) {
        all[key] = value;
    }
    support::RunResult r = support::RunProgram({program.string()}, all, 60);
    return {r.exitStatus, r.err};
}

TEST(RefusedAtStart, ATranscriptOrSnapshotFolderThatCannotBeWritten) {
    SpineRun run;
    // A plain file used as a parent folder: nothing can be created below it, whatever rights the
    // test runs with. The transcript case uses a parent folder that does not exist instead.
    const auto file = run.machine.Root() / "a-file";
    support::WriteHostText(file, "not a folder");
    const Refusal transcript =
        RunRefused(run, {{"SETUP_TRANSCRIPT", (run.machine.Root() / "no" / "t.jsonl").string()}});
    EXPECT_EQ(transcript.status, 64);
    EXPECT_EQ(LinesOf(transcript.err), 1) << transcript.err;
    EXPECT_NE(transcript.err.find("SETUP_TRANSCRIPT"), std::string::npos) << transcript.err;

    // The transcript can be written this time, so the refusal must appear there too, as a single
    // end event. In the case before, standard error was the only place left to report it.
    const Refusal snapshots =
        RunRefused(run, {{"SETUP_SNAPSHOTS", (file / "shots").string()},
                         {"SETUP_TRANSCRIPT", (run.machine.Root() / "t.jsonl").string()}});
    EXPECT_EQ(snapshots.status, 64);
    EXPECT_EQ(LinesOf(snapshots.err), 1) << snapshots.err;
    EXPECT_NE(snapshots.err.find("SETUP_SNAPSHOTS"), std::string::npos) << snapshots.err;
    const auto events =
        support::ParseTranscript(support::ReadHostText(run.machine.Root() / "t.jsonl"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind(), "end");
    EXPECT_EQ(events[0].Number("status"), 64);
    EXPECT_FALSE(run.Installed());
    EXPECT_FALSE(run.machine.Exists("C:\\update.log"));
}

TEST(RefusedAtStart, ADriveWhoseHostFolderDoesNotExist) {
    SpineRun run;
    run.machine.AddDrive('D', "fixed");
    // The order matters: the drive is written into the machine file first and its folder removed
    // afterwards, and RunRefused is told not to write the machine again.
    run.machine.Write();
    std::filesystem::remove_all(run.machine.Root() / "drive_D");
    const Refusal r = RunRefused(run, {}, false);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(LinesOf(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("drive D: its host folder " + (run.machine.Root() / "drive_D").string() +
                         " does not exist"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(run.Installed());
}

TEST(RefusedAtStart, ADriveWhoseFolderNameHoldsAControlCharacter) {
    // The length 9 keeps the NUL inside the first name: seven characters of "drive_d", the NUL and
    // the "x". Without it the string would end at "drive_d". In the second name the hex escape
    // stops at "v", which is not a hex digit.
    for (const std::string& name : {std::string("drive_d\0x", 9), std::string("dri\x01ve")}) {
        SpineRun run;
        run.machine.Write();
        std::string text = support::ReadHostText(run.machine.MachineFile());
        // Puts the drive line directly after the first line of the machine file. It is added to
        // the text by hand so that the control character reaches the file exactly as given.
        text.insert(text.find("\n") + 1, "D = fixed, " + name + "\n");
        support::WriteHostText(run.machine.MachineFile(), text);
        // This is the folder the first name would give if it were cut at the NUL. Since it exists,
        // a setup that cut the name would find its drive and go on, so the refusal can come only
        // from the check for control characters.
        std::filesystem::create_directories(run.machine.Root() / "drive_d");
        const Refusal r = RunRefused(run, {}, false);
        EXPECT_EQ(r.status, 64);
        EXPECT_EQ(LinesOf(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("drive D: its host folder holds a control character"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(run.Installed());
    }
}

TEST(RefusedAtStart, TheWindowFrontEndWithoutADisplaySaysSo) {
    SpineRun run;
    // The variables are set to empty, not removed, and an empty DISPLAY must be reported as not
    // set. The Wayland and SDL variables are emptied as well, so that the desktop the tests run on
    // cannot offer another way to open a window.
    const Refusal r = RunRefused(
        run,
        {{"SETUP_UI", "gui"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}});
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err,
              "setup: SETUP_UI=gui needs a display, and there is none: DISPLAY is not set\n");
}

}  // namespace
