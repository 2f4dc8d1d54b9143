// The machine maker: a machine it makes is one the setup runs on at once, finds the client on
// and installs into; its machine file reads back as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/progman/groupfile.h"
#include "support/package.h"
#include "support/run.h"
#include "support/tempdir.h"
#include "support/transcript.h"

namespace {

support::RunResult Mkmachine(std::vector<std::string> args) {
    args.insert(args.begin(), support::ToolBinary("mkmachine").string());
    return support::RunProgram(args);
}

std::string HostText(const std::filesystem::path& file) {
    return support::ReadHostText(file);
}

// The package of a small update: a file, a system file with the sharing driver, a merge.
support::PackageBuilder Update(std::vector<std::uint16_t> accepted) {
    support::PackageBuilder p;
    p.GroupName = "Halvana";
    p.ItemTitle = "Halvana Online";
    p.ItemFile = "NUV.EXE";
    p.AcceptedDbVersions = std::move(accepted);
    p.DbVersion = 0x0102;
    p.AddFile("NUV.EXE", "the new program");
    p.AddFile("SYSTEM\\VSHARE.386", "the sharing driver");
    return p;
}

support::RunResult RunSetup(const std::filesystem::path& dir, const support::PackageBuilder& p) {
    auto program = dir / "SETUP";
    support::AttachPackage(support::SetupBinary(), p.Build(), program);
    return support::RunProgram({program.string()},
                               {{"SETUP_MACHINE", (dir / "m" / "machine.ini").string()},
                                {"SETUP_UI", "script"},
                                {"SETUP_TRANSCRIPT", (dir / "run.jsonl").string()}});
}

TEST(Mkmachine, AMachineWithAClientTakesAWholeUpdate) {
    support::TempDir dir("nuvmkmachine");
    support::RunResult made =
        Mkmachine({(dir.path() / "m").string(), "--client", "C:\\HALVANA", "--db-version", "2.0"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    support::RunResult run = RunSetup(dir.path(), Update({0x0002}));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto c = dir.path() / "m" / "drive_c";
    const std::string log = HostText(c / "HALVANA" / "update.log");
    // Found by the search (WIN.INI does not name it), judged by its database's version.
    EXPECT_NE(log.find("IAB:Verdict for C:\\HALVANA\\IDB\\MAIN.IDX (build 2) = yes"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Most recent = C:\\HALVANA"), std::string::npos) << log;
    EXPECT_NE(log.find("New version: 2.1"), std::string::npos) << log;
    EXPECT_EQ(HostText(c / "HALVANA" / "NUV.EXE"), "the new program");
    EXPECT_EQ(HostText(c / "WINDOWS" / "SYSTEM" / "VSHARE.386"), "the sharing driver");
    // SYSTEM.INI took the sharing driver at the end of its [386Enh] section.
    const std::string systemIni = HostText(c / "WINDOWS" / "SYSTEM.INI");
    const std::size_t driver = systemIni.find("\r\ndevice=vshare.386\r\n");
    ASSERT_NE(driver, std::string::npos) << systemIni;
    EXPECT_LT(systemIni.find("\r\n[386Enh]\r\n"), driver);
    EXPECT_GT(systemIni.find("\r\n[standard]\r\n"), driver);
    EXPECT_NE(systemIni.find("[boot]\r\nshell=progman.exe\r\n"), std::string::npos);
    // The new group joined the four of a fresh Windows, and the item went into it.
    const std::string progman = HostText(c / "WINDOWS" / "PROGMAN.INI");
    EXPECT_NE(progman.find("Group1=C:\\WINDOWS\\MAIN.GRP\r\n"), std::string::npos) << progman;
    EXPECT_NE(progman.find("Group5=C:\\WINDOWS\\HALVANA.GRP\r\n"), std::string::npos) << progman;
    auto group =
        win::progman::DecodeGroupFile(support::ReadHostFile(c / "WINDOWS" / "HALVANA.GRP"));
    ASSERT_TRUE(group);
    ASSERT_EQ(group->items.size(), 1u);
    EXPECT_EQ(group->items[0].command, "C:\\HALVANA\\NUV.EXE");
    // The completion dialog, then the restart question the driver asks for.
    const auto events = support::ParseTranscript(HostText(dir.path() / "run.jsonl"));
    EXPECT_EQ(support::EventsOf(events, "dialog", 213).size(), 1u);
    EXPECT_EQ(support::EventsOf(events, "dialog", 218).size(), 1u);
}

TEST(Mkmachine, TheFreshWindowsFolderIsWhatWindowsReads) {
    support::TempDir dir("nuvmkmachine");
    ASSERT_EQ(Mkmachine({(dir.path() / "m").string()}).exitStatus, 0);
    const auto windows = dir.path() / "m" / "drive_c" / "WINDOWS";
    EXPECT_TRUE(std::filesystem::is_directory(windows / "SYSTEM"));
    EXPECT_TRUE(std::filesystem::is_directory(windows / "TEMP"));
    for (const char* ini : {"WIN.INI", "SYSTEM.INI", "PROGMAN.INI"}) {
        const std::string text = HostText(windows / ini);
        EXPECT_EQ(text.rfind('[', 0), 0u) << ini;
        // CR LF line ends, no bare LF.
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 1))
            ASSERT_EQ(text[at - 1], '\r') << ini;
    }
    const std::pair<const char*, std::vector<std::string>> groups[] = {
        {"MAIN.GRP", {"File Manager", "Control Panel"}},
        {"ACCESSOR.GRP", {"Write", "Paintbrush"}},
        {"GAMES.GRP", {"Solitaire", "Minesweeper"}},
        {"STARTUP.GRP", {}},
    };
    for (const auto& [file, first] : groups) {
        std::string error;
        auto group = win::progman::DecodeGroupFile(support::ReadHostFile(windows / file), &error);
        ASSERT_TRUE(group) << file << ": " << error;
        ASSERT_GE(group->items.size(), first.size()) << file;
        for (std::size_t i = 0; i < first.size(); ++i)
            EXPECT_EQ(group->items[i].name, first[i]) << file;
    }
    // No client: the setup finds none and says so.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "m" / "drive_c" / "HALVANA"));
}

TEST(Mkmachine, TheMachineFileReadsBackAsWritten) {
    support::TempDir dir("nuvmkmachine");
    ASSERT_EQ(Mkmachine({(dir.path() / "m").string(), "--drive", "D", "--drive", "E=remote",
                         "--drive", "B=removable", "--display", "8", "--client", "D:\\APPS\\HAL",
                         "--db-version", "0x0102"})
                  .exitStatus,
              0);
    win::MachineSpec m = win::LoadMachineFile(dir.path() / "m" / "machine.ini");
    ASSERT_EQ(m.drives.size(), 5u);
    EXPECT_EQ(m.drives['A'].kind, win::DriveKind::Removable);
    EXPECT_TRUE(m.drives['A'].hostFolder.empty());
    EXPECT_EQ(m.drives['B'].kind, win::DriveKind::Removable);
    EXPECT_EQ(m.drives['C'].hostFolder, dir.path() / "m" / "drive_c");
    EXPECT_EQ(m.drives['D'].hostFolder, dir.path() / "m" / "drive_d");
    EXPECT_EQ(m.drives['E'].kind, win::DriveKind::Remote);
    EXPECT_EQ(m.windowsDir, "C:\\WINDOWS");
    EXPECT_EQ(m.systemDir, "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(m.tempDir, "C:\\WINDOWS\\TEMP");
    EXPECT_EQ(m.display.bitsPerPixel, 8);
    EXPECT_EQ(m.display.colors, 256);
    EXPECT_TRUE(m.progman.running);
    // The client on D:, with version 2.1 written as a word.
    support::Bytes db =
        support::ReadHostFile(dir.path() / "m" / "drive_d" / "APPS" / "HAL" / "IDB" / "MAIN.IDX");
    ASSERT_EQ(db.size(), 25u + 26u + 4u);
    EXPECT_EQ(std::string(db.begin(), db.begin() + 8), "NUVDB-25");
    EXPECT_EQ(db[51 + 1], 2);
    EXPECT_EQ(db[51 + 2], 1);
    EXPECT_TRUE(
        std::filesystem::exists(dir.path() / "m" / "drive_d" / "APPS" / "HAL" / "VURO.EXE"));
}

// Both ways of writing a version give the same record, and the setup takes or refuses the
// client by it as the package's accepted versions say.
TEST(Mkmachine, TheDatabaseVersionDecidesWhetherTheClientIsTaken) {
    struct Case {
        const char* version;
        std::vector<std::uint16_t> accepted;
        bool taken;
    } cases[] = {
        {"2.1", {0x0102}, true},  {"0x0102", {0x0102}, true},
        {"2.1", {0x0002}, true},  // a word below 256 takes every minor version of that build
        {"2.0", {0x0102}, false}, {"3", {0x0003}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        support::TempDir dir("nuvmkmachine");
        ASSERT_EQ(Mkmachine({(dir.path() / "m").string(), "--client", "C:\\HALVANA", "--db-version",
                             c.version})
                      .exitStatus,
                  0);
        support::RunResult run = RunSetup(dir.path(), Update(c.accepted));
        const auto c_ = dir.path() / "m" / "drive_c";
        EXPECT_EQ(std::filesystem::exists(c_ / "HALVANA" / "update.log"), c.taken);
        EXPECT_EQ(run.exitStatus, c.taken ? 0 : 2) << run.err;
    }
}

}  // namespace
