/*
 * Each test runs win::Boot in a forked child, because Boot reads the process's environment,
 * arguments, standard streams and working directory, and a fatal exit ends the process it happens
 * in. RunBoot sets up those inputs, passes a small entry function to Boot and brings back the exit
 * status, stderr and stdout. The entries encode what they saw in distinct return values, so the
 * parent can learn it from the status alone. A status of 64 stands for a refused start, and 99
 * marks a run that came back without calling a counting entry.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "machine_fixture.h"
#include "platform/boot.h"
#include "platform/kernel.h"
#include "platform/machine.h"
#include "support/transcript.h"

namespace platform_test {
namespace {

struct ChildResult {
    // Stays -1 when the pipe cannot be made, and is set to -1 when the child dies of a signal, so
    // neither can match an expected exit code.
    int status = -1;
    std::string errors;
    std::string output;
};

// Counted in the child's own copy of the memory after the fork; the parent's counter never moves,
// so one test cannot disturb the next.
int g_entryCalls = 0;

// The tests compare these texts literally: name and version give "tester 9.8.7", and the name
// opens each error line.
win::ProgramInfo TestProgram() {
    win::ProgramInfo program;
    program.name = "tester";
    program.version = "9.8.7";
    program.usage = "Usage: tester [options]\n";
    return program;
}

// The entry of the program under Boot: reports what it was handed through its result.
int RecordingEntry(win::HINSTANCE instance, win::HINSTANCE previous, const char* commandLine,
                   int show) {
    // Counts before the checks, so that even a failed check is reported by its own code and not as
    // 99.
    ++g_entryCalls;
    // Each mismatch has its own code: 90 for the instance or show value, 91 for a previous
    // instance, 92 for the command line. None of them is 64, so a refusal by Boot cannot be
    // mistaken for a result of the entry.
    if (instance != 1 || show != 1) {
        return 90;
    }
    if (previous != 0) {
        return 91;
    }
    return std::string(commandLine) == "-c /x y" ? 7 : 92;
}

// Tells how its run ended, as the setup does.
int ReportingEntry(win::HINSTANCE, win::HINSTANCE, const char*, int) {
    ++g_entryCalls;
    // The status given here equals the value returned below, so the transcript's end event and the
    // exit code agree.
    win::ReportRunEnd(2, 0, "the user left at dialog 205", "tester: user exit, exit status 2");
    return 2;
}

// Reports the DOS current directory it was started in through its result.
int CurrentDirectoryEntry(win::HINSTANCE, win::HINSTANCE, const char*, int) {
    ++g_entryCalls;
    const std::string folder = win::DosCurrentDirectory();
    // 19 stands for a folder that none of the tests expects.
    return folder == "C:\\" ? 10 : folder == "C:\\HALVANA\\IDB" ? 11 : folder == "D:\\" ? 12 : 19;
}

// Needs no return value because FatalAppExit does not come back. The counter is left at 0, so if
// control did return to RunBoot the child would end with 99 and not with the expected 1.
int FatalEntry(win::HINSTANCE, win::HINSTANCE, const char*, int) {
    win::FatalAppExit(0, "Setup cannot continue.");
}

// Runs Boot in a forked child with the given environment and collects its status and stderr.
ChildResult RunBoot(const std::vector<std::pair<std::string, std::string>>& env,
                    win::WinMainProc entry, std::vector<std::string> args = {"setup"},
                    const fs::path& cwd = {}) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    // Named before the fork, so that parent and child use the same path; the parent's process id
    // keeps test programs running side by side apart.
    const fs::path outFile = fs::temp_directory_path() / ("boot-out-" + std::to_string(getpid()));
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        dup2(pipeFds[1], STDERR_FILENO);
        // Stdout goes to a file and only stderr to the pipe. The parent then has a single pipe to
        // drain and cannot block on one stream while the child fills the other.
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            _exit(98);
        }
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);  // not a terminal: the script front end
        // Variables inherited from whoever runs the tests would otherwise choose the machine, the
        // front end or a display. They are cleared first, so that the values in env are the only
        // ones Boot finds.
        for (const char* name :
             {"SETUP_MACHINE", "SETUP_UI", "SETUP_TRANSCRIPT", "SETUP_ANSWERS", "SETUP_SNAPSHOTS",
              "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
            unsetenv(name);
        }
        for (const auto& [name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        // The pointers refer to the strings in args, which was taken by value and is not changed
        // again, so they stay valid during Boot. The closing null pointer follows the convention
        // of main.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int status =
            win::Boot(static_cast<int>(args.size()), argv.data(), entry, TestProgram());
        // _exit does not flush stdio buffers, so buffered output has to be written out here or the
        // parent would miss it. _exit is used so that the copied test program runs no exit
        // handlers in the child.
        std::fflush(nullptr);
        // A start that was refused keeps its 64 although no entry ran; with any other status, an
        // uncalled entry turns into 99.
        _exit(g_entryCalls == 0 && status != 64 ? 99 : status);
    }
    // The parent must give up its write end, or read would never report the end of the data once
    // the child is gone.
    close(pipeFds[1]);
    ChildResult result;
    char buffer[512];
    ssize_t got = 0;
    // Drained before waitpid: a child with more output than the pipe holds would block in its
    // write while the parent waited for it.
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        result.errors.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = ReadHost(outFile);
    // The error code overload keeps a failed removal from throwing; it does not affect the result.
    std::error_code ignored;
    fs::remove(outFile, ignored);
    return result;
}

// Counts line ends, so a last line without one is not counted: "a\nb" gives 1.
int CountLines(const std::string& text) {
    int lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

class BootTest : public MachineTest {};

// With an empty env the child has no SETUP_MACHINE at all.
TEST_F(BootTest, WithoutAMachineOneLineNamingTheVariableAndExit64) {
    const ChildResult result = RunBoot({}, &RecordingEntry);
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(CountLines(result.errors), 1) << result.errors;
    EXPECT_NE(result.errors.find("SETUP_MACHINE"), std::string::npos) << result.errors;
}

// The cases are an unknown drive kind, a machine file that is absent and a front end name that
// does not exist.
TEST_F(BootTest, BadMachineFileOrFrontEndExit64) {
    WriteHost(Root() / "bad.ini", "[drives]\nC = floppy\n");
    for (const auto& env : std::vector<std::vector<std::pair<std::string, std::string>>>{
             {{"SETUP_MACHINE", (Root() / "bad.ini").string()}},
             {{"SETUP_MACHINE", (Root() / "absent.ini").string()}},
             {{"SETUP_MACHINE", MachineFile().string()}, {"SETUP_UI", "telepathy"}},
         }) {
        const ChildResult result = RunBoot(env, &RecordingEntry);
        EXPECT_EQ(result.status, 64) << result.errors;
        EXPECT_EQ(CountLines(result.errors), 1) << result.errors;
    }
}

// The arguments after the program name reach the entry joined by single spaces: "-c", "/x" and "y"
// become "-c /x y", for which RecordingEntry returns 7.
TEST_F(BootTest, EntryGetsInstanceCommandLineAndShow) {
    Install("[progman]\nRunning = 0\n");
    const ChildResult result =
        RunBoot({{"SETUP_MACHINE", MachineFile().string()}, {"SETUP_UI", "script"}},
                &RecordingEntry, {"setup", "-c", "/x", "y"});
    EXPECT_EQ(result.status, 7) << result.errors;
}

TEST_F(BootTest, HeldMachineLockGivesAPreviousInstance) {
    Install("[progman]\nRunning = 0\n");
    // A flock belongs to the open file description, so a separate open of the machine file
    // conflicts with it even in the child, which inherits this descriptor. It must stay open until
    // RunBoot has returned.
    const int held = open(MachineFile().c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const ChildResult result =
        RunBoot({{"SETUP_MACHINE", MachineFile().string()}, {"SETUP_UI", "script"}},
                &RecordingEntry, {"setup", "-c", "/x", "y"});
    close(held);
    EXPECT_EQ(result.status, 91) << result.errors;
}

TEST_F(BootTest, FatalAppExitWritesTheTranscriptAndEndsWithOne) {
    Install("[progman]\nRunning = 0\n");
    const fs::path transcript = Root() / "transcript.jsonl";
    const ChildResult result = RunBoot({{"SETUP_MACHINE", MachineFile().string()},
                                        {"SETUP_UI", "script"},
                                        {"SETUP_TRANSCRIPT", transcript.string()}},
                                       &FatalEntry);
    EXPECT_EQ(result.status, 1) << result.errors;
    EXPECT_NE(ReadHost(transcript).find("\"event\":\"fatalexit\""), std::string::npos)
        << ReadHost(transcript);
    EXPECT_NE(ReadHost(transcript).find("Setup cannot continue."), std::string::npos);
}

TEST_F(BootTest, HelpAndVersionPrintWithoutAMachineAndOtherDoubleDashesEndWith64) {
    const ChildResult help = RunBoot({}, &RecordingEntry, {"setup", "-C", "--help"});
    // Boot returned with something other than 64 and the entry was not called, which RunBoot turns
    // into 99.
    EXPECT_EQ(help.status, 99) << "ends without calling the entry: " << help.errors;
    EXPECT_EQ(help.output, "Usage: tester [options]\n");
    EXPECT_EQ(help.errors, "");
    const ChildResult version = RunBoot({}, &RecordingEntry, {"setup", "--version"});
    EXPECT_EQ(version.output, "tester 9.8.7\n");
    // The options are matched whole and by case, so "--Help" and "--version=2" are as unknown as
    // "--x".
    for (const char* arg : {"--x", "--", "--Help", "--version=2"}) {
        const ChildResult bad = RunBoot({{"SETUP_MACHINE", MachineFile().string()}},
                                        &RecordingEntry, {"setup", "--help", arg});
        EXPECT_EQ(bad.status, 64) << arg;
        EXPECT_EQ(CountLines(bad.errors), 1) << bad.errors;
        // rfind with position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(bad.errors.rfind(std::string("tester: unknown argument ") + arg, 0), 0u)
            << bad.errors;
        EXPECT_EQ(bad.output, "") << "an unknown argument wins over --help";
    }
}

TEST_F(BootTest, TheTranscriptEndsWithTheReportedEndAndTheSummaryComesLast) {
    Install("[progman]\nRunning = 0\n");
    const fs::path transcript = Root() / "transcript.jsonl";
    const ChildResult result = RunBoot({{"SETUP_MACHINE", MachineFile().string()},
                                        {"SETUP_UI", "script"},
                                        {"SETUP_TRANSCRIPT", transcript.string()}},
                                       &ReportingEntry);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors, "tester: user exit, exit status 2\n");
    const auto events = support::ParseTranscript(ReadHost(transcript));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().Kind(), "end");
    EXPECT_EQ(events.back().Number("status"), 2);
    EXPECT_EQ(events.back()["reason"], "the user left at dialog 205");
}

TEST_F(BootTest, AnEntryThatReportsNothingStillEndsItsTranscript) {
    Install("[progman]\nRunning = 0\n");
    const fs::path transcript = Root() / "transcript.jsonl";
    const ChildResult result = RunBoot({{"SETUP_MACHINE", MachineFile().string()},
                                        {"SETUP_UI", "script"},
                                        {"SETUP_TRANSCRIPT", transcript.string()}},
                                       &RecordingEntry, {"setup", "-c", "/x", "y"});
    EXPECT_EQ(result.status, 7);
    // Without a ReportRunEnd the end event takes its status from the entry's return value, with
    // code 0 and an empty reason.
    EXPECT_EQ(ReadHost(transcript),
              "{\"event\":\"end\",\"status\":7,\"code\":0,\"reason\":\"\"}\n");
}

TEST_F(BootTest, FatalAppExitEndsTheTranscriptAndWritesTheSummary) {
    Install("[progman]\nRunning = 0\n");
    const fs::path transcript = Root() / "transcript.jsonl";
    const ChildResult result = RunBoot({{"SETUP_MACHINE", MachineFile().string()},
                                        {"SETUP_UI", "script"},
                                        {"SETUP_TRANSCRIPT", transcript.string()}},
                                       &FatalEntry);
    EXPECT_EQ(result.status, 1);
    // Boot's side makes this summary from the program name, the status and the message; FatalEntry
    // supplied only the message.
    EXPECT_EQ(result.errors, "tester: fatal exit, exit status 1: Setup cannot continue.\n");
    const auto events = support::ParseTranscript(ReadHost(transcript));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Kind(), "fatalexit");
    EXPECT_EQ(events[1].Kind(), "end");
    EXPECT_EQ(events[1].Number("status"), 1);
}

// Each run writes to the same transcript path, and finding exactly one event each time shows that
// nothing of the previous run is kept. "plain-file" is a regular file, so no folder can be made
// below it.
TEST_F(BootTest, RefusalsAtStartEndWith64AndEndTheTranscript) {
    WriteHost(Root() / "plain-file", "x");
    const fs::path transcript = Root() / "transcript.jsonl";
    WriteHost(Root() / "missing-drive.ini", "[drives]\nC = fixed, drive_c\nD = fixed, nowhere\n");
    WriteHost(Root() / "answers.txt", "201 401\n");
    const struct {
        std::vector<std::pair<std::string, std::string>> env;
        const char* says;
    } cases[] = {
        {{{"SETUP_MACHINE", (Root() / "missing-drive.ini").string()}}, "does not exist"},
        {{{"SETUP_MACHINE", MachineFile().string()}, {"SETUP_UI", "gui"}},
         "SETUP_UI=gui needs a display"},
        {{{"SETUP_MACHINE", MachineFile().string()},
          {"SETUP_SNAPSHOTS", (Root() / "plain-file" / "shots").string()}},
         "SETUP_SNAPSHOTS"},
        {{{"SETUP_MACHINE", MachineFile().string()},
          {"SETUP_UI", "script"},
          {"SETUP_ANSWERS", (Root() / "answers.txt").string()}},
         "there is no dialog 201"},  // no templates are registered in this test
    };
    for (const auto& c : cases) {
        auto env = c.env;
        env.emplace_back("SETUP_TRANSCRIPT", transcript.string());
        const ChildResult result = RunBoot(env, &RecordingEntry);
        EXPECT_EQ(result.status, 64) << result.errors;
        EXPECT_EQ(CountLines(result.errors), 1) << result.errors;
        EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
        const auto events = support::ParseTranscript(ReadHost(transcript));
        ASSERT_EQ(events.size(), 1u) << ReadHost(transcript);
        EXPECT_EQ(events[0].Kind(), "end");
        EXPECT_EQ(events[0].Number("status"), 64);
        // The reason is the stderr line without the "tester: " prefix and the line end.
        EXPECT_EQ("tester: " + events[0]["reason"] + "\n", result.errors);
    }
    // Here the transcript itself cannot be created, so stderr is the only place to look for the
    // refusal.
    const ChildResult unwritable =
        RunBoot({{"SETUP_MACHINE", MachineFile().string()},
                 {"SETUP_TRANSCRIPT", (Root() / "plain-file" / "t.jsonl").string()}},
                &RecordingEntry);
    EXPECT_EQ(unwritable.status, 64);
    EXPECT_EQ(CountLines(unwritable.errors), 1) << unwritable.errors;
    EXPECT_NE(unwritable.errors.find("SETUP_TRANSCRIPT"), std::string::npos) << unwritable.errors;
}

TEST_F(BootTest, TheDosCurrentDirectoryIsTheUsersFolderWhenItLiesOnADrive) {
    Install("[progman]\nRunning = 0\n");
    fs::create_directories(C() / "Halvana" / "Idb");
    const std::vector<std::pair<std::string, std::string>> env = {
        {"SETUP_MACHINE", MachineFile().string()}, {"SETUP_UI", "script"}};
    // Only the child changes its working directory. The entry compares in upper case, so 11 also
    // shows that the host's "Halvana/Idb" was turned into DOS spelling.
    EXPECT_EQ(RunBoot(env, &CurrentDirectoryEntry, {"setup"}, C() / "Halvana" / "Idb").status, 11);
    EXPECT_EQ(RunBoot(env, &CurrentDirectoryEntry, {"setup"}, D()).status, 12);
    EXPECT_EQ(RunBoot(env, &CurrentDirectoryEntry, {"setup"}, Root()).status, 10)
        << "outside every drive: the root of C:";
}

}  // namespace
}  // namespace platform_test
