// A run that cannot start because its front end cannot be made ends with 64 and one line on
// standard error that says why, and touches nothing on the machine.
#include <gtest/gtest.h>

#include <string>

#include "support/machine.h"
#include "support/run.h"

namespace {

// Counts newline characters, so text after the last newline is not counted: "a\n" gives 1, "a"
// gives 0. A result of 1 therefore also requires the message to end its line.
int LinesOf(const std::string& text) {
    int lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

TEST(FrontendStart, AnAnswersFileThatCannotBeReadStopsTheRunWithOneLine) {
    support::TempMachine machine;
    machine.Write();
    // Nothing creates this file in the machine's own temporary folder, so reading it must fail.
    // The other settings are usable, which leaves the answers file as the only reason to stop.
    const std::string answers = (machine.Root() / "no-such-answers.txt").string();
    const std::string transcript = (machine.Root() / "transcript.jsonl").string();
    const support::RunResult r = support::RunProgram(
        {support::SetupBinary().string()}, {{"SETUP_MACHINE", machine.MachineFile().string()},
                                            {"SETUP_UI", "script"},
                                            {"SETUP_ANSWERS", answers},
                                            {"SETUP_TRANSCRIPT", transcript}});
    EXPECT_EQ(r.exitStatus, 64) << r.err;
    EXPECT_EQ(LinesOf(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("SETUP_ANSWERS"), std::string::npos) << r.err;
    // The message has to give the path as well as the variable, so that a user can tell which file
    // was meant.
    EXPECT_NE(r.err.find(answers), std::string::npos) << r.err;
    // No log means that the run stopped before the setup proper began its work.
    EXPECT_FALSE(machine.Exists("C:\\update.log"));
}

TEST(FrontendStart, AnUnknownFrontEndStopsTheRunWithOneLine) {
    support::TempMachine machine;
    machine.Write();
    // No answers or transcript are passed, so the unknown name in SETUP_UI is what the message
    // must be about.
    const support::RunResult r = support::RunProgram(
        {support::SetupBinary().string()},
        {{"SETUP_MACHINE", machine.MachineFile().string()}, {"SETUP_UI", "telepathy"}});
    EXPECT_EQ(r.exitStatus, 64) << r.err;
    EXPECT_EQ(LinesOf(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("SETUP_UI"), std::string::npos) << r.err;
}

// Without a display the window front end would wait for clicks nobody can make.
TEST(FrontendStart, TheWindowFrontEndWithoutADisplayStopsTheRunWithOneLine) {
    support::TempMachine machine;
    machine.Write();
    // The three variables are set to empty values so that a display or SDL video driver configured
    // where the tests run cannot let the window open.
    const support::RunResult r =
        support::RunProgram({support::SetupBinary().string()},
                            {{"SETUP_MACHINE", machine.MachineFile().string()},
                             {"SETUP_UI", "gui"},
                             {"DISPLAY", ""},
                             {"WAYLAND_DISPLAY", ""},
                             {"SDL_VIDEODRIVER", ""}},
                            30);
    EXPECT_EQ(r.exitStatus, 64) << r.err;
    EXPECT_EQ(LinesOf(r.err), 1) << r.err;
    // Here the message is checked for the front end that was asked for, not for the name of the
    // variable.
    EXPECT_NE(r.err.find("gui"), std::string::npos) << r.err;
}

}  // namespace
