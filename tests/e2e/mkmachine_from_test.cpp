// mkmachine --from: the machine file it writes of a Wine prefix or a DOSBox configuration is a
// machine the setup runs on as it ran on the prefix or the configuration; what the setup
// refuses, it refuses with the same line; and it writes over no file unless told to.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/machine_sources_e2e.h"
#include "platform/machine.h"
#include "support/run.h"
#include "unit/destination/client_tree.h"

namespace {

namespace fs = std::filesystem;
using sourcee2e::At;
using sourcee2e::Count;
using targettest::Day;
using targettest::MakeInstallationAt;

// What a run shows of the machine: which drives it searched, which client it judged newest
// and installed into, and what it said of each candidate.
struct Outcome {
    int status = -1;
    std::vector<long> dialogs;
    std::vector<std::string> shown;
    std::vector<std::string> installedInto;  // the candidates' host folders, as the test names them
    std::vector<std::string> judged;         // the log's verdicts and its "Most recent" line
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    if (from < text.size()) {
        lines.push_back(text.substr(from));
    }
    return lines;
}

class MkmachineFrom : public sourcee2e::SourceRun {
  protected:
    support::RunResult Mkmachine(std::vector<std::string> args) const {
        args.insert(args.begin(), support::ToolBinary("mkmachine").string());
        return support::RunProgram(args, {{"HOME", Home().string()}});
    }

    // Runs the setup on machine, with candidates the client folders the machine may hold.
    Outcome RunOn(const fs::path& machine, const std::map<std::string, fs::path>& candidates) {
        Run(machine);
        Outcome outcome;
        outcome.status = result.exitStatus;
        outcome.dialogs = result.DialogIds();
        outcome.shown = Shown();
        for (const auto& [name, folder] : candidates) {
            if (Installed(folder)) {
                outcome.installedInto.push_back(name);
                for (const std::string& line : Log(folder / "update.log")) {
                    if (line.rfind("IAB:Verdict", 0) == 0 || line.rfind("Most recent", 0) == 0) {
                        outcome.judged.push_back(line);
                    }
                }
            }
        }
        return outcome;
    }

    // The source made afresh, run on as it is; made afresh again and run on through the
    // machine file mkmachine wrote of it (the first run changed WIN.INI and the client).
    // Returns what the run on the source said on standard error.
    std::string ExpectSameRuns(const std::function<fs::path()>& make, const fs::path& written,
                               const std::map<std::string, fs::path>& candidates,
                               const std::string& expectedClient) {
        const Outcome asSource = RunOn(make(), candidates);
        const std::string sourceErr = result.err;
        make();
        const Outcome asFile = RunOn(written, candidates);
        EXPECT_EQ(asSource.status, 0) << sourceErr;
        EXPECT_EQ(asFile.status, asSource.status) << result.err;
        EXPECT_EQ(asFile.dialogs, asSource.dialogs);
        EXPECT_EQ(asFile.shown, asSource.shown);
        EXPECT_EQ(asSource.installedInto, std::vector<std::string>{expectedClient});
        EXPECT_EQ(asFile.installedInto, asSource.installedInto);
        EXPECT_FALSE(asSource.judged.empty());
        EXPECT_EQ(asFile.judged, asSource.judged);
        return sourceErr;
    }

    // The [drives] lines of a machine file.
    static std::vector<std::string> DriveLines(const std::string& text) {
        std::vector<std::string> drives;
        bool in = false;
        for (const std::string& line : Lines(text)) {
            if (!line.empty() && line[0] == '[') {
                in = line == "[drives]";
            } else if (in && !line.empty()) {
                drives.push_back(line);
            }
        }
        return drives;
    }

    static std::string Real(const fs::path& folder) { return fs::canonical(folder).string(); }
};

// Fixed drives in the prefix and in the home folder, a CD-ROM and a floppy drive as the
// registry types them, a drive outside both and the host's root: the written file gives each
// the type the run took, with its real folder, and a run on it finds the same client.
TEST_F(MkmachineFrom, WinePrefixIsWrittenAsTheMachineItRunsAs) {
    const fs::path outside = Root() / "outside";
    const fs::path games = Home() / "games";
    fs::path prefix;
    const auto make = [&] {
        fs::remove_all(Root() / "wine");
        fs::remove_all(outside);
        fs::remove_all(games);
        prefix = MakePrefix({{"c:", "../drive_c"},
                             {"d:", "../drive_d"},
                             {"e:", "../cdrom"},
                             {"f:", "../floppy"},
                             {"h:", games},
                             {"x:", outside},
                             {"z:", "/"}},
                            "\"e:\"=\"cdrom\"\n\"F:\"=\"floppy\"");
        MakeInstallationAt(prefix / "drive_d" / "halvana", At(Day(4)));
        MakeInstallationAt(games / "HALVANA", At(Day(8)));              // newest on a fixed drive
        MakeInstallationAt(prefix / "cdrom" / "HALVANA", At(Day(20)));  // newer, on a CD-ROM
        MakeInstallationAt(outside / "HALVANA", At(Day(30)));           // newest, never searched
        return prefix;
    };
    make();
    const fs::path written = Root() / "edit" / "wine.ini";
    fs::create_directories(written.parent_path());

    const support::RunResult made = Mkmachine({"--from", prefix.string(), written.string()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_EQ(made.out, "machine file: " + written.string() + "\n");
    const std::string text = support::ReadHostText(written);
    EXPECT_EQ(DriveLines(text), (std::vector<std::string>{
                                    "C = fixed, " + Real(prefix / "drive_c"),
                                    "D = fixed, " + Real(prefix / "drive_d"),
                                    "E = remote, " + Real(prefix / "cdrom"),
                                    "F = removable, " + Real(prefix / "floppy"),
                                    "H = fixed, " + Real(games),
                                    "X = remote, " + Real(outside),
                                    "Z = remote, /",
                                }))
        << text;
    // The notice the run gives, said once and kept in the file as a comment.
    const std::string notice = "Wine prefix " + prefix.string() + ": drives X: (" + Real(outside) +
                               "), Z: (/) lie outside the prefix and the home folder: not searched";
    EXPECT_EQ(made.err, "mkmachine: " + notice + "\n");
    EXPECT_EQ(Count(text, "\n; " + notice + "\n"), 1u) << text;

    const std::string sourceErr = ExpectSameRuns(make, written,
                                                 {{"D", prefix / "drive_d" / "halvana"},
                                                  {"E", prefix / "cdrom" / "HALVANA"},
                                                  {"H", games / "HALVANA"},
                                                  {"X", outside / "HALVANA"}},
                                                 "H");
    EXPECT_EQ(Count(sourceErr, ": " + notice + "\n"), 1u) << sourceErr;
}

// Mounts with relative folders, quotes, the home folder, a CD-ROM, a floppy and an unmounted
// drive: the file is written in another folder than the configuration's, so only absolute
// folders lead to the same drives.
TEST_F(MkmachineFrom, DosboxConfigurationIsWrittenAsTheMachineItRunsAs) {
    const fs::path folder = Root() / "dosbox";
    const fs::path games = Home() / "dosgames";
    const auto make = [&] {
        fs::remove_all(folder);
        fs::remove_all(games);
        const fs::path conf = MakeConf(
            "@echo off\r\n"
            "mount c drive_c\r\n"
            "mount d \"games disk\"\r\n"
            "mount e cd -t cdrom -label HALVANA\r\n"
            "mount a floppy -t floppy\r\n"
            "mount g ~/dosgames\r\n"
            "mount h spare\r\n"
            "mount -u h\r\n"
            "c:\r\ncd \\windows\r\nwin\r\n");
        fs::create_directories(folder / "floppy");
        fs::create_directories(folder / "spare");
        MakeInstallationAt(folder / "games disk" / "HALVANA", At(Day(4)));
        MakeInstallationAt(games / "HALVANA", At(Day(9)));              // newest on a fixed drive
        MakeInstallationAt(folder / "cd" / "HALVANA", At(Day(20)));     // newer, on a CD-ROM
        MakeInstallationAt(folder / "spare" / "HALVANA", At(Day(30)));  // its drive is gone
        return conf;
    };
    const fs::path conf = make();
    const fs::path written = Root() / "elsewhere" / "machine.ini";
    fs::create_directories(written.parent_path());

    const support::RunResult made = Mkmachine({"--from", conf.string(), written.string()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_EQ(made.err, "");
    const std::string text = support::ReadHostText(written);
    EXPECT_EQ(DriveLines(text), (std::vector<std::string>{
                                    "A = removable, " + (folder / "floppy").string(),
                                    "C = fixed, " + (folder / "drive_c").string(),
                                    "D = fixed, " + (folder / "games disk").string(),
                                    "E = remote, " + (folder / "cd").string(),
                                    "G = fixed, " + games.string(),
                                }))
        << text;
    // The sections a configuration cannot say, at what the run takes, ready to be changed.
    const win::MachineSpec machine = win::LoadMachineFile(written);
    EXPECT_EQ(machine.windowsDir, "C:\\WINDOWS");
    EXPECT_EQ(machine.display.bitsPerPixel, 24);
    EXPECT_TRUE(machine.progman.running);
    EXPECT_NE(text.find("\n[display]\nBitsPerPixel = 24\n"), std::string::npos) << text;

    ExpectSameRuns(make, written,
                   {{"D", folder / "games disk" / "HALVANA"},
                    {"E", folder / "cd" / "HALVANA"},
                    {"G", games / "HALVANA"},
                    {"H", folder / "spare" / "HALVANA"}},
                   "G");
}

// What the setup refuses to start on, mkmachine refuses with the same line, and writes nothing.
TEST_F(MkmachineFrom, WhatTheSetupRefusesIsRefusedWithTheSameLine) {
    struct Case {
        const char* name;
        std::string autoexec;
        std::string over;  // a machine file over the configuration, when given
        std::string says;
    } cases[] = {
        {"imgmount", "mount c drive_c\nimgmount d \"halvana cd.iso\" -t iso\n", "",
         "line 13: imgmount cannot be used"},
        {"overlay", "mount c drive_c\nmount d drive_c -t overlay\n", "",
         "line 13: the mount type overlay cannot be used"},
        {"missing folder", "mount c drive_c\nmount d nowhere\n", "", "nowhere does not exist"},
        {"no drive C", "mount d drive_c\n", "", "mounts no drive C"},
        {"machine file over it", "mount c drive_c\n",
         "[machine]\nBase = dosbox/dosbox.conf\n"
         "[drives]\nD = fixed, gone\n",
         "drive D: its host folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Root() / "dosbox");
        fs::path source = MakeConf(c.autoexec);
        if (!c.over.empty()) {
            source = Root() / "over.ini";
            support::WriteHostText(source, c.over);
        }
        const fs::path written = Root() / "written.ini";

        const support::RunResult made = Mkmachine({"--from", source.string(), written.string()});
        Run(source);
        EXPECT_EQ(result.exitStatus, 64) << result.err;
        EXPECT_EQ(made.exitStatus, 1) << made.err;
        EXPECT_EQ(Count(made.err, "\n"), 1u) << made.err;
        EXPECT_NE(made.err.find(c.says), std::string::npos) << made.err;
        // The setup's line, with the tool's name for the program's.
        ASSERT_EQ(made.err.rfind("mkmachine: ", 0), 0u) << made.err;
        const std::string line = made.err.substr(std::string("mkmachine: ").size());
        EXPECT_EQ(Count(result.err, ": " + line), 1u) << result.err << made.err;
        EXPECT_TRUE(made.out.empty()) << made.out;
        EXPECT_FALSE(fs::exists(written));
    }
}

// An existing file is kept unless --force; "-" writes the same text to standard output.
TEST_F(MkmachineFrom, AnExistingFileIsWrittenOverOnlyWithForce) {
    const fs::path conf = MakeConf("mount c drive_c\n");
    const fs::path written = Root() / "machine.ini";
    support::WriteHostText(written, "; mine\n[drives]\nC = fixed, mine\n");
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(written, mode);

    const support::RunResult kept = Mkmachine({"--from", conf.string(), written.string()});
    EXPECT_EQ(kept.exitStatus, 1);
    EXPECT_EQ(kept.err, "mkmachine: " + written.string() + " exists (--force writes over it)\n");
    EXPECT_EQ(support::ReadHostText(written), "; mine\n[drives]\nC = fixed, mine\n");

    // Nor is the source written over.
    const std::string before = support::ReadHostText(conf);
    EXPECT_EQ(Mkmachine({"--from", conf.string(), conf.string()}).exitStatus, 1);
    EXPECT_EQ(support::ReadHostText(conf), before);

    const support::RunResult forced =
        Mkmachine({"--from", conf.string(), written.string(), "--force"});
    ASSERT_EQ(forced.exitStatus, 0) << forced.err;
    const std::string text = support::ReadHostText(written);
    EXPECT_EQ(DriveLines(text),
              std::vector<std::string>{"C = fixed, " + (conf.parent_path() / "drive_c").string()});
    EXPECT_EQ(fs::status(written).permissions(), mode);  // the old file's, not a temporary's

    // --force where there is no file yet simply makes it.
    const fs::path fresh = Root() / "fresh.ini";
    const support::RunResult made =
        Mkmachine({"--from", conf.string(), fresh.string(), "--force"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_EQ(support::ReadHostText(fresh), text);

    const support::RunResult shown = Mkmachine({"--from", conf.string(), "-"});
    EXPECT_EQ(shown.exitStatus, 0) << shown.err;
    EXPECT_EQ(shown.out, text);
    EXPECT_EQ(shown.err, "");

    // A folder that is not there is not made for the file.
    const support::RunResult nowhere =
        Mkmachine({"--from", conf.string(), (Root() / "no" / "m.ini").string()});
    EXPECT_EQ(nowhere.exitStatus, 1);
    EXPECT_NE(nowhere.err.find("cannot be written"), std::string::npos) << nowhere.err;
    EXPECT_FALSE(fs::exists(Root() / "no"));
}

}  // namespace
