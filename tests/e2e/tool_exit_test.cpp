// Every tool's exit statuses: 0 done, 1 the input is damaged or the work failed, 2 wrong
// arguments with one line naming the fault; and --version on each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nuv_version.h"
#include "platform/progman/groupfile.h"
#include "support/package.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

// Fills a fresh folder with one good and one damaged input for the tools. Tests add files to it as
// they run, but each starts again from this state.
class ToolExit : public ::testing::Test {
  protected:
    support::TempDir dir{"nuvtoolexit"};

    void SetUp() override {
        support::WriteHostText(dir.path() / "a.txt", "a");
        support::WriteHostText(dir.path() / "m.ini", "[member]\nname = A.TXT\nsource = a.txt\n");
        support::WriteHostText(dir.path() / "bad.ini",
                               "[member]\nname = ..\\A.TXT\nsource = a.txt\n");
        support::PackageBuilder sound;
        sound.AddFile("A.TXT", "a");
        support::WriteHostFile(dir.path() / "sound.pkg", sound.Build());
        support::Bytes cut = sound.Build();
        // The end of the package is the data of its last member, so the header stays readable and
        // the loss shows up in the member.
        cut.resize(cut.size() - 5);
        support::WriteHostFile(dir.path() / "cut.pkg", cut);
        support::WriteHostText(dir.path() / "text.txt", "not a database, not a group\n");
        // The same 25 bytes as an empty database merge member: 13 bytes of header, then zeros. It
        // is valid and holds no records.
        support::Bytes db = {'N', 'U', 'V', 'D', 'B', '-', '2', '5', 0, 1, 4, 0, 1};
        db.resize(25, 0);
        support::WriteHostFile(dir.path() / "db.idx", db);
        win::progman::GroupFile group;
        group.name = "Games";
        support::WriteHostFile(dir.path() / "g.grp", *win::progman::EncodeGroupFile(group));
    }

    // Builds a path without looking at the disk, so it serves equally for fixture files, outputs
    // and names that must not exist.
    std::string P(const std::string& name) const { return (dir.path() / name).string(); }
};

// One command line and its outcome. The text is a fragment, and an empty one skips the text check.
struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;  // in the one line on standard error (statuses 1 and 2)
};

// Runs the cases in order in the same folder, so a case may use what an earlier one made;
// reordering a table can break it. A failed case does not stop the ones after it.
void Expect(const std::string& tool, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::vector<std::string> argv = {support::ToolBinary(tool).string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown = tool;
        // The command line is rebuilt for the failure messages, since every case reports from the
        // same few lines.
        for (const auto& a : c.args)
            shown += " " + a;
        support::RunResult r = support::RunProgram(argv);
        EXPECT_EQ(r.exitStatus, c.status) << shown << "\n" << r.out << r.err;
        if (c.status == 2) {
            // One line, naming the fault.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << "\n" << r.err;
            // Wrong arguments must be reported under the tool's own name, at the very start of the
            // line.
            EXPECT_EQ(r.err.rfind(tool + ": ", 0), 0u) << shown << "\n" << r.err;
        }
        if (!c.says.empty()) {
            // Both streams are searched, because a successful run has its text on standard output.
            EXPECT_NE((r.err + r.out).find(c.says), std::string::npos) << shown << "\n"
                                                                       << r.out << r.err;
        }
    }
}

TEST_F(ToolExit, EveryToolPrintsTheProjectVersion) {
    for (const char* tool : {"mkpackage", "mkmachine", "idbtool", "grpdump"}) {
        support::RunResult r =
            support::RunProgram({support::ToolBinary(tool).string(), "--version"});
        EXPECT_EQ(r.exitStatus, 0) << tool;
        // The whole output is compared, so even one extra line or blank fails.
        EXPECT_EQ(r.out, std::string(tool) + " " + kNuvVersion + "\n") << tool;
        support::RunResult help =
            support::RunProgram({support::ToolBinary(tool).string(), "--help"});
        EXPECT_EQ(help.exitStatus, 0) << tool;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << tool;
        EXPECT_NE(help.out.find("Exit status: 0"), std::string::npos) << tool;
    }
}

TEST_F(ToolExit, Mkpackage) {
    // The wrong-argument cases name files that do not exist, such as a, b and o. They must still
    // end with 2 and not 1, so arguments have to be judged before a file is opened.
    Expect("mkpackage",
           {
               {{P("m.ini"), "-o", P("out.pkg")}, 0, ""},
               {{"--check", P("sound.pkg")}, 0, "sound, 1 member"},
               {{"--list", P("sound.pkg")}, 0, ""},
               {{"--extract", P("sound.pkg"), P("x")}, 0, ""},
               {{P("bad.ini"), "-o", P("out2.pkg")}, 1, "bad.ini:2:"},
               {{"--check", P("cut.pkg")}, 1, "cut short"},
               {{"--list", P("cut.pkg")}, 1, "cut short"},
               {{"--check", P("text.txt")}, 1, "no locator block"},
               {{"--list", P("none.pkg")}, 1, "cannot be read"},
               {{"--check", dir.path().string()}, 1, "a folder"},
               {{}, 2, "a manifest and --output are needed"},
               {{P("m.ini")}, 2, "a manifest and --output are needed"},
               {{"--bogus"}, 2, "--bogus"},
               {{"--list"}, 2, "--list"},
               {{"--extract", P("sound.pkg")}, 2, "--extract"},
               {{"--list", P("a"), "--check", P("b")}, 2, "one at a time"},
               {{"--check", P("a"), P("m.ini")}, 2, "take no manifest"},
               {{P("m.ini"), "-o", P("o"), "--locator-text", "X"}, 2, "needs --attach"},
           });
}

TEST_F(ToolExit, Mkmachine) {
    support::WriteHostText(dir.path() / "taken" / "machine.ini", "[drives]\n");
    // The first case makes m1, whose machine.ini the --from cases read later. The same --from
    // command appears twice: it writes m.out the first time and is refused the second time because
    // the file exists. Wrong values are tried on m3, which no case may create.
    Expect("mkmachine",
           {
               {{P("m1")}, 0, ""},
               {{P("m2"), "--client", "C:\\HAL", "--db-version", "2.0"}, 0, ""},
               {{P("taken")}, 1, "holds a machine already"},
               {{}, 2, "DIR is required"},
               {{P("m3"), "--client", "C:\\HAL"}, 2, "--client needs --db-version"},
               {{P("m3"), "--db-version", "2"}, 2, "goes with --client"},
               {{P("m3"), "--client", "HAL", "--db-version", "2"}, 2, "not a DOS folder"},
               {{P("m3"), "--client", "C:\\HAL", "--db-version", "2.x"}, 2, "not a number"},
               {{P("m3"), "--drive", "C"}, 2, "always there"},
               {{P("m3"), "--drive", "D=floppy"}, 2, "fixed, removable or remote"},
               {{P("m3"), "--display", "7"}, 2, "--display"},
               {{P("m3"), "--bogus"}, 2, "--bogus"},
               {{"--from", P("m1") + "/machine.ini", P("m.out")}, 0, ""},
               {{"--from", P("m1") + "/machine.ini", P("m.out")}, 1, "exists"},
               {{"--from", P("none.conf"), P("m3.ini")}, 1, "none.conf: cannot be read"},
               {{"--from", P("m1")}, 2, "needs FILE"},
               {{"--from", P("m1"), P("m3.ini"), "--drive", "D"}, 2, "--drive makes a new machine"},
           });
    // Checked after the whole table: neither a wrong argument nor an unreadable source may leave a
    // folder or file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "m3"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "m3.ini"));
}

TEST_F(ToolExit, Idbtool) {
    // The put of record 5 must stay ahead of the show that reads it, while record 6 is never
    // written. The flags value 0x100 is 256, one more than a byte can hold. The text file is
    // refused with status 1 throughout, but check calls it damaged where list and show say it is
    // not a database.
    Expect("idbtool",
           {
               {{"list", P("db.idx")}, 0, ""},
               {{"check", P("db.idx")}, 0, "ok"},
               {{"put", P("db.idx"), "5", "--text", "x"}, 0, ""},
               {{"show", P("db.idx"), "5"}, 0, ""},
               {{"list", P("text.txt")}, 1, "is not a database"},
               {{"show", P("text.txt"), "5"}, 1, "is not a database"},
               {{"check", P("text.txt")}, 1, "damaged"},
               {{"list", P("none.idx")}, 1, "cannot open"},
               {{"show", P("db.idx"), "6"}, 1, "no live record"},
               {{"create", P("db.idx")}, 1, "exists"},
               {{}, 2, "a subcommand is needed: create, list, show, put, check"},
               {{"lst", P("db.idx")},
                2,
                "unknown subcommand \"lst\"; the subcommands are create, list, show, "
                "put, check"},
               {{"put", P("db.idx"), "5"}, 2, "--text TEXT or --from-file FILE"},
               {{"put", P("db.idx"), "zz", "--text", "x"}, 2, "not a 32-bit number"},
               {{"put", P("db.idx"), "5", "--text", "x", "--flags", "0x100"}, 2, "one byte"},
               {{"list"}, 2, "required"},
               {{"list", P("db.idx"), "--bogus"}, 2, "--bogus"},
           });
}

TEST_F(ToolExit, Grpdump) {
    // Several files may be given at once. One that cannot be opened makes the whole run end with
    // 1, even though the file before it is good, and the message names the one that failed.
    Expect("grpdump", {
                          {{P("g.grp")}, 0, ""},
                          {{P("text.txt")}, 1, "text.txt"},
                          {{P("none.grp")}, 1, "cannot be opened"},
                          {{P("g.grp"), P("none.grp")}, 1, "none.grp"},
                          {{}, 2, "FILE is required"},
                          {{"--bogus", P("g.grp")}, 2, "--bogus"},
                      });
}

}  // namespace
