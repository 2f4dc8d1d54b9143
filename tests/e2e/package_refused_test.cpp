// Whole setup runs of packages that the reader refuses: a hostile file-table name, or a merge
// list that names no member. Nothing is installed and nothing on the machine changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/install_e2e.h"

namespace {

using installe2e::InstallRun;
using installe2e::Snapshot;

bool BoxMentions(const support::RunResult& r, const std::string& what) {
    for (const auto& text : r.BoxTexts("error"))
        if (text.find(what) != std::string::npos)
            return true;
    return false;
}

// The package the run would install if the reader let it: a system file that changes
// SYSTEM.INI (the sharing driver), a file for the client, a merge, and the damage last.
void AddSoundMembers(InstallRun& run) {
    run.package.DbVersion = 0x0102;
    run.package.AddFile("SYSTEM\\VSHARE.386", "driver");
    run.package.AddFile("GOOD.TXT", "good");
    run.package.MergeMembersA = {"IDB\\EXTRA.DB"};
    run.package.AddRaw("IDB\\EXTRA.DB", support::ToBytes("NUVDB-25 not much else"));
}

void ExpectNothingChanged(
    InstallRun& run, const std::map<std::string, std::pair<std::uintmax_t, std::int64_t>>& before,
    const std::string& logLine) {
    EXPECT_EQ(run.result.exitStatus, 1) << run.result.err;
    EXPECT_TRUE(BoxMentions(run.result, "#6")) << run.result.transcriptText;
    EXPECT_TRUE(run.Logged(logLine)) << run.result.transcriptText;
    EXPECT_TRUE(run.Logged("Fatal error #6"));
    // No dialog but the error box: the package was refused before the frame and the search.
    EXPECT_TRUE(run.result.DialogIds().empty());
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\GOOD.TXT"));
    auto after = Snapshot(run.machine.Root());
    after.erase("drive_c/update.log");
    for (auto& [name, info] : before) {
        if (name.rfind("drive_c/", 0) != 0 || name == "drive_c/update.log")
            continue;
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_EQ(after[name], info) << name;
    }
    for (auto& [name, info] : after)
        EXPECT_TRUE(before.count(name) || name.rfind("drive_c/", 0) != 0) << name;
}

TEST(PackageRefused, AHostileFileTableNameRefusesTheWholePackage) {
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"..\\EVIL.TXT", "a \"..\" component"},
        {"C:\\X", "a drive"},
        {"\\WINDOWS\\X", "an absolute path"},
    };
    for (const auto& c : cases) {
        InstallRun run;
        AddSoundMembers(run);
        run.package.AddFile(c.name, "evil");
        const auto before = Snapshot(run.machine.Root());
        run.Run();
        ExpectNothingChanged(
            run, before, std::string("Package: member 4, ") + c.name + ", refused (" + c.why + ")");
        EXPECT_FALSE(run.machine.Exists("C:\\EVIL.TXT"));
        EXPECT_FALSE(run.machine.Exists("C:\\X"));
        EXPECT_FALSE(run.machine.Exists("C:\\WINDOWS\\X"));
    }
}

TEST(PackageRefused, AMergeListNameWithoutItsMemberRefusesTheWholePackage) {
    InstallRun run;
    AddSoundMembers(run);
    run.package.MergeMembersA = {"IDB\\GHOST.DB", "IDB\\EXTRA.DB"};
    const auto before = Snapshot(run.machine.Root());
    run.Run();
    ExpectNothingChanged(run, before,
                         "Package: MergeMembersA entry 1, IDB\\GHOST.DB, names no member");
}

// Lists are not members: a hostile entry of a deletion, rename or folder list is passed over
// with a log line and the rest of the run goes on.
TEST(PackageRefused, HostileListEntriesArePassedOverAndTheRunGoesOn) {
    InstallRun run;
    const auto before = Snapshot(run.machine.Host("C:\\WINDOWS"));
    run.package.AddFile("GOOD.TXT", "good");
    run.package.DestSubdirs = {"..\\MADE", "IDB2"};
    run.package.DestDeletes = {"..\\WINDOWS\\*.INI"};
    run.package.WinDirDeletes = {"..\\AUTOEXEC.BAT"};
    run.package.RenameRules = {{"*.TXT", "..\\..\\EVIL.TXT"}};
    run.machine.WriteFile("C:\\AUTOEXEC.BAT", "keep");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.Read("C:\\HALVANA\\GOOD.TXT"), "good");
    EXPECT_FALSE(run.machine.Exists("C:\\MADE"));
    EXPECT_FALSE(run.machine.Exists("C:\\EVIL.TXT"));
    EXPECT_TRUE(run.machine.Exists("C:\\HALVANA\\IDB2"));
    EXPECT_EQ(run.Read("C:\\AUTOEXEC.BAT"), "keep");
    EXPECT_EQ(run.LinesFrom("Refused ").size(), 4u);
    for (const auto& [name, info] : Snapshot(run.machine.Host("C:\\WINDOWS"))) {
        if (name == "WIN.INI")
            continue;
        EXPECT_TRUE(before.count(name)) << name;
    }
}

}  // namespace
