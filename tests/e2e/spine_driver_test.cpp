// The driver end to end: options, the main sequence's paths and the end of the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "spine_e2e.h"

namespace spinee2e {
namespace {

// Whole setup runs with scripted dialog answers are checked by exit status, dialogs, message
// boxes, logs and the files on the machine. A test sets up the package and the machine, then
// starts the run with its options and a script whose lines name a dialog and the control to press.
// Ids lists the dialogs in the order they appeared, a repeated one each time. In these tests
// status 0 is a finished run, 1 a fatal error, 2 an exit by the user or a wrong first disk, 3 a
// cancelled installation and 4 a refusal to start.
std::vector<long> Ids(const SpineRun& run) {
    return run.result.DialogIds();
}

TEST(SpineDriver, ACompleteUpdateShows213AndLogsIntoTheDestination) {
    SpineRun run;
    run.Run({}, "201 401\n");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.Installed());
    // The search window is checked through Opened because it does not appear in the dialog list
    // compared next.
    EXPECT_TRUE(run.Opened(202));  // the search
    EXPECT_EQ(Ids(run), (std::vector<long>{201, 213}));
    EXPECT_EQ(run.result.Dialogs(201)[0]["text"], "Welcome to the update.");
    EXPECT_TRUE(run.result.BoxTexts().empty());
    EXPECT_TRUE(run.rootLog.empty());
    ASSERT_FALSE(run.destLog.empty());
    // The handle count must be the log's last line; rfind with position 0 compares only its start,
    // since the number varies.
    EXPECT_EQ(run.destLog.back().rfind("Peak handles = ", 0), 0u);
    EXPECT_FALSE(support::HasLine(run.destLog, "Opt: Crash mode"));
}

TEST(SpineDriver, ASkippedWordAndASmallCStillSetCrashMode) {
    SpineRun run;
    // The word without a dash or slash must not end the reading of options, so the -c after it
    // still counts. Crash mode moves the log from the destination to the root.
    run.Run({"update", "-c"}, "201 401\n");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    ASSERT_FALSE(run.rootLog.empty());
    EXPECT_EQ(run.rootLog[0], "Opt: Crash mode");
    EXPECT_TRUE(run.destLog.empty());
}

TEST(SpineDriver, OptionMIsLogged) {
    SpineRun run;
    run.Run({"-C", "/m"}, "201 401\n");
    ASSERT_GE(run.rootLog.size(), 2u);
    // The lines follow the order of the options, and the slash form with a small letter works like
    // the dash form.
    EXPECT_EQ(run.rootLog[0], "Opt: Crash mode");
    EXPECT_EQ(run.rootLog[1], "Opt: Skip modem");
}

// P written as slash, letter, blank, directory, and as minus, small p, directory.
class SpinePreset : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(SpinePreset, PresetsTheDestinationWithoutSearchOrWelcome) {
    SpineRun run;
    // With no AppPath to find, the destination can come only from the option.
    run.machine.WriteFile("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=\r\n");  // no AppPath
    run.Run(GetParam());
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.Installed());
    EXPECT_FALSE(run.Opened(202));
    EXPECT_FALSE(run.DialogShown(201));
    // No launch program and a preset destination: "installed", not "updated".
    EXPECT_EQ(Ids(run), (std::vector<long>{221}));
}

INSTANTIATE_TEST_SUITE_P(Forms, SpinePreset,
                         ::testing::Values(std::vector<std::string>{"/P", "C:\\HALVANA"},
                                           std::vector<std::string>{"-pC:\\HALVANA"}));

TEST(SpineDriver, APresetRunWithALaunchProgramEndsWith213) {
    SpineRun run;
    run.package.LaunchProgram = "NUVREG.EXE";
    // Button 403 leaves 219 without starting the program, so no exec event follows, yet the run
    // ends with 213 rather than the 221 of a preset run without a launch program.
    run.Run({"-P", kDest}, "219 403\n");
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(Ids(run), (std::vector<long>{219, 213}));
    EXPECT_TRUE(run.result.Of("exec").empty());
}

TEST(SpineDriver, APresetRunWhoseSpaceCheckIsDeclinedShows222AndNoError) {
    SpineRun run;
    // 1000 free bytes against a member of 200000 make the space check fail for certain.
    run.machine.Set("disk C", "FreeBytes", "1000");
    run.package.AddFile("BIG.DAT", std::string(200000, 'b'));
    run.Run({"-P", kDest});
    EXPECT_EQ(run.result.exitStatus, 2) << run.result.err;
    EXPECT_FALSE(run.Installed());
    std::vector<long> ids = Ids(run);
    ASSERT_FALSE(ids.empty());
    // Only the last dialog is fixed; others may come before it.
    EXPECT_EQ(ids.back(), 222);
    for (const std::string& text : run.result.BoxTexts("error")) {
        // Error boxes as such are allowed here, but none may be the numbered fatal message,
        // because declining is the user's choice.
        EXPECT_EQ(text.find("An error (#"), std::string::npos);
    }
    EXPECT_TRUE(run.rootLog.empty());
}

TEST(SpineDriver, QuietFinishFromDShowsNoCompletionAndMakesNoProgramItem) {
    SpineRun run;
    // The item is fully described, so the missing DDE commands can only be due to -D; the next
    // test runs the same package without it.
    run.package.GroupName = "Halvana";
    run.package.ItemTitle = "Halvana";
    run.package.ItemFile = "VURO.EXE";
    run.Run({"-D"}, "201 401\n");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.Installed());
    EXPECT_EQ(Ids(run), (std::vector<long>{201}));
    EXPECT_TRUE(run.result.Of("dde").empty());
}

TEST(SpineDriver, WithoutDTheProgramItemIsMade) {
    SpineRun run;
    run.package.GroupName = "Halvana";
    run.package.ItemTitle = "Halvana";
    run.package.ItemFile = "VURO.EXE";
    run.Run({}, "201 401\n");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    bool added = false;
    for (const auto& e : run.result.Of("dde")) {
        // The match stops after the program's path, so the title is not fixed, and the command may
        // be anywhere among the events.
        added = added || e["command"].find("AddItem(C:\\HALVANA\\VURO.EXE") != std::string::npos;
    }
    EXPECT_TRUE(added) << run.result.transcriptText;
}

TEST(SpineDriver, QuietFinishStillAsksForTheRestart) {
    SpineRun run;
    // Here 408 in dialog 218 accepts the restart. -D leaves out 213 but not this question.
    run.Run({"-D", "-R"}, "201 401\n218 408\n");
    EXPECT_EQ(Ids(run), (std::vector<long>{201, 218}));
    ASSERT_EQ(run.result.Of("restart").size(), 1u);
    EXPECT_EQ(run.result.Of("restart")[0].Number("code"), 66);
}

TEST(SpineDriver, RestartLaterDoesNotRestart) {
    SpineRun run;
    run.Run({"-R"}, "201 401\n218 406\n");
    // Without -D the completion dialog comes first and the restart question after it.
    EXPECT_EQ(Ids(run), (std::vector<long>{201, 213, 218}));
    EXPECT_TRUE(run.result.Of("restart").empty());
}

TEST(SpineDriver, NotFirstDiskStopsAfterItsMessage) {
    SpineRun run;
    // A non-empty text is enough to stop the run. The scripted welcome answer stays unused,
    // because the check comes before the search and the first dialog.
    run.package.NotFirstDisk = "DISK2";
    run.Run({}, "201 401\n");
    EXPECT_EQ(run.result.exitStatus, 2);
    EXPECT_EQ(run.result.BoxTexts("error"),
              (std::vector<std::string>{"This is not the first disk of the setup program.\n"
                                        "Please insert Disk 1 and run SETUP.EXE"}));
    EXPECT_TRUE(Ids(run).empty());
    EXPECT_FALSE(run.Opened(202));
    EXPECT_FALSE(run.Installed());
}

TEST(SpineDriver, ExitIn205EndsAsAUserExitWithoutVersionFile) {
    SpineRun run;
    // The version file is asked for, so its absence below shows that the exit prevented it.
    run.package.WriteVersionInf = 1;
    run.Run({}, "201 403\n205 403\n");
    // Leaving takes two steps: 403 in the welcome opens 205, and 403 there confirms.
    EXPECT_EQ(run.result.exitStatus, 2);
    EXPECT_EQ(Ids(run), (std::vector<long>{201, 205}));
    EXPECT_TRUE(run.result.BoxTexts().empty());
    EXPECT_FALSE(run.Installed());
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\VERSION.INF"));
    // The log is already in the destination although nothing was installed there.
    EXPECT_TRUE(support::HasLine(run.destLog, "User exit"));
}

TEST(SpineDriver, ResumeIn205ReturnsToTheWelcome) {
    SpineRun run;
    // 407 in 205 goes back, so the script must answer the welcome a second time.
    run.Run({}, "201 403\n205 407\n201 401\n");
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(Ids(run), (std::vector<long>{201, 205, 201, 213}));
    EXPECT_TRUE(run.Installed());
}

TEST(SpineDriver, VersionFileHoldsTheApplicationAndVersion) {
    SpineRun run;
    run.package.WriteVersionInf = 1;
    run.package.VersionString = "2.5.1";
    run.Run({}, "201 401\n");
    ASSERT_TRUE(run.machine.Exists("C:\\HALVANA\\VERSION.INF"));
    std::string inf = run.machine.ReadFile("C:\\HALVANA\\VERSION.INF");
    // Each part is searched for separately, which leaves the order of the keys and any other lines
    // open.
    EXPECT_NE(inf.find("[Application Information]"), std::string::npos) << inf;
    EXPECT_NE(inf.find("Application=nuv.exe"), std::string::npos) << inf;
    EXPECT_NE(inf.find("Version=2.5.1"), std::string::npos) << inf;
}

TEST(SpineDriver, OptionVSurvivesTheBlocksWord) {
    SpineRun run;
    // The package says no and the option says yes; the option has to win.
    run.package.WriteVersionInf = 0;
    run.Run({"-V"}, "201 401\n");
    EXPECT_TRUE(run.machine.Exists("C:\\HALVANA\\VERSION.INF"));
    // A fresh run on its own machine, so the file written above cannot be mistaken for one made
    // without the option.
    SpineRun without;
    without.Run({}, "201 401\n");
    EXPECT_FALSE(without.machine.Exists("C:\\HALVANA\\VERSION.INF"));
}

TEST(SpineDriver, Dialog219IsShownAgainWhileTheLaunchFails) {
    SpineRun run;
    run.package.LaunchProgram = "NUVREG.EXE";
    // Makes each launch fail with result 2.
    run.machine.Set("exec", "Result", "2");
    // 412 tries the launch and 403 gives up. Two failed tries bring the dialog back twice, which
    // gives three times 219 but only two exec events.
    run.Run({}, "201 401\n219 412\n219 412\n219 403\n");
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(Ids(run), (std::vector<long>{201, 219, 219, 219, 213}));
    auto execs = run.result.Of("exec");
    ASSERT_EQ(execs.size(), 2u);
    // The program is told the destination through its own -P argument.
    EXPECT_EQ(execs[0]["command"], "NUVREG.EXE -P C:\\HALVANA");
    EXPECT_EQ(execs[0].Number("result"), 2);
}

TEST(SpineDriver, ALaunchedProgramGetsTheRestartAndWindowsIsNotRestarted) {
    SpineRun run;
    run.package.LaunchProgram = "NUVREG.EXE";
    run.Run({"-R"}, "201 401\n219 412\n");
    EXPECT_EQ(run.result.exitStatus, 0);
    // After a successful launch neither 213 nor the restart question 218 appears.
    EXPECT_EQ(Ids(run), (std::vector<long>{201, 219}));
    auto execs = run.result.Of("exec");
    ASSERT_EQ(execs.size(), 1u);
    // The restart is handed on as -R, and the blank at the end is part of the expected command.
    EXPECT_EQ(execs[0]["command"], "NUVREG.EXE -P C:\\HALVANA -R ");
    EXPECT_TRUE(run.result.Of("restart").empty());
}

TEST(SpineDriver, TheClientRunningRefusesToStart) {
    SpineRun run;
    run.machine.Set("running", "Windows", "NUV Frame25");
    // With -C a log would go to the root, so the empty root log below shows that the refusal comes
    // before any logging.
    run.Run({"-C"});
    EXPECT_EQ(run.result.exitStatus, 4);
    // The message goes to the error output as well as to the box, there with the exit status in
    // front.
    EXPECT_EQ(run.result.err,
              "setup: refused, exit status 4: Please exit Halvana before running the Setup "
              "program.\n");
    EXPECT_EQ(run.result.BoxTexts("error"),
              (std::vector<std::string>{"Please exit Halvana before running the Setup program."}));
    EXPECT_TRUE(run.rootLog.empty());
    EXPECT_TRUE(run.result.Of("dialog").empty());
}

TEST(SpineDriver, TheClientModuleLoadedRefusesToStart) {
    SpineRun run;
    // The loaded module is enough by itself, with no client window set, and its name is given in
    // small letters.
    run.machine.Set("running", "Modules", "vuro.exe");
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 4);
    EXPECT_EQ(run.result.BoxTexts("error"),
              (std::vector<std::string>{"Please exit Halvana before running the Setup program."}));
}

TEST(SpineDriver, AnInstallFileGivenWithXIsReadFromItsStart) {
    SpineRun run;
    auto file = run.machine.Root() / "package.bin";
    // The file holds only the built package, with no program in front of it, so reading has to
    // begin at its first byte.
    support::WriteHostFile(file, run.package.Build());
    // The plain setup binary is started here and gets its package only through -X.
    run.RunProgram(support::SetupBinary(), {"-C", "-X", file.string()}, "201 401\n");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.Installed());
    EXPECT_TRUE(support::HasLine(run.rootLog, "Opt: Install file = " + file.string()));
}

TEST(SpineDriver, TheLocatorTextOfTheProgramReachesTheDatabase) {
    SpineRun run;
    // The text must be missing beforehand, or finding it after the run would prove nothing.
    EXPECT_EQ(run.machine.ReadFile("C:\\HALVANA\\IDB\\MAIN.IDX").find("DISK1"), std::string::npos);
    support::RunOptions options;
    options.answers = "201 401\n";
    // RunPackage is called directly because the locator text is an argument of its own; the result
    // is stored in the run so that the checks read as elsewhere.
    run.result = support::RunPackage(run.machine, run.package, options, "DISK1");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_NE(run.machine.ReadFile("C:\\HALVANA\\IDB\\MAIN.IDX").find("DISK1"), std::string::npos);
}

TEST(SpineDriver, DecliningTheSpaceCheckAfterUpdateIsAUserExit) {
    SpineRun run;
    run.machine.Set("disk C", "FreeBytes", "1000");
    run.package.AddFile("BIG.DAT", std::string(200000, 'b'));
    // The same shortage as in the preset test, but reached after the welcome. The status is again
    // 2, and the completion dialog must not appear.
    run.Run({}, "201 401\n");
    EXPECT_EQ(run.result.exitStatus, 2) << run.result.err;
    EXPECT_FALSE(run.Installed());
    EXPECT_FALSE(run.DialogShown(213));
    for (const std::string& text : run.result.BoxTexts("error")) {
        EXPECT_EQ(text.find("An error (#"), std::string::npos);
    }
}

TEST(SpineDriver, ASecondCopyRefusesToStart) {
    SpineRun run;
    // The machine file has to exist on disk before it can be opened and locked.
    run.machine.Write();
    int lock = open(run.machine.MachineFile().c_str(), O_RDONLY);
    ASSERT_GE(lock, 0);
    // The test plays the first copy by holding the lock. LOCK_NB makes a lock held elsewhere fail
    // the test instead of blocking it.
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    run.Run({"-C"}, "201 401\n");
    // Closing the descriptor gives up the lock, so this must wait until the run has ended.
    close(lock);
    EXPECT_EQ(run.result.exitStatus, 4);
    EXPECT_EQ(run.result.err,
              "setup: refused, exit status 4: The Setup program is already running.\n");
    EXPECT_EQ(run.result.BoxTexts("error"),
              (std::vector<std::string>{"The Setup program is already running."}));
    EXPECT_TRUE(run.result.Of("dialog").empty());
    EXPECT_TRUE(run.rootLog.empty());
    EXPECT_FALSE(run.Installed());
}

TEST(SpineDriver, CancellingAPresetInstallEndsWith222AsAStop) {
    SpineRun run;
    for (int i = 0; i < 6; ++i) {
        run.package.AddFile("FILE" + std::to_string(i) + ".DAT", std::string(1000, 'f'));
    }
    // 406 in dialog 220 cancels, and the question that follows is answered with yes. Six members
    // give the run something to be interrupted in.
    run.Run({"-P", kDest}, "220 406 @1\nask yes\n");
    // Status 3 tells a cancelled installation from the 2 of a declined space check, although both
    // end with 222.
    EXPECT_EQ(run.result.exitStatus, 3) << run.result.err;
    std::vector<long> ids = Ids(run);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), 222);
    EXPECT_FALSE(run.DialogShown(221));
    for (const std::string& text : run.result.BoxTexts("error")) {
        EXPECT_EQ(text.find("An error (#"), std::string::npos);
    }
}

TEST(SpineDriver, AMemberCopyCutShortByAFullDiskReports9) {
    SpineRun run;
    // The members' temporary archives go to a nearly full D:; the destination has room.
    run.machine.AddDrive('D', "fixed");
    run.machine.MakeDir("D:\\TEMP");
    run.machine.Set("windows", "TempDir", "D:\\TEMP");
    run.machine.Set("disk D", "BytesPerSector", "512");
    run.machine.Set("disk D", "SectorsPerCluster", "1");
    // With clusters of 512 bytes this is room for 195 of them, while the member of 300000 bytes
    // needs 586. The copy therefore runs out of space part of the way through.
    run.machine.Set("disk D", "FreeBytes", "100000");
    run.package.AddRaw("BIG.DAT", support::Bytes(300000, 7));
    run.Run({}, "201 401\n");
    EXPECT_EQ(run.result.exitStatus, 1) << run.result.err;
    std::vector<std::string> retries = run.result.BoxTexts("retry");
    ASSERT_FALSE(retries.empty());
    // The user is first offered a retry; the fatal error comes only after that.
    EXPECT_EQ(retries[0].rfind("Setup needs more disk space.", 0), 0u);
    std::vector<std::string> errors = run.result.BoxTexts("error");
    ASSERT_FALSE(errors.empty());
    // The last error box must be number 9, whatever boxes came before it.
    EXPECT_EQ(errors.back(), FatalText(9));
    EXPECT_TRUE(support::HasLine(run.rootLog, "Fatal error #9"));
}

TEST(SpineDriver, ReviewThatIsLeftReturnsToTheWelcome) {
    SpineRun run;
    // 402 opens the review and 406 leaves it, so the welcome returns and needs its own answer.
    run.Run({}, "201 402\n208 406\n201 401\n");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(Ids(run), (std::vector<long>{201, 208, 201, 213}));
    EXPECT_TRUE(run.Installed());
}

TEST(SpineDriver, AnAcceptedReviewInstallsAtOnce) {
    SpineRun run;
    // The answer also carries the destination text for the review. Accepting it leads straight to
    // the installation, without a second welcome.
    run.Run({}, "201 402\n208 408 C:\\HALVANA\n");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(Ids(run), (std::vector<long>{201, 208, 213}));
    EXPECT_TRUE(run.Installed());
}

TEST(SpineDriver, NoClientFoundAsksWith215AndLeavingItIsAUserExit) {
    SpineRun run;
    // Both traces of a client are removed: WIN.INI has no AppPath, and the database in the usual
    // folder is not readable as one. With either left intact the search might succeed.
    run.machine.WriteFile("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=\r\n");
    run.machine.WriteFile("C:\\HALVANA\\IDB\\MAIN.IDX", "not a database");
    run.package.NotFoundText = "Halvana 2.0 for Windows";
    // No answers are scripted, and the run ends by leaving 215; the welcome is never reached.
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 2) << run.result.err;
    ASSERT_EQ(Ids(run), (std::vector<long>{215}));
    EXPECT_EQ(run.result.Dialogs(215)[0]["text"], "Halvana 2.0 for Windows");
    EXPECT_FALSE(run.Installed());
}

}  // namespace
}  // namespace spinee2e
