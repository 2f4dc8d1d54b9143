// Whole setup runs that install packages: installed bytes and DOS stamps, system files, the
// game PIF, the log, and the copy dialog's gauge and current-file texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/install_e2e.h"
#include "install/pif.h"
#include "support/tempdir.h"

namespace {

using installe2e::InstallRun;
using installe2e::Stamp;
using installe2e::StampOf;

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(InstallWalk, FilesSystemFileAndGameAreInstalled) {
    InstallRun run;
    // DOS file times count seconds in steps of two, so the stamps here have even seconds; an odd
    // one could not come back unchanged from the installed file.
    const auto stampA = Stamp(2023, 3, 4, 5, 6, 8);
    const auto stampB = Stamp(2021, 12, 31, 23, 59, 58);
    const auto stampDll = Stamp(2024, 1, 2, 3, 4, 6);
    const std::string a = Repeat("program A ", 300);
    const std::string b = Repeat("data\r\n", 1000);
    run.package.AddFile("A.EXE", a, stampA);
    run.package.AddFile("DATA\\B.DAT", b, stampB);
    run.package.AddFile("SYSTEM\\NEW.DLL", "new library", stampDll);
    run.package.AddFile("DOSGAME.EXE", "MZ game");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;

    EXPECT_EQ(run.Read("C:\\HALVANA\\A.EXE"), a);
    EXPECT_EQ(run.DosStamp("C:\\HALVANA\\A.EXE"), StampOf(stampA));
    EXPECT_EQ(run.Read("C:\\HALVANA\\DATA\\B.DAT"), b);
    EXPECT_EQ(run.DosStamp("C:\\HALVANA\\DATA\\B.DAT"), StampOf(stampB));
    EXPECT_EQ(run.Read("C:\\WINDOWS\\SYSTEM\\NEW.DLL"), "new library");
    EXPECT_EQ(run.DosStamp("C:\\WINDOWS\\SYSTEM\\NEW.DLL"), StampOf(stampDll));
    // The library is first unpacked into the program folder and copied from there, as the log line
    // below shows. These two checks make sure that the intermediate file is removed and that no
    // second copy stays under a SYSTEM subfolder.
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\NEW.DLL"));
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\SYSTEM\\NEW.DLL"));
    EXPECT_EQ(run.Read("C:\\HALVANA\\DOSGAME.EXE"), "MZ game");
    const std::string pif = run.Read("C:\\WINDOWS\\DOSGAME.PIF");
    // The size is asserted first because the byte and the substring below need a string at least
    // that long. The path takes 22 characters from 0x24, and the 23rd is the NUL that ends it.
    ASSERT_EQ(pif.size(), 545u);
    EXPECT_EQ(static_cast<unsigned char>(pif[1]), 0x13);
    EXPECT_EQ(pif.substr(0x24, 23), std::string("C:\\HALVANA\\DOSGAME.EXE") + '\0');

    for (const char* line : {"Preparing dest dir", "Installing files",
                             "Copy C:\\HALVANA\\NEW.DLL -> C:\\WINDOWS\\SYSTEM\\NEW.DLL",
                             "Created C:\\WINDOWS\\DOSGAME.PIF"})
        EXPECT_TRUE(run.Logged(line)) << line;
    // Nothing is left in the temporary folder.
    EXPECT_TRUE(std::filesystem::is_empty(run.machine.Host("C:\\WINDOWS\\TEMP")));

    const long sa = static_cast<long>(a.size()), sb = static_cast<long>(b.size());
    const long sd = 11, sg = 7;
    EXPECT_EQ(run.Gauge("range"), std::vector<long>{sa + sb + sd + sg});
    // A position is the sum of the sizes before a member, set as the walk reaches it, and one more
    // closes the walk at the full range: 0, 3000, 9000, 9011, 9018. Four members therefore give
    // five positions.
    EXPECT_EQ(run.Gauge("pos"),
              (std::vector<long>{0, sa, sa + sb, sa + sb + sd, sa + sb + sd + sg}));
    // Each installed member sets the text twice. For an ordinary file both are its target path;
    // the system file shows its bare name first and then the path it is unpacked to.
    EXPECT_EQ(run.CurrentFiles(),
              (std::vector<std::string>{"C:\\HALVANA\\A.EXE", "C:\\HALVANA\\A.EXE",
                                        "C:\\HALVANA\\DATA\\B.DAT", "C:\\HALVANA\\DATA\\B.DAT",
                                        "NEW.DLL", "C:\\HALVANA\\NEW.DLL",
                                        "C:\\HALVANA\\DOSGAME.EXE", "C:\\HALVANA\\DOSGAME.EXE"}));
    EXPECT_EQ(run.result.Of("open").size(), run.result.Of("close").size());
    EXPECT_EQ(run.result.DialogIds(), (std::vector<long>{201, 213}));
}

TEST(InstallWalk, ShippedLibraryFirstStartsTheWalkAtTheSecondEntry) {
    InstallRun run;
    run.package.AddRaw("dunzip.dll", support::ToBytes("library image"));
    run.package.AddFile("A.TXT", "aaaa");
    run.package.AddFile("B.TXT", "bbbbbb");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.Read("C:\\HALVANA\\dunzip.dll"), "library image");
    EXPECT_EQ(run.Read("C:\\HALVANA\\A.TXT"), "aaaa");
    EXPECT_EQ(run.Read("C:\\HALVANA\\B.TXT"), "bbbbbb");
    EXPECT_EQ(run.Gauge("range"), std::vector<long>{13 + 4 + 6});
    // The library's 13 bytes belong to the range, but the walk starts behind them: the first
    // position is 13, not 0, then 13 + 4 = 17 and 17 + 6 = 23.
    EXPECT_EQ(run.Gauge("pos"), (std::vector<long>{13, 17, 23}));
    EXPECT_EQ(run.CurrentFiles(),
              (std::vector<std::string>{"C:\\HALVANA\\A.TXT", "C:\\HALVANA\\A.TXT",
                                        "C:\\HALVANA\\B.TXT", "C:\\HALVANA\\B.TXT"}));
}

TEST(InstallWalk, PreservedMemberIsNotInstalledButMovesTheGauge) {
    InstallRun run;
    run.machine.WriteFile("C:\\HALVANA\\USER.CFG", "mine");
    // A rule with an empty right side keeps the user's file where the destination already has one,
    // hence the USER.CFG written before the run.
    run.package.RenameRules = {{"*.CFG", ""}};
    run.package.AddFile("A.TXT", "aaaa");
    run.package.AddFile("USER.CFG", "shipped settings");
    run.package.AddFile("B.TXT", "bb");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.Read("C:\\HALVANA\\USER.CFG"), "mine");
    EXPECT_EQ(run.Read("C:\\HALVANA\\B.TXT"), "bb");
    EXPECT_TRUE(run.Logged("Not installing USER.CFG (preserved)"));
    // No position for the preserved member; its size shows at the next one.
    EXPECT_EQ(run.Gauge("pos"), (std::vector<long>{0, 4 + 16, 4 + 16 + 2}));
    // Two texts each for A.TXT and B.TXT and none for USER.CFG. The 4 that would have been its
    // position is likewise missing above, where the gauge jumps from 0 to 4 + 16 = 20.
    EXPECT_EQ(run.CurrentFiles().size(), 4u);
}

TEST(InstallWalk, LongPathsShowTheirTail) {
    InstallRun run;
    // C:\HALVANA\ is 11 characters: 30 and 31 in all.
    run.package.AddFile("SUBDIR01\\ABCDEF.TXT", "30");
    // The lower-case name shows that the dialog's text is put in upper case, as full31 below
    // expects.
    run.package.AddFile("subdir01\\abcdefg.txt", "31");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    const std::string thirty = "C:\\HALVANA\\SUBDIR01\\ABCDEF.TXT";
    const std::string full31 = "C:\\HALVANA\\SUBDIR01\\ABCDEFG.TXT";
    ASSERT_EQ(thirty.size(), 30u);
    ASSERT_EQ(full31.size(), 31u);
    // Up to 30 characters a path is shown whole. One of 31 is cut to "..." and its last 24
    // characters, so substr(7) drops "C:\HALV" and leaves "...ANA\SUBDIR01\ABCDEFG.TXT", 27 in
    // all.
    const std::string shown31 = "..." + full31.substr(31 - 24);
    EXPECT_EQ(run.CurrentFiles(), (std::vector<std::string>{thirty, thirty, shown31, shown31}));
    EXPECT_EQ(run.Read("C:\\HALVANA\\SUBDIR01\\abcdefg.txt"), "31");
}

TEST(InstallWalk, SystemMemberWithALongTargetShowsItsBaseNameTwice) {
    InstallRun run;
    const std::string dest = "C:\\HALVANA\\CLIENTS\\VERSION2";
    targettest::MakeInstallation(run.machine, dest);
    run.package.AddFile("SYSTEM\\LONGNAME.DLL", "dll");
    run.package.AddFile("SYSTEM\\SUB\\X.DLL", "deeper system folder: ordinary");
    run.Run("", {"-P", dest});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    const std::string deeper = dest + "\\SYSTEM\\SUB\\X.DLL";
    const std::string deeperShown = "..." + deeper.substr(deeper.size() - 24);
    // With -P the copy dialog is 220, so its texts are asked for by that number. The system file's
    // target has 40 characters and falls back to the bare name in the second text, where a short
    // path would be shown in full. The ordinary file shows its shortened path both times.
    EXPECT_EQ(run.CurrentFiles(220),
              (std::vector<std::string>{"LONGNAME.DLL", "LONGNAME.DLL", deeperShown, deeperShown}));
    EXPECT_EQ(run.Read("C:\\WINDOWS\\SYSTEM\\LONGNAME.DLL"), "dll");
    EXPECT_EQ(run.Read(deeper), "deeper system folder: ordinary");
}

TEST(InstallWalk, SharingDriverRewritesSystemIniAndOffersARestart) {
    InstallRun run;
    const std::string before = run.Read("C:\\WINDOWS\\SYSTEM.INI");
    run.package.AddFile("SYSTEM\\VSHARE.386", "driver");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.Read("C:\\WINDOWS\\SYSTEM\\VSHARE.386"), "driver");
    EXPECT_EQ(run.Read("C:\\WINDOWS\\SYSTEM.NUV"), before);
    // The whole text is compared, so the driver's line has to stand at the end of [386Enh], before
    // [drivers], and nothing else may differ.
    EXPECT_EQ(run.Read("C:\\WINDOWS\\SYSTEM.INI"),
              "[boot]\r\nshell=progman.exe\r\n\r\n[386Enh]\r\ndevice=*vpicd\r\n\r\n"
              "device=vshare.386\r\n\r\n[drivers]\r\n");
    EXPECT_TRUE(run.Logged("Successfully added sharing"));
    auto ids = run.result.DialogIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 218L), ids.end());
}

// An earlier run was killed between the two renames of its rewrite: SYSTEM.NUV and the finished
// copy stand, SYSTEM.INI is gone. This run puts SYSTEM.INI back first, then adds the driver.
TEST(InstallWalk, SystemIniLostByAnInterruptedRunIsRestoredBeforeAnythingElse) {
    InstallRun run;
    const std::string before = run.Read("C:\\WINDOWS\\SYSTEM.INI");
    run.machine.WriteFile("C:\\WINDOWS\\SYSTEM.NUV", before);
    // This copy breaks off in mid-line and has no [boot] section: if the run took it for the new
    // SYSTEM.INI, the exact comparison below would fail.
    run.machine.WriteFile("C:\\WINDOWS\\NUVSITMP.SHT", "[386Enh]\r\ndevice=vsh");
    std::filesystem::remove(run.machine.Host("C:\\WINDOWS\\SYSTEM.INI"));
    run.package.AddFile("SYSTEM\\VSHARE.386", "driver");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.Logged("Restored system.ini from system.nuv"));
    // The restore has to come before the driver step opens SYSTEM.INI; the other way round that
    // step would find no file to open.
    EXPECT_FALSE(run.Logged("Couldn't open system.ini!"));
    EXPECT_TRUE(run.Logged("Successfully added sharing"));
    EXPECT_EQ(run.Read("C:\\WINDOWS\\SYSTEM.INI"),
              "[boot]\r\nshell=progman.exe\r\n\r\n[386Enh]\r\ndevice=*vpicd\r\n\r\n"
              "device=vshare.386\r\n\r\n[drivers]\r\n");
    EXPECT_EQ(run.Read("C:\\WINDOWS\\SYSTEM.NUV"), before);
    EXPECT_FALSE(run.machine.Exists("C:\\WINDOWS\\NUVSITMP.SHT"));
}

// Without the driver in the package the restored SYSTEM.INI is all this run changes of it.
TEST(InstallWalk, SystemIniIsRestoredAlsoWhenThePackageLeavesItAlone) {
    InstallRun run;
    const std::string before = run.Read("C:\\WINDOWS\\SYSTEM.INI");
    run.machine.WriteFile("C:\\WINDOWS\\SYSTEM.NUV", before);
    std::filesystem::remove(run.machine.Host("C:\\WINDOWS\\SYSTEM.INI"));
    // The package has no system file, so nothing in it leads to SYSTEM.INI and the restore must
    // happen on its own.
    run.package.AddFile("NUV.EXE", "program");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.Logged("Restored system.ini from system.nuv"));
    EXPECT_EQ(run.Read("C:\\WINDOWS\\SYSTEM.INI"), before);
}

TEST(InstallWalk, NotNewerSystemFileIsRetained) {
    InstallRun run;
    run.machine.WriteFile("C:\\WINDOWS\\SYSTEM\\OLD.DLL", "installed");
    // The stamp is set after the write, because writing gives the file the current time. It equals
    // the shipped one to the second: on a tie the installed file stays.
    targettest::SetDosTime(run.machine.Host("C:\\WINDOWS\\SYSTEM\\OLD.DLL"),
                           Stamp(2024, 6, 15, 12, 30, 0));
    run.package.AddFile("SYSTEM\\OLD.DLL", "shipped", Stamp(2024, 6, 15, 12, 30, 0));
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.Read("C:\\WINDOWS\\SYSTEM\\OLD.DLL"), "installed");
    EXPECT_TRUE(run.Logged("Retaining existing"));
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\OLD.DLL"));
}

TEST(InstallWalk, SystemFileInUseCancelledStopsTheInstall) {
    InstallRun run;
    // Names OLD.DLL as a loaded module, which keeps the run from replacing it. The installed file
    // is dated 2020 and the shipped one 2024, so the run does want to replace it and gets as far
    // as asking.
    run.machine.Set("running", "Modules", "OLD.DLL");
    run.machine.WriteFile("C:\\WINDOWS\\SYSTEM\\OLD.DLL", "installed");
    targettest::SetDosTime(run.machine.Host("C:\\WINDOWS\\SYSTEM\\OLD.DLL"),
                           Stamp(2020, 1, 1, 0, 0, 0));
    run.package.AddFile("SYSTEM\\OLD.DLL", "newer", Stamp(2024, 6, 15, 12, 30, 0));
    run.package.AddFile("LATER.TXT", "never");
    // Two scripted retries for three boxes: the file is still in use after both, and the third
    // box, left without an answer, ends the install.
    run.Run("retry retry\nretry retry\n");
    EXPECT_EQ(run.result.exitStatus, 3);
    EXPECT_EQ(run.result.BoxTexts("retry").size(), 3u);
    EXPECT_EQ(run.Read("C:\\WINDOWS\\SYSTEM\\OLD.DLL"), "installed");
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\LATER.TXT"));
    EXPECT_TRUE(run.Logged("User stopped install"));
    auto ids = run.result.DialogIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 212L), ids.end());
}

}  // namespace

namespace {

TEST(InstallWalk, PackageMadeByTheBuilderToolInstalls) {
    InstallRun run;
    support::TempDir work("nuvmk");
    support::WriteHostText(work.path() / "files" / "CLIENT.EXE", "MZ client 2.1");
    support::WriteHostText(work.path() / "files" / "HELP.HLP", std::string(5000, 'h'));
    support::WriteHostText(work.path() / "files" / "NEW.DLL", "library");
    support::WriteHostText(work.path() / "files" / "USER.CFG", "shipped");
    // The settings other tests give the package builder in code, here in text form: "*.CFG =" with
    // nothing after the sign is the keep rule. The source paths match the files written beside the
    // manifest. USER.CFG has no time line; it is not installed, so no stamp of it is checked.
    support::WriteHostText(work.path() / "manifest.ini",
                           "[setup]\nAcceptedDbVersions = 0x6D\n\n"
                           "[DestSubdirs]\nHELP\n\n"
                           "[RenameRules]\n*.CFG =\n\n"
                           "[member]\nname = CLIENT.EXE\nsource = files/CLIENT.EXE\n"
                           "time = 2024-06-15 12:30:00\n\n"
                           "[member]\nname = HELP\\HELP.HLP\nsource = files/HELP.HLP\n"
                           "time = 2023-01-02 03:04:06\n\n"
                           "[member]\nname = USER.CFG\nsource = files/USER.CFG\n\n"
                           "[member]\nname = SYSTEM\\NEW.DLL\nsource = files/NEW.DLL\n"
                           "time = 2022-02-03 04:05:06\n");
    run.machine.WriteFile("C:\\HALVANA\\USER.CFG", "mine");
    const std::filesystem::path program = run.machine.Root() / "SETUP.EXE";
    // The tool joins the package to the setup program and writes both as SETUP.EXE, which is then
    // run in place of a package built by the test.
    support::RunResult made = support::RunProgram(
        {support::ToolBinary("mkpackage").string(), (work.path() / "manifest.ini").string(),
         "--attach", support::SetupBinary().string(), "-o", program.string()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    run.RunProgram(program);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.Read("C:\\HALVANA\\CLIENT.EXE"), "MZ client 2.1");
    EXPECT_EQ(run.DosStamp("C:\\HALVANA\\CLIENT.EXE"), StampOf(Stamp(2024, 6, 15, 12, 30, 0)));
    EXPECT_EQ(run.Read("C:\\HALVANA\\HELP\\HELP.HLP"), std::string(5000, 'h'));
    EXPECT_EQ(run.DosStamp("C:\\HALVANA\\HELP\\HELP.HLP"), StampOf(Stamp(2023, 1, 2, 3, 4, 6)));
    EXPECT_EQ(run.Read("C:\\HALVANA\\USER.CFG"), "mine");
    EXPECT_EQ(run.Read("C:\\WINDOWS\\SYSTEM\\NEW.DLL"), "library");
    EXPECT_EQ(run.DosStamp("C:\\WINDOWS\\SYSTEM\\NEW.DLL"), StampOf(Stamp(2022, 2, 3, 4, 5, 6)));
    EXPECT_TRUE(run.Logged("Not installing USER.CFG (preserved)"));
    // CLIENT.EXE, HELP.HLP, USER.CFG and NEW.DLL in that order. The kept USER.CFG counts in the
    // range but has no position of its own, so 13 is followed by 5020 and then by 5027.
    const long total = 13 + 5000 + 7 + 7;
    EXPECT_EQ(run.Gauge("range"), std::vector<long>{total});
    EXPECT_EQ(run.Gauge("pos"), (std::vector<long>{0, 13, 13 + 5000 + 7, total}));
}

TEST(InstallWalk, CancelInThePresetCopyDialogRemovesWhatWasInstalled) {
    InstallRun run;
    // Lets KEEP.CFG be passed over, so the gauge starts at its 7 bytes, and gives the cleanup a
    // file of the user's that it has to leave alone.
    run.machine.WriteFile("C:\\HALVANA\\KEEP.CFG", "mine");
    run.package.RenameRules = {{"*.CFG", ""}};
    run.package.AddFile("KEEP.CFG", "shipped");
    run.package.AddFile("FIRST.TXT", "first");
    run.package.AddFile("SECOND.TXT", "second");
    run.package.AddFile("THIRD.TXT", "third");
    // Cancel during the third pump after the dialog opened (FIRST.TXT is complete then).
    run.Run("220 406 @3\nask yes\n", {"-P", "C:\\HALVANA"});
    EXPECT_EQ(run.result.exitStatus, 3);
    EXPECT_TRUE(run.Logged("User stopped install"));
    EXPECT_TRUE(run.Logged("Cleaning up"));
    // FIRST.TXT was complete (the walk had moved on to SECOND.TXT) and is removed again.
    EXPECT_EQ(run.Gauge("pos", 220), (std::vector<long>{7, 12}));
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\FIRST.TXT"));
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\THIRD.TXT"));
    EXPECT_EQ(run.Read("C:\\HALVANA\\KEEP.CFG"), "mine");
    EXPECT_EQ(run.result.BoxTexts("ask"),
              std::vector<std::string>{"Are you sure you want to cancel the install?"});
    auto ids = run.result.DialogIds();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 212L), ids.end());
}

}  // namespace

namespace {

TEST(InstallWalk, MergeListMembersArePassedOverAndMerged) {
    InstallRun run;
    support::Bytes news = targettest::Database(std::nullopt, 0x01000402);
    targettest::PutRecord(news, 0x22000001, support::ToBytes("fresh news record"));
    run.package.MergeMembersA = {"IDB\\NEWS.DB"};
    run.package.AddFile("A.TXT", "aaaa");
    run.package.AddRaw("IDB\\NEWS.DB", news);
    run.package.AddFile("B.TXT", "bb");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.Logged("Not installing IDB\\NEWS.DB (merged)"));
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\IDB\\NEWS.DB"));
    EXPECT_EQ(run.Read("C:\\HALVANA\\B.TXT"), "bb");
    const long n = static_cast<long>(news.size());
    // The range leaves the merged member out, while the positions count its n bytes when the walk
    // passes it: 0 for A.TXT, 4 + n for B.TXT and 4 + n + 2 at the end. A preserved member is
    // counted in both.
    EXPECT_EQ(run.Gauge("range"), std::vector<long>{4 + 2});
    EXPECT_EQ(run.Gauge("pos"), (std::vector<long>{0, 4 + n, 4 + n + 2}));
    // The merge read the member from the package.
    EXPECT_NE(run.Read("C:\\HALVANA\\IDB\\MAIN.IDX").find("fresh news record"), std::string::npos);
}

}  // namespace
