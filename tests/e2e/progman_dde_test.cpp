// The Program Manager group and item end to end: the real setup, the script front end, and
// Program Manager on the machine keeping PROGMAN.INI and its group files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/progman/groupfile.h"
#include "spine_e2e.h"
#include "support/tempdir.h"

namespace {

using win::progman::DecodeGroupFile;
using win::progman::GroupFile;

// Complete setup runs check which DDE commands Program Manager receives and what it then keeps in
// PROGMAN.INI and its group files. A test first changes the package or the machine, then calls
// Update, which runs setup with the welcome answered. After that DdeEvents reads the run's
// transcript, while Ini and Group read the files left on the machine. The machine outlives each
// Update, so repeated runs in one test build on the same group file.
struct Dde {
    std::string command;
    // True only when the transcript's field is exactly "true"; other text counts as a refusal.
    bool ack;
    // Lets whole vectors be compared, so one EXPECT_EQ checks number, order, text and
    // acknowledgement together.
    bool operator==(const Dde&) const = default;
};

// Keeps gtest's failure output readable: an accepted command prints as "[ShowGroup(Halvana,1)] +",
// a refused one ends in " -".
std::ostream& operator<<(std::ostream& out, const Dde& d) {
    return out << d.command << (d.ack ? " +" : " -");
}

class ProgmanRun : public spinee2e::SpineRun {
  public:
    // The defaults match kAccepted. A test that needs other names overwrites them before Update,
    // because the package is read by the run.
    ProgmanRun() {
        package.GroupName = "Halvana";
        package.ItemTitle = "Halvana Online";
        package.ItemFile = "VURO.EXE";
        package.AddFile("VURO.EXE", "MZ the updated client");
    }

    // Answers the welcome, 201, with 401. With a preset destination the welcome does not appear
    // and the answer goes unused. The returned reference is to the member, so the next Update
    // changes what it shows.
    const support::RunResult& Update(std::vector<std::string> args = {}) {
        Run(std::move(args), "201 401\n");
        return result;
    }

    std::vector<Dde> DdeEvents() const {
        std::vector<Dde> out;
        for (const auto& e : result.Of("dde")) {
            out.push_back({e["command"], e["ack"] == "true"});
        }
        return out;
    }

    // A key of PROGMAN.INI, read as the profile rules read it (first match, no case).
    std::string Ini(const std::string& section, const std::string& key) const {
        // A missing file reads like a missing key, so tests can expect "" even where Program
        // Manager wrote nothing at all.
        if (!machine.Exists("C:\\WINDOWS\\PROGMAN.INI")) {
            return "";
        }
        const auto lines = support::LogLines(machine.ReadFile("C:\\WINDOWS\\PROGMAN.INI"));
        auto lower = [](std::string s) {
            for (char& c : s) {
                // The cast to unsigned char is needed because tolower is undefined for negative
                // values other than EOF, which a plain char can hold.
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            return s;
        };
        bool inSection = false;
        for (const std::string& line : lines) {
            if (!line.empty() && line[0] == '[') {
                // Any line that starts with a bracket ends the section before it. The header has
                // to match as a whole line, apart from case.
                inSection = lower(line) == "[" + lower(section) + "]";
                continue;
            }
            const auto eq = line.find('=');
            // Nothing is trimmed around the key. The split is at the first equals sign, so a value
            // may hold further ones: "Group1=C:\WINDOWS\HALVANA.GRP" is cut at index 6 and the
            // rest after it is returned.
            if (inSection && eq != std::string::npos && lower(line.substr(0, eq)) == lower(key)) {
                return line.substr(eq + 1);
            }
        }
        return "";
    }

    // A file that does not decode is recorded as a failure, but the caller still gets an empty
    // group. Callers therefore assert the number of items before they index into them.
    GroupFile Group(const std::string& dosPath) const {
        const std::string text = machine.ReadFile(dosPath);
        std::string error;
        auto group = DecodeGroupFile(std::vector<std::uint8_t>(text.begin(), text.end()), &error);
        EXPECT_TRUE(group.has_value()) << dosPath << ": " << error;
        return group.value_or(GroupFile{});
    }
};

// What the default package sends when everything is accepted. The item's path is the destination
// joined with ItemFile, and neither it nor the title is quoted.
const std::vector<Dde> kAccepted = {
    {"[CreateGroup(Halvana)]", true},
    {"[AddItem(C:\\HALVANA\\VURO.EXE,Halvana Online)]", true},
    {"[ShowGroup(Halvana,1)]", true},
};

TEST(ProgmanE2e, TheThreeCommandsAreAcknowledgedInOrder) {
    ProgmanRun run;
    run.Update();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.DdeEvents(), kAccepted);
    // They come after the files are in, before the completion dialog ends the run.
    EXPECT_EQ(run.result.DialogIds(), (std::vector<long>{201, 213}));
    // The log must hold none of the failure lines; acknowledgements alone would not show that
    // setup noted a problem.
    for (const char* line : {"CreateGroup failed", "AddItem failed", "ShowGroup failed",
                             "Couldn't create DDE client window", "Couldn't find PM window"}) {
        EXPECT_FALSE(support::HasLine(run.destLog, line)) << line;
    }
}

TEST(ProgmanE2e, ProgramManagersFilesHoldTheGroupAndItemAndASecondRunAddsToIt) {
    ProgmanRun run;
    run.Update();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.Ini("Groups", "Group1"), "C:\\WINDOWS\\HALVANA.GRP");
    GroupFile group = run.Group("C:\\WINDOWS\\HALVANA.GRP");
    EXPECT_EQ(group.name, "Halvana");
    ASSERT_EQ(group.items.size(), 1u);
    EXPECT_EQ(group.items[0].name, "Halvana Online");
    EXPECT_EQ(group.items[0].command, "C:\\HALVANA\\VURO.EXE");
    EXPECT_EQ(group.items[0].iconPath, "C:\\HALVANA\\VURO.EXE");

    // The same update again, and then one with another item for the same group.
    run.Update();
    // Only the item changes; the group name stays, so this third run has to find the existing
    // group.
    run.package.ItemTitle = "Halvana Readme";
    run.package.ItemFile = "README.TXT";
    run.Update();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.DdeEvents()[0], (Dde{"[CreateGroup(Halvana)]", true}));
    EXPECT_EQ(run.Ini("Groups", "Group1"), "C:\\WINDOWS\\HALVANA.GRP");
    // An empty Group2 shows that the repeated CreateGroup reused the registered group instead of
    // entering a second one.
    EXPECT_EQ(run.Ini("Groups", "Group2"), "");
    group = run.Group("C:\\WINDOWS\\HALVANA.GRP");
    // Three runs give three items: the repeated update adds its item again rather than replacing
    // the first, which puts the readme item at index 2.
    ASSERT_EQ(group.items.size(), 3u);
    EXPECT_EQ(group.items[2].name, "Halvana Readme");
    EXPECT_EQ(group.items[2].command, "C:\\HALVANA\\README.TXT");
}

TEST(ProgmanE2e, GrpdumpListsTheGroupFile) {
    ProgmanRun run;
    run.Update();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    // The tool is a host program, so the DOS path is turned into a host path first.
    const auto dump = support::RunProgram(
        {support::ToolBinary("grpdump").string(), run.machine.Host("C:\\WINDOWS\\HALVANA.GRP")});
    EXPECT_EQ(dump.exitStatus, 0) << dump.err;
    EXPECT_NE(dump.out.find("Group: Halvana\n"), std::string::npos) << dump.out;
    // The text stops after "Position: " so that the test does not fix where the icon is placed.
    EXPECT_NE(dump.out.find("Item 1: Halvana Online\n"
                            "  Command: C:\\HALVANA\\VURO.EXE\n"
                            "  Icon: C:\\HALVANA\\VURO.EXE, 0\n"
                            "  Position: "),
              std::string::npos)
        << dump.out;

    // The signature is right but no usable header follows it, so the tool has to fail on the
    // contents, name the file on its error output and exit with 1.
    run.machine.WriteFile("C:\\WINDOWS\\BROKEN.GRP", std::string("PMCC and then nothing"));
    const auto broken = support::RunProgram(
        {support::ToolBinary("grpdump").string(), run.machine.Host("C:\\WINDOWS\\BROKEN.GRP")});
    EXPECT_EQ(broken.exitStatus, 1);
    EXPECT_NE(broken.err.find("BROKEN.GRP: "), std::string::npos) << broken.err;
}

TEST(ProgmanE2e, ARefusedCreateGroupIsFollowedByTheOthersAndTheSetupGoesOn) {
    ProgmanRun run;
    run.machine.Set("progman", "Refuse", "CreateGroup");
    run.Update();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    const auto dde = run.DdeEvents();
    ASSERT_EQ(dde.size(), 3u);
    EXPECT_EQ(dde[0], (Dde{"[CreateGroup(Halvana)]", false}));
    // Only the text of the two later commands is compared; how they are acknowledged without the
    // group is left open.
    EXPECT_EQ(dde[1].command, "[AddItem(C:\\HALVANA\\VURO.EXE,Halvana Online)]");
    EXPECT_EQ(dde[2].command, "[ShowGroup(Halvana,1)]");
    EXPECT_TRUE(support::HasLine(run.destLog, "CreateGroup failed"));
    EXPECT_EQ(run.result.DialogIds(), (std::vector<long>{201, 213}));
    EXPECT_TRUE(run.Installed());
}

TEST(ProgmanE2e, QuietFinishOneSendsNothing) {
    ProgmanRun run;
    run.Update({"-D"});
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.DdeEvents().empty());
    // The empty key and the missing group file confirm on the machine what the empty command list
    // says about the transcript.
    EXPECT_EQ(run.Ini("Groups", "Group1"), "");
    EXPECT_FALSE(run.machine.Exists("C:\\WINDOWS\\HALVANA.GRP"));
}

TEST(ProgmanE2e, WithoutProgramManagerNoClientWindowIsMade) {
    ProgmanRun run;
    run.machine.Set("progman", "Running", "0");
    run.Update();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.DdeEvents().empty());
    EXPECT_TRUE(support::HasLine(run.destLog, "Couldn't create DDE client window"));
    // The missing Program Manager costs only the item: the completion dialog still appears and the
    // exit status stays 0.
    EXPECT_EQ(run.result.DialogIds(), (std::vector<long>{201, 213}));
}

TEST(ProgmanE2e, AMinimizedProgramManagerIsRestoredBeforeTheFirstCommand) {
    ProgmanRun run;
    run.machine.Set("progman", "Minimized", "1");
    run.Update();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.DdeEvents(), kAccepted);
    // Program Manager notes its window's state with each command it carries out; the last
    // figure is the show state: 1 normal, 2 minimized.
    const std::string window = run.Ini("Settings", "Window");
    ASSERT_FALSE(window.empty());
    // Only the last character is looked at, which is enough for a show state of one digit.
    EXPECT_EQ(window.back(), '1') << window;
}

TEST(ProgmanE2e, ASecondServerIsTurnedAwayAndTheCommandsGoToTheFirst) {
    ProgmanRun run;
    run.machine.Set("progman", "SecondServer", "1");
    run.Update();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    // The second server acknowledges nothing positively: every command reached the first.
    EXPECT_EQ(run.DdeEvents(), kAccepted);
    // A single item also shows that the command was not carried out twice.
    EXPECT_EQ(run.Group("C:\\WINDOWS\\HALVANA.GRP").items.size(), 1u);
}

TEST(ProgmanE2e, NamesTitlesAndPathsArePassedUnchangedWithoutQuotes) {
    ProgmanRun run;
    // Blanks, a period, a hyphen, an exclamation mark and small letters all go through bare.
    // Quotes appear for a name with a comma, as in the host file test below.
    run.package.GroupName = "Halvana Online 2.0";
    run.package.ItemTitle = "Halvana - the Client!";
    run.package.ItemFile = "BIN\\Halvana.exe";
    run.package.DestSubdirs = {"BIN"};
    run.package.AddFile("BIN\\Halvana.exe", "MZ");
    run.Update();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    const std::vector<Dde> expected = {
        {"[CreateGroup(Halvana Online 2.0)]", true},
        {"[AddItem(C:\\HALVANA\\BIN\\Halvana.exe,Halvana - the Client!)]", true},
        {"[ShowGroup(Halvana Online 2.0,1)]", true},
    };
    EXPECT_EQ(run.DdeEvents(), expected);
    // The path comes from PROGMAN.INI, so the test does not depend on how a DOS file name is
    // formed from a group name with blanks and a period.
    const GroupFile group = run.Group(run.Ini("Groups", "Group1"));
    EXPECT_EQ(group.name, "Halvana Online 2.0");
    ASSERT_EQ(group.items.size(), 1u);
    EXPECT_EQ(group.items[0].name, "Halvana - the Client!");
    EXPECT_EQ(group.items[0].command, "C:\\HALVANA\\BIN\\Halvana.exe");
}

TEST(ProgmanE2e, AnAddItemOverTheCommandBufferIsRefusedWithALogLine) {
    // A deep destination given with P: "[AddItem(" + path + "," + title + ")]" is 300
    // characters, though every text the package holds is within its limits.
    const std::string title(100, 'T');
    // The 12 is the fixed text: 9 for "[AddItem(", 1 for the comma and 2 for ")]". With a title of
    // 100 characters that leaves 300 - 12 - 100 = 188 for the path.
    const std::size_t pathLength = 300 - 12 - title.size();
    std::string dest = "C:\\HALVANA";
    // DOS names of at most 8 characters; the last one takes what is left (1 to 8).
    while (pathLength - 10 - dest.size() > 8) {
        dest += "\\SUBDIR" + std::to_string(dest.size() % 10);
    }
    dest += "\\" + std::string(pathLength - 10 - dest.size(), 'X');
    const std::string path = dest + "\\VURO.EXE";
    ASSERT_EQ(path.size(), pathLength);
    ASSERT_LE(dest.size(), 256u);

    ProgmanRun run;
    // The destination needs an installation before the run, since this setup updates one that
    // exists.
    targettest::MakeInstallation(run.machine, dest);
    run.package.ItemTitle = title;
    run.Update({"-P", dest});
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.machine.Exists(path));
    // Only the command that is too long is dropped; the group is still created and shown.
    const std::vector<Dde> expected = {
        {"[CreateGroup(Halvana)]", true},
        {"[ShowGroup(Halvana,1)]", true},
    };
    EXPECT_EQ(run.DdeEvents(), expected);
    const auto log = support::LogLines(run.machine.ReadFile(dest + "\\update.log"));
    EXPECT_TRUE(support::HasLine(log, "AddItem command too long (over 255 characters), not sent"));
    EXPECT_TRUE(support::HasLine(log, "AddItem failed"));
    // CreateGroup was carried out, so the file exists and decodes, but without an item.
    EXPECT_TRUE(run.Group("C:\\WINDOWS\\HALVANA.GRP").items.empty());
}

// The DOS folder of exactly length characters below C:\HALVANA, in names of at most 8.
std::string DeepFolder(std::size_t length) {
    std::string dest = "C:\\HALVANA";
    // The rest must hold a separator and 1 to 8 characters, hence 9. For 245 the loop goes from 10
    // to 242 in steps of 8, and the last part is a separator and two X's. The length must be at
    // least 12; below 10 the unsigned subtraction would wrap round.
    while (length - dest.size() > 9) {
        dest += "\\SUBDIR" + std::to_string(dest.size() % 10);
    }
    dest += "\\" + std::string(length - 1 - dest.size(), 'X');
    return dest;
}

TEST(ProgmanE2e, AProgramPathThatDoesNotFitSendsNoItem) {
    // 245 characters of destination: every member fits below it, the item's program does not.
    const std::string dest = DeepFolder(245);
    ASSERT_EQ(dest.size(), 245u);
    ProgmanRun run;
    targettest::MakeInstallation(run.machine, dest);
    // The name has 14 characters, so the path is 245 + 1 + 14 = 260 long, while the member
    // VURO.EXE ends at 245 + 1 + 8 = 254 and still fits.
    run.package.ItemFile = "VUROCLIENT.EXE";
    run.Update({"-P", dest});
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.machine.Exists(dest + "\\VURO.EXE"));
    // Not even CreateGroup is sent here, unlike the case of the long AddItem command, where the
    // other two commands still go out.
    EXPECT_TRUE(run.DdeEvents().empty());
    const auto log = support::LogLines(run.machine.ReadFile(dest + "\\update.log"));
    EXPECT_TRUE(support::HasLine(log, "Path too long: " + dest + "\\VUROCLIENT.EXE"));
    EXPECT_TRUE(support::HasLine(log, "No Program Manager item: the program's path does not fit"));
    EXPECT_EQ(run.Ini("Groups", "Group1"), "");
}

// Under a drive root the item's program path has one separator, in the command and in the
// group file.
TEST(ProgmanE2e, ADriveRootDestinationGivesTheItemOneSeparator) {
    ProgmanRun run;
    run.machine.AddDrive('D', "fixed");
    targettest::MakeInstallation(run.machine, "D:");
    // The option already ends in a separator, so simply adding another before the file name would
    // give "D:\\VURO.EXE".
    run.Update({"-P", "D:\\"});
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    const std::vector<Dde> expected = {
        {"[CreateGroup(Halvana)]", true},
        {"[AddItem(D:\\VURO.EXE,Halvana Online)]", true},
        {"[ShowGroup(Halvana,1)]", true},
    };
    EXPECT_EQ(run.DdeEvents(), expected);
    const GroupFile group = run.Group("C:\\WINDOWS\\HALVANA.GRP");
    ASSERT_EQ(group.items.size(), 1u);
    EXPECT_EQ(group.items[0].command, "D:\\VURO.EXE");
    EXPECT_EQ(group.items[0].iconPath, "D:\\VURO.EXE");
}

// A group name that would add CreateGroup's group-file argument, naming a host file outside
// the machine: the whole text is the group's name, its file lies in the Windows folder, and
// nothing outside the machine is written or replaced.
TEST(ProgmanE2e, AGroupNameNamingAHostFileWritesNothingOutsideTheMachine) {
    support::TempDir outside("progman-e2e-outside");
    support::WriteHostText(outside.path() / "KEEP.GRP", "keep");
    // EVIL.GRP does not exist outside and KEEP.GRP does, so the two rounds cover creating a host
    // file and replacing one.
    for (const std::string file : {"EVIL.GRP", "KEEP.GRP"}) {
        SCOPED_TRACE(file);
        ProgmanRun run;
        // The comma is what would end the group name and start a second argument if the name were
        // sent bare.
        const std::string name = "Halvana," + (outside.path() / file).string();
        run.package.GroupName = name;
        run.Update();
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        const auto dde = run.DdeEvents();
        ASSERT_EQ(dde.size(), 3u);
        // Setup puts the name in quotes because of the comma, and Program Manager accepts it as
        // one argument.
        EXPECT_EQ(dde[0], (Dde{"[CreateGroup(\"" + name + "\")]", true}));
        // rfind with position 0 tests for a prefix: the result is 0 only if the path starts in the
        // Windows folder.
        EXPECT_EQ(run.Ini("Groups", "Group1").rfind("C:\\WINDOWS\\", 0), 0u);
        // The stored name is the whole text, comma and host path included, so nothing was cut off
        // as a separate argument.
        EXPECT_EQ(run.Group(run.Ini("Groups", "Group1")).name, name);
        EXPECT_FALSE(std::filesystem::exists(outside.path() / "EVIL.GRP"));
        EXPECT_EQ(support::ReadHostText(outside.path() / "KEEP.GRP"), "keep");
    }
}

}  // namespace
