// The package builder against the byte layout written independently by the test support.
#include <gtest/gtest.h>

#include <algorithm>

#include "spine_e2e.h"
#include "support/tempdir.h"

namespace spinee2e {
namespace {

// An empty database image of the current generation, as a merge member holds one.
std::string EmptyDatabase() {
    // The explicit length 4 is needed because the bytes contain a zero, at which a plain C string
    // would end. The parts make 8 + 1 + 4 = 13 bytes, and the resize adds 12 zeros to reach 25.
    std::string image = std::string("NUVDB-25") + '\0' + std::string("\x01\x04\x00\x01", 4);
    image.resize(25, '\0');
    return image;
}

// Packs a date and time into the two 16-bit DOS words. 2024-06-15 gives 44 << 9 | 6 << 5 | 15 =
// 0x58CF, and 12:30:10 gives 12 << 11 | 30 << 5 | 5 = 0x63C5. Seconds are halved, so an odd second
// is lost. Nothing is range checked: the year must lie between 1980 and 2107 to fit its seven
// bits.
support::DosTime Time(int year, int month, int day, int hour, int minute, int second) {
    support::DosTime t;
    t.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    t.time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    return t;
}

// Gives each test a fresh folder with one package described in two ways. A field or member changed
// in the manifest must be changed in the layout too, or the byte comparisons fail.
class MkpackageTest : public ::testing::Test {
  protected:
    support::TempDir dir{"nuvmkpkg"};

    // Puts the path of the tool in front, so callers pass just its arguments.
    support::RunResult Tool(std::vector<std::string> args) {
        args.insert(args.begin(), support::ToolBinary("mkpackage").string());
        return support::RunProgram(args);
    }
    // Creates the parent folders first, because names such as files/nuv.exe lie in a subfolder.
    // The full path comes back ready to be used as an argument.
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        auto path = dir.path() / name;
        std::filesystem::create_directories(path.parent_path());
        support::WriteHostText(path, text);
        return path;
    }

    // The same package twice: as a manifest for the tool, and through the byte-layout builder.
    std::filesystem::path manifest;
    support::PackageBuilder layout;

    void SetUp() override {
        Write("files/dunzip.dll", "library bytes");
        Write("files/nuv.exe", std::string(3000, 'n') + "end");
        Write("files/help.hlp", "help");
        Write("files/merge.db", EmptyDatabase());
        // The sources are named relative to the folder that holds this manifest, where the lines
        // above put them.
        manifest = Write("demo.ini",
                         "# a package with every kind of field\n"
                         "[setup]\n"
                         "SpareText = spare\n"
                         "GroupName = Halvana\n"
                         "ItemTitle = Halvana Online\n"
                         "ItemFile = NUV.EXE\n"
                         "FrameTitle = Halvana Update\n"
                         "VersionString = 2.5\n"
                         "WelcomeText = \"Welcome.\\n\\nPress \\\"Update\\\".\"\n"
                         "NotFoundText = Halvana 2.0\n"
                         "LaunchProgram = NUVREG.EXE\n"
                         "NotFirstDisk =\n"
                         "SkipModem = 1\n"
                         "QuietFinish = 0\n"
                         "WriteVersionInf = 1\n"
                         "DbVersion = 0x266D\n"
                         "SpareDwords = 1, 0xFFFFFFFF\n"
                         "AcceptedDbVersions = 0x6D, 0x266D\n"
                         "SpareWords = 7\n"
                         "[SparePairs]\n"
                         "a = b\n"
                         "[RenameRules]\n"
                         "*.CFG =\n"
                         "OLD.EXE = NEW.EXE\n"
                         "[DestSubdirs]\n"
                         "HELP\n"
                         "[WinDirDeletes]\n"
                         "NUVOLD.INI\n"
                         "[DestDeletes]\n"
                         "*.TMP\n"
                         "[MergeMembersA]\n"
                         "IDB\\MERGE.DB\n"
                         "[member]\n"
                         "name = dunzip.dll\n"
                         "source = files/dunzip.dll\n"
                         "[member]\n"
                         "name = NUV.EXE\n"
                         "source = files/nuv.exe\n"
                         "time = 2024-06-15 12:30:10\n"
                         "[member]\n"
                         "name = HELP\\NUV.HLP\n"
                         "source = files/help.hlp\n"
                         "time = 1999-12-31 23:59:58\n"
                         "[member]\n"
                         "name = IDB\\MERGE.DB\n"
                         "source = files/merge.db\n");
        layout.SpareText = "spare";
        layout.GroupName = "Halvana";
        layout.ItemTitle = "Halvana Online";
        layout.ItemFile = "NUV.EXE";
        layout.FrameTitle = "Halvana Update";
        layout.VersionString = "2.5";
        // The manifest holds this text quoted, with backslash escapes. The tool must turn them
        // into real line breaks and quotation marks to match.
        layout.WelcomeText = "Welcome.\n\nPress \"Update\".";
        layout.NotFoundText = "Halvana 2.0";
        layout.LaunchProgram = "NUVREG.EXE";
        layout.SkipModem = 1;
        // NotFirstDisk and QuietFinish are left at the builder's defaults here, so the empty value
        // and the 0 in the manifest must give the same bytes as those defaults.
        layout.WriteVersionInf = 1;
        layout.DbVersion = 0x266D;
        layout.SpareDwords = {1, 0xFFFFFFFF};
        layout.AcceptedDbVersions = {0x6D, 0x266D};
        layout.SpareWords = {7};
        layout.SparePairs = {{"a", "b"}};
        // A rule with nothing after the equals sign becomes a pair whose second text is empty.
        layout.RenameRules = {{"*.CFG", ""}, {"OLD.EXE", "NEW.EXE"}};
        layout.DestSubdirs = {"HELP"};
        layout.WinDirDeletes = {"NUVOLD.INI"};
        layout.DestDeletes = {"*.TMP"};
        layout.MergeMembersA = {"IDB\\MERGE.DB"};
        // Members are added in the order of the manifest's member sections, because the files are
        // compared byte for byte. The two without a time in the manifest go in raw; the two with
        // one go through AddFile with the same DOS time.
        layout.AddRaw("dunzip.dll", support::ToBytes("library bytes"));
        layout.AddFile("NUV.EXE", std::string(3000, 'n') + "end", Time(2024, 6, 15, 12, 30, 10));
        layout.AddFile("HELP\\NUV.HLP", "help", Time(1999, 12, 31, 23, 59, 58));
        layout.AddRaw("IDB\\MERGE.DB", support::ToBytes(EmptyDatabase()));
    }
};

// Compares the tool's package with the layout twice: first as listings, where a difference shows
// up in readable fields, then as raw bytes.
TEST_F(MkpackageTest, AnInstallFileListsLikeTheByteLayout) {
    auto built = dir.path() / "built.pkg";
    auto written = dir.path() / "written.pkg";
    ASSERT_EQ(Tool({manifest.string(), "-o", built.string()}).exitStatus, 0);
    support::WriteHostFile(written, layout.Build());
    support::RunResult a = Tool({"--list", built.string()});
    support::RunResult b = Tool({"--list", written.string()});
    ASSERT_EQ(a.exitStatus, 0) << a.err;
    ASSERT_EQ(b.exitStatus, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    // The listing writes the text back in its escaped form, on one line.
    EXPECT_NE(a.out.find("WelcomeText \"Welcome.\\n\\nPress \\\"Update\\\".\""), std::string::npos)
        << a.out;
    EXPECT_NE(a.out.find("files 4,"), std::string::npos) << a.out;
    // Byte for byte the same, and again on a second build.
    EXPECT_EQ(support::ReadHostFile(built), layout.Build());
    auto again = dir.path() / "again.pkg";
    // The output name is the one thing that differs from the first build, so neither it nor the
    // moment of building may leave a trace in the file.
    ASSERT_EQ(Tool({manifest.string(), "-o", again.string()}).exitStatus, 0);
    EXPECT_EQ(support::ReadHostFile(again), support::ReadHostFile(built));
}

// Both programs start from the same setup binary and get the same locator text, so equal files
// mean that the tool fills in the locator block just as the test support does.
TEST_F(MkpackageTest, AnAttachedSetupListsLikeTheByteLayout) {
    auto built = dir.path() / "SETUP";
    auto written = dir.path() / "SETUP2";
    ASSERT_EQ(Tool({manifest.string(), "--attach", support::SetupBinary().string(), "-o",
                    built.string(), "--locator-text", "DISK1"})
                  .exitStatus,
              0);
    support::AttachPackage(support::SetupBinary(), layout.Build(), written, "DISK1");
    support::RunResult a = Tool({"--list", built.string()});
    support::RunResult b = Tool({"--list", written.string()});
    ASSERT_EQ(a.exitStatus, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out.find("LocatorText \"DISK1\""), std::string::npos) << a.out;
    EXPECT_NE(a.out.find("the last member ends at the end of the file"), std::string::npos);
    EXPECT_EQ(support::ReadHostFile(built), support::ReadHostFile(written));
}

TEST_F(MkpackageTest, ABrokenManifestNamesItsLine) {
    auto bad = Write("bad.ini", "[setup]\nFrameTitle = " + std::string(64, 'x') + "\n");
    support::RunResult r = Tool({bad.string(), "-o", (dir.path() / "x.pkg").string()});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("bad.ini:2:"), std::string::npos) << r.err;
    // A failed build must leave no output file that could be taken for a package.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.pkg"));
}

TEST_F(MkpackageTest, ListingADamagedPackageFailsWithTheField) {
    support::Bytes bytes = layout.BuildHeader();
    // Forty bytes end inside the header, long before the file table. The setup reports such damage
    // by number, while the tool says in words where the data stopped.
    bytes.resize(40);
    auto cut = dir.path() / "cut.pkg";
    support::WriteHostFile(cut, bytes);
    support::RunResult r = Tool({"--list", cut.string()});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("cut short in"), std::string::npos) << r.err;
}

// Joins the two halves: the tool builds the program and the real setup installs from it. The
// member README.TXT is filled from help.hlp, so finding "help" in the client proves that the name
// comes from the manifest and the content from the source.
TEST_F(MkpackageTest, ASetupMadeByTheToolInstalls) {
    SpineRun run;
    auto program = run.machine.Root() / "SETUP";
    auto small = Write("small.ini",
                       "[setup]\nAcceptedDbVersions = 0x6D\n"
                       "[member]\nname = README.TXT\nsource = files/help.hlp\n"
                       "time = 2024-06-15 12:30:10\n");
    ASSERT_EQ(
        Tool({small.string(), "--attach", support::SetupBinary().string(), "-o", program.string()})
            .exitStatus,
        0);
    // The answers take the run through its dialogs; without them nothing would be installed.
    run.RunProgram(program, {}, "201 401\n");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.machine.ReadFile("C:\\HALVANA\\README.TXT"), "help");
}

TEST_F(MkpackageTest, ManifestTextsAreConvertedToTheWindowsCharacterSet) {
    // The manifest is UTF-8: C3 A9 must become the single byte E9, and E2 82 AC the byte 80.
    // Quotes keep the outer blanks and switch escapes on. Without quotes a backslash stands for
    // itself, so ItemFile ends in a backslash and an n. A quoted key may contain an equals sign.
    auto m = Write("text.ini",
                   "[setup]\n"
                   "GroupName = Caf\xC3\xA9 \xE2\x82\xAC\n"
                   "WelcomeText = \"  kept blanks\\t\\x80\\x01 \"\n"
                   "ItemFile = C:\\no\\escapes\\n\n"
                   "[RenameRules]\n"
                   "\"A=B\" = C\n"
                   "[member]\nname = NUV.EXE\nsource = files/nuv.exe\n");
    auto out = dir.path() / "text.pkg";
    support::RunResult built = Tool({m.string(), "-o", out.string()});
    ASSERT_EQ(built.exitStatus, 0) << built.err;
    support::RunResult list = Tool({"--list", out.string()});
    EXPECT_NE(list.out.find("GroupName \"Caf\\xE9 \\x80\""), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("WelcomeText \"  kept blanks\\t\\x80\\x01 \""), std::string::npos)
        << list.out;
    // The listing doubles each backslash, which shows that the final one was stored as a character
    // and not read as a line break.
    EXPECT_NE(list.out.find("ItemFile \"C:\\\\no\\\\escapes\\\\n\""), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("  \"A=B\" = \"C\""), std::string::npos) << list.out;
}

TEST_F(MkpackageTest, ACharacterWithoutAWindowsFormIsAnError) {
    // The three bytes are U+2603, which Windows-1252 cannot hold. The tool must stop with the line
    // number instead of putting in a substitute.
    auto m = Write("bad.ini", "[setup]\nGroupName = \xE2\x98\x83\n");
    support::RunResult r = Tool({m.string(), "-o", (dir.path() / "x.pkg").string()});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("bad.ini:2:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Windows-1252"), std::string::npos) << r.err;
}

TEST_F(MkpackageTest, AProgramThatCarriesAPackageAlreadyIsRefused) {
    auto first = dir.path() / "SETUP";
    ASSERT_EQ(
        Tool({manifest.string(), "--attach", support::SetupBinary().string(), "-o", first.string()})
            .exitStatus,
        0);
    // The output of the first call becomes the program of the second, so its locator block is
    // already filled in.
    support::RunResult r = Tool(
        {manifest.string(), "--attach", first.string(), "-o", (dir.path() / "TWICE").string()});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("already carries a package"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "TWICE"));
}

// Code that attaches or patches a package finds the block by searching for the marker and taking
// the first match, as the seek test does. A second copy in the program could make it patch the
// wrong place.
TEST(SpineLocator, TheSetupProgramHoldsTheMarkerExactlyOnce) {
    support::Bytes image = support::ReadHostFile(support::SetupBinary());
    support::Bytes marker = support::LocatorMarker();
    int count = 0;
    // The step is a single byte past the start of each match, so overlapping copies would be
    // counted too.
    for (auto at = image.begin();
         (at = std::search(at, image.end(), marker.begin(), marker.end())) != image.end(); ++at) {
        ++count;
        // The block as built: no package attached.
        ASSERT_LE(static_cast<std::size_t>(at - image.begin()) + 32, image.size());
        // The four offset bytes are joined with OR, which gives 0 just when each of them is 0.
        EXPECT_EQ(at[8] | at[9] | at[10] | at[11], 0);
    }
    EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace spinee2e
