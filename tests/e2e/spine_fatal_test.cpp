// Packages that cannot be read end the run with the fatal-error report.
#include <gtest/gtest.h>

#include <algorithm>

#include "spine_e2e.h"

namespace spinee2e {
namespace {

// Checks a run that has already been made through SpineRun, since the logs are read there. The
// ASSERT lines leave just this helper, so a calling test carries on after one fails.
void ExpectReported(const SpineRun& run, unsigned code) {
    EXPECT_EQ(run.result.exitStatus, 1) << run.result.err;
    std::vector<std::string> errors = run.result.BoxTexts("error");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), FatalText(code));
    EXPECT_TRUE(support::HasLine(run.rootLog, "Fatal error #" + std::to_string(code)));
    // The size check has to come first: with a single line, size() - 2 would wrap round to a huge
    // index.
    ASSERT_GE(run.rootLog.size(), 2u);
    EXPECT_EQ(run.rootLog.back(), "Fatal error #" + std::to_string(code));
    // rfind with position 0 can match at the start alone, so this is a prefix test and the handle
    // count after it may be any number.
    EXPECT_EQ(run.rootLog[run.rootLog.size() - 2].rfind("Peak handles = ", 0), 0u);
    // ReadLogs gives an empty vector both for a missing log and for one without lines, so either
    // passes here.
    EXPECT_TRUE(run.destLog.empty());
    // Nothing of the main sequence ran.
    EXPECT_TRUE(run.result.Of("dialog").empty());
    EXPECT_FALSE(run.Installed());
}

TEST(SpineFatal, ASetupWithoutAPackageReports1) {
    SpineRun run;
    run.RunProgram(support::SetupBinary());
    ExpectReported(run, 1);
}

TEST(SpineFatal, AMissingInstallFileReports3) {
    SpineRun run;
    run.RunProgram(support::SetupBinary(), {"-X", "C:\\NONE.PKG"});
    ExpectReported(run, 3);
    EXPECT_TRUE(support::HasLine(run.rootLog, "Opt: Install file = C:\\NONE.PKG"));
}

TEST(SpineFatal, ABlockWithoutItsMagicReports18) {
    SpineRun run;
    support::Bytes bytes = run.package.Build();
    // The length stays as built, so the wrong first two bytes are all that the reader can object
    // to.
    bytes[0] = 'P';
    bytes[1] = 'K';
    run.RunBytes(bytes);
    ExpectReported(run, 18);
}

TEST(SpineFatal, ABlockCutShortReports5) {
    SpineRun run;
    support::Bytes bytes = run.package.Build();
    bytes.resize(30);  // inside the welcome text
    run.RunBytes(bytes);
    ExpectReported(run, 5);
}

TEST(SpineFatal, AStringOverItsLimitReports5) {
    SpineRun run;
    run.package.FrameTitle = std::string(64, 'F');
    run.RunBytes(run.package.Build());
    ExpectReported(run, 5);
}

TEST(SpineFatal, ATableCutShortReports6) {
    SpineRun run;
    support::Bytes header = run.package.BuildHeader();
    // The header ends with the file table, so dropping its last bytes leaves the welcome and the
    // other fields whole. That is why the code is 6 and not the 5 of a cut block.
    header.resize(header.size() - 3);  // inside the only entry's sizes
    run.RunBytes(header);
    ExpectReported(run, 6);
}

TEST(SpineFatal, AFatalErrorWithARestartPendingRestartsWithoutAsking) {
    SpineRun run;
    support::Bytes bytes = run.package.Build();
    bytes.resize(30);
    // The same damage as in the cut block test, now with -R. The error must still be reported in
    // full, followed by exactly one restart and no dialog.
    run.RunBytes(bytes, {"-R"});
    ExpectReported(run, 5);
    auto restarts = run.result.Of("restart");
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0].Number("code"), 66);
}

TEST(SpineFatal, ALocatorOffsetNoSeekCanReachReports4) {
    SpineRun run;
    auto program = run.machine.Root() / "setup-far";
    support::AttachPackage(support::SetupBinary(), run.package.Build(), program);
    support::Bytes image = support::ReadHostFile(program);
    support::Bytes marker = support::LocatorMarker();
    auto at = std::search(image.begin(), image.end(), marker.begin(), marker.end());
    // Without a match, the writes below would run past the end of the image.
    ASSERT_NE(at, image.end());
    // Bytes 8 to 11, counted from the start of the marker, hold the package offset. All four get
    // the same value, so the result does not depend on byte order.
    for (int i = 0; i < 4; ++i)
        at[8 + i] = 0xF0;  // 0xF0F0F0F0: beyond what a seek reaches
    support::WriteHostFile(program, image);
    run.RunProgram(program);
    ExpectReported(run, 4);
}

// With the client on D: and C: full, the fatal report's log cannot go to c:\update.log: it
// goes to the destination, and standard error says where.
TEST(SpineFatal, TheLogOfAFatalErrorOnAFullDriveCGoesToTheDestination) {
    // SpineRun is not used here because its constructor puts the client on C:.
    support::TempMachine machine;
    machine.AddDrive('D', "fixed");
    targettest::MakeInstallation(machine, "D:\\HALVANA");
    machine.WriteFile("C:\\WINDOWS\\WIN.INI",
                      "[windows]\r\nload=\r\n\r\n[VURO]\r\nAppPath=D:\\HALVANA\r\n");
    machine.MakeDir("D:\\TEMP");
    // Temporary files are sent to D: as well, because C: is given no free bytes.
    machine.Set("windows", "TempDir", "D:\\TEMP");
    machine.Set("disk C", "FreeBytes", "0");
    support::PackageBuilder package;
    package.AcceptedDbVersions = {0x6D};
    // A member whose size differs from the table's: fatal error 21 after the install began.
    package.AddRaw("A.TXT", support::ZipMember("A.TXT", support::ToBytes("abc")), 4);
    support::RunOptions options;
    // Unlike the other packages here, this one fails after the dialogs, so the run needs answers
    // to get that far.
    options.answers = "201 401\n";
    const support::RunResult result = support::RunPackage(machine, package, options);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_FALSE(machine.Exists("C:\\update.log"));
    ASSERT_TRUE(machine.Exists("D:\\HALVANA\\update.log"));
    const auto log = support::LogLines(machine.ReadFile("D:\\HALVANA\\update.log"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Fatal error #21");
    // An earlier line must be there too: the destination gets the whole log, not just the closing
    // error.
    EXPECT_TRUE(support::HasLine(log, "Most recent = D:\\HALVANA"))
        << machine.ReadFile("D:\\HALVANA\\update.log");
    EXPECT_NE(result.err.find("setup: update.log could not be written to c:\\update.log; it was "
                              "written to D:\\HALVANA\\update.log\n"),
              std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace spinee2e
