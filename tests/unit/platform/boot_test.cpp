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

namespace platform_test {
namespace {

struct ChildResult {
    int status = -1;
    std::string errors;
};

int g_entryCalls = 0;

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
    ++g_entryCalls;
    if (instance != 1 || show != 1) {
        return 90;
    }
    if (previous != 0) {
        return 91;
    }
    return std::string(commandLine) == "-c /x y" ? 7 : 92;
}

int FatalEntry(win::HINSTANCE, win::HINSTANCE, const char*, int) {
    win::FatalAppExit(0, "Setup cannot continue.");
}

// Runs Boot in a forked child with the given environment and collects its status and stderr.
ChildResult RunBoot(const std::vector<std::pair<std::string, std::string>>& env,
                    win::WinMainProc entry, std::vector<std::string> args = {"setup"}) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        dup2(pipeFds[1], STDERR_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);  // not a terminal: the script front end
        for (const char* name :
             {"SETUP_MACHINE", "SETUP_UI", "SETUP_TRANSCRIPT", "SETUP_ANSWERS", "DISPLAY"}) {
            unsetenv(name);
        }
        for (const auto& [name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int status =
            win::Boot(static_cast<int>(args.size()), argv.data(), entry, TestProgram());
        std::fflush(nullptr);
        _exit(g_entryCalls == 0 && status != 64 ? 99 : status);
    }
    close(pipeFds[1]);
    ChildResult result;
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        result.errors.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

int CountLines(const std::string& text) {
    int lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

class BootTest : public MachineTest {};

TEST_F(BootTest, WithoutAMachineOneLineNamingTheVariableAndExit64) {
    const ChildResult result = RunBoot({}, &RecordingEntry);
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(CountLines(result.errors), 1) << result.errors;
    EXPECT_NE(result.errors.find("SETUP_MACHINE"), std::string::npos) << result.errors;
}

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

TEST_F(BootTest, EntryGetsInstanceCommandLineAndShow) {
    Install("[progman]\nRunning = 0\n");
    const ChildResult result =
        RunBoot({{"SETUP_MACHINE", MachineFile().string()}, {"SETUP_UI", "script"}},
                &RecordingEntry, {"setup", "-c", "/x", "y"});
    EXPECT_EQ(result.status, 7) << result.errors;
}

TEST_F(BootTest, HeldMachineLockGivesAPreviousInstance) {
    Install("[progman]\nRunning = 0\n");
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

}  // namespace
}  // namespace platform_test
