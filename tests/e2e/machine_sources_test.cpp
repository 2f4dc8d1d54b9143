// Whole setup runs on the machines people already have: a Wine prefix and a DOSBox
// configuration, each made in a temporary folder, and a machine file over one of them.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/machine_sources_e2e.h"
#include "support/run.h"
#include "unit/destination/client_tree.h"

namespace {

namespace fs = std::filesystem;
using sourcee2e::At;
using sourcee2e::Count;
using sourcee2e::SourceRun;
using targettest::Day;
using targettest::Installation;
using targettest::MakeInstallationAt;

TEST_F(SourceRun, WinePrefixRunInstallsIntoTheClientOnItsFixedDrive) {
    // The links are relative to dosdevices, where they stand, so "../drive_d" is a folder of the
    // prefix. E: counts as a CD-ROM by the registry line alone; its folder is an ordinary one.
    const fs::path prefix =
        MakePrefix({{"c:", "../drive_c"}, {"d:", "../drive_d"}, {"e:", "../cdrom"}, {"z:", "/"}},
                   "\"e:\"=\"cdrom\"");
    MakeInstallationAt(prefix / "drive_d" / "halvana", At(Day(4)));
    MakeInstallationAt(prefix / "cdrom" / "HALVANA", At(Day(20)));  // newer, but on a CD-ROM

    Run(prefix);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.DialogIds(), (std::vector<long>{201, 213}));
    const fs::path client = prefix / "drive_d" / "halvana";
    EXPECT_TRUE(Installed(client));
    EXPECT_FALSE(Installed(prefix / "cdrom" / "HALVANA"));
    const auto log = Log(client / "update.log");
    EXPECT_TRUE(support::HasLine(log, "Most recent = D:\\HALVANA")) << result.err;
    EXPECT_TRUE(SearchedDrive('D'));
    EXPECT_FALSE(SearchedDrive('E'));
    EXPECT_FALSE(SearchedDrive('Z'));

    // WIN.INI is Wine's own lower-case file, changed in place.
    const fs::path windows = prefix / "drive_c" / "windows";
    // The exact list shows that no second WIN.INI in upper case was made beside Wine's win.ini on
    // a host that tells case apart, and that no work file stays behind.
    EXPECT_EQ(Names(windows),
              (std::vector<std::string>{"system", "system.ini", "temp", "win.ini"}));
    EXPECT_NE(support::ReadHostText(windows / "win.ini").find("AppPath=D:\\HALVANA"),
              std::string::npos);
    // The notice about Z: comes once, and the skipped CD-ROM adds no second "not searched".
    EXPECT_EQ(Count(result.err, "Z: (/)"), 1u) << result.err;
    EXPECT_EQ(Count(result.err, "not searched"), 1u) << result.err;
}

// A Z: drive on the host's root would make the search crawl the whole host: the client that
// lies under it is not found, and nothing under it is judged.
TEST_F(SourceRun, WinePrefixRootDriveIsNotSearched) {
    const fs::path prefix = MakePrefix({{"c:", "../drive_c"}, {"z:", "/"}}, "");
    // Beside both the prefix and the home folder, so the one way to this client from the machine
    // is through Z:.
    const fs::path hidden = Root() / "outside" / "HALVANA";
    MakeInstallationAt(hidden, At(Day(4)));

    Run(prefix, {"-C"});
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_FALSE(SearchedDrive('Z'));
    // Needed for front(), and also for the check of Z: above, which would pass on an empty list
    // too.
    ASSERT_FALSE(Shown().empty());
    EXPECT_EQ(Shown().front(), "C:\\");
    EXPECT_TRUE(fs::exists(hidden / "IDB" / "MAIN.ind"));  // judging would have removed it
    EXPECT_FALSE(Installed(hidden));
    // With no client found the log goes to the root of C: instead of a client's folder.
    const auto log = Log(prefix / "drive_c" / "update.log");
    EXPECT_TRUE(support::HasLine(log, "No previous ver found"));
    EXPECT_EQ(Count(result.err, "drive Z: (/) lies outside the prefix and the home folder"), 1u)
        << result.err;
}

TEST_F(SourceRun, DosboxConfigurationRunInstallsIntoTheClientOnItsMountedDrive) {
    // Folders are relative to the configuration's own folder, and the quotes keep the space in
    // "games disk". The -t option makes E: a CD-ROM and A: a floppy, so neither is searched. The
    // lines after the mounts start Windows and mount nothing.
    const fs::path conf = MakeConf(
        "@echo off\r\n"
        "mount c drive_c\r\n"
        "mount d \"games disk\"\r\n"
        "mount e cd -t cdrom -label HALVANA\r\n"
        "mount a floppy -t floppy\r\n"
        "c:\r\ncd \\windows\r\nwin\r\n");
    const fs::path folder = conf.parent_path();
    // The other mounted folders come with MakeConf or with their clients. This one is made by
    // hand, so that A: is passed over for its type and not for want of a folder.
    fs::create_directories(folder / "floppy");
    MakeInstallationAt(folder / "games disk" / "HALVANA", At(Day(4)));
    MakeInstallationAt(folder / "cd" / "HALVANA", At(Day(20)));

    Run(conf);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.DialogIds(), (std::vector<long>{201, 213}));
    EXPECT_TRUE(Installed(folder / "games disk" / "HALVANA"));
    EXPECT_FALSE(Installed(folder / "cd" / "HALVANA"));
    const auto log = Log(folder / "games disk" / "HALVANA" / "update.log");
    EXPECT_TRUE(support::HasLine(log, "Most recent = D:\\HALVANA"));
    EXPECT_FALSE(SearchedDrive('E'));
    EXPECT_FALSE(SearchedDrive('A'));
    EXPECT_NE(support::ReadHostText(folder / "drive_c" / "WINDOWS" / "WIN.INI")
                  .find("AppPath=D:\\HALVANA"),
              std::string::npos);
}

// The machine file over the configuration makes the CD-ROM folder a fixed drive: the newer
// client on it is found and wins.
TEST_F(SourceRun, MachineFileOverAConfigurationOverridesItsDrives) {
    const fs::path conf = MakeConf("mount c drive_c\nmount d games\nmount e cd -t cdrom\n");
    const fs::path folder = conf.parent_path();
    MakeInstallationAt(folder / "games" / "HALVANA", At(Day(4)));
    MakeInstallationAt(folder / "cd" / "HALVANA", At(Day(20)));
    // Both paths in the machine file are relative to the folder it stands in, the scratch root.
    // The [drives] section names E: alone, leaving C: and D: to the base. The text after the
    // semicolon must not become part of the folder name.
    support::WriteHostText(Root() / "over.ini",
                           "[machine]\nBase = dosbox/dosbox.conf\n\n[drives]\n"
                           "E = fixed, dosbox/cd   ; searched after all\n");

    Run(Root() / "over.ini");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(Installed(folder / "cd" / "HALVANA"));
    EXPECT_FALSE(Installed(folder / "games" / "HALVANA"));
    EXPECT_TRUE(SearchedDrive('E'));
}

TEST_F(SourceRun, DosboxImgmountIsRefusedNamingTheLine) {
    const fs::path conf =
        MakeConf("mount c drive_c\nimgmount d \"halvana cd.iso\" -t iso\nc:\nwin\n");
    const fs::path folder = conf.parent_path();
    const auto before = Names(folder / "drive_c" / "WINDOWS");

    Run(conf);
    EXPECT_EQ(result.exitStatus, 64);
    EXPECT_EQ(Count(result.err, "\n"), 1u) << result.err;
    EXPECT_NE(result.err.find("dosbox.conf line 13: imgmount cannot be used"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("\"imgmount d \"halvana cd.iso\" -t iso\""), std::string::npos)
        << result.err;
    ASSERT_EQ(result.events.size(), 1u) << "the run's transcript holds its end alone";
    EXPECT_EQ(result.events[0].Kind(), "end");
    EXPECT_EQ(result.events[0].Number("status"), 64);
    EXPECT_EQ(Names(folder / "drive_c" / "WINDOWS"), before);
    EXPECT_FALSE(fs::exists(folder / "drive_c" / "update.log"));
}

// idbtool reads the client the way the setup's search starts: WIN.INI's AppPath, on the machine
// SETUP_MACHINE names, whatever its kind.
TEST_F(SourceRun, IdbtoolClientReadsTheClientThatWinIniNames) {
    const fs::path prefix = MakePrefix({{"c:", "../drive_c"}, {"d:", "../drive_d"}}, "");
    const fs::path client = prefix / "drive_d" / "halvana";
    Installation how = At(Day(4));
    how.version = targettest::Version{0x6D, 0x26};
    MakeInstallationAt(client, how);
    // Replaces the file MakePrefix wrote, which names no client.
    support::WriteHostText(prefix / "drive_c" / "windows" / "win.ini",
                           "[VURO]\r\nAppPath=D:\\HALVANA\r\n");
    const std::string idbtool = support::ToolBinary("idbtool").string();
    const std::map<std::string, std::string> env = {{"SETUP_MACHINE", prefix.string()}};

    auto found = support::RunProgram({idbtool, "client"}, env);
    EXPECT_EQ(found.exitStatus, 0) << found.err;
    // The host path is compared in its canonical form, because the D: link, or a temporary folder
    // reached through a link, would otherwise spell the same place differently.
    EXPECT_EQ(found.out, "folder D:\\HALVANA\nhost " + fs::canonical(client).string() +
                             "\nversion 0x6D 0x26\ntext Halvana 2.5\n");
    EXPECT_TRUE(fs::exists(client / "IDB" / "MAIN.ind"));  // read, not opened as the setup does

    auto root = support::RunProgram({idbtool, "client", "--folder", "C:\\"}, env);
    EXPECT_EQ(root.exitStatus, 1);
    EXPECT_EQ(root.out, "folder C:\\\nhost " + fs::canonical(prefix / "drive_c").string() + "\n");
    EXPECT_NE(root.err.find("holds no client database"), std::string::npos) << root.err;

    auto none = support::RunProgram({idbtool, "client", "--folder", "D:\\GONE"}, env);
    EXPECT_EQ(none.exitStatus, 1);
    EXPECT_TRUE(none.out.empty());
}

}  // namespace
