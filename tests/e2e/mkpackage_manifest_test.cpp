// The package builder refuses, with the manifest's file and line, every manifest whose package
// the setup would refuse or fail on.
#include <gtest/gtest.h>

#include <string>

#include "support/run.h"
#include "support/tempdir.h"

namespace {

class ManifestRefusalTest : public ::testing::Test {
  protected:
    support::TempDir dir{"nuvmanifest"};

    void SetUp() override {
        support::WriteHostText(dir.path() / "files" / "a.txt", "a");
        std::filesystem::create_directories(dir.path() / "files" / "folder");
    }

    support::RunResult Build(const std::string& manifest) {
        support::WriteHostText(dir.path() / "m.ini", manifest);
        return support::RunProgram({support::ToolBinary("mkpackage").string(),
                                    (dir.path() / "m.ini").string(), "-o",
                                    (dir.path() / "out.pkg").string()});
    }
};

TEST_F(ManifestRefusalTest, EachFaultIsRefusedAtItsLine) {
    const std::string member = "[member]\nname = A.TXT\nsource = files/a.txt\n";
    struct Case {
        std::string manifest;
        int line;
        std::string says;
    } cases[] = {
        // A merge-list name without its member.
        {member + "[MergeMembersA]\nIDB\\GHOST.DB\n", 5, "\"IDB\\GHOST.DB\" names no member"},
        {"[MergeMembersB]\nA.TXT\nA.TX\n" + member, 3, "\"A.TX\" names no member"},
        // Names the setup refuses.
        {"[member]\nname = ..\\EVIL.TXT\nsource = files/a.txt\n", 2,
         "the setup refuses it (a \"..\" component)"},
        {"[member]\nname = C:\\X\nsource = files/a.txt\n", 2, "the setup refuses it (a drive)"},
        {"[member]\nname = \\WINDOWS\\X\nsource = files/a.txt\n", 2,
         "the setup refuses it (an absolute path)"},
        {"[member]\nname = DIR\\\nsource = files/a.txt\n", 2,
         "the setup refuses it (not a file name)"},
        // Names DOS cannot hold.
        {"[member]\nname = LONGFILENAME.TXT\nsource = files/a.txt\n", 2,
         "\"LONGFILENAME.TXT\" is not a DOS 8.3 name"},
        {"[member]\nsource = files/a.txt\nname = LONGDIRNAME\\A.TXT\n", 3,
         "\"LONGDIRNAME\" is not a DOS 8.3 name"},
        {"[member]\nname = A.TEXT\nsource = files/a.txt\n", 2, "\"A.TEXT\" is not a DOS 8.3 name"},
        {"[member]\nname = A+B.TXT\nsource = files/a.txt\n", 2,
         "\"A+B.TXT\" is not a DOS 8.3 name"},
        // Two members of one name.
        {member + "\n[member]\nsource = files/a.txt\nname = a.txt\n", 7,
         "a member of that name (ignoring case) is at line 2"},
        // No member at all.
        {"", 1, "names no member"},
        {"[setup]\nFrameTitle = Update\n", 2, "names no member"},
        // Sources that are no file.
        {"[member]\nname = A.TXT\nsource = files/folder\n", 3, "is a folder"},
        {"[member]\nname = A.TXT\n\nsource = files/none.txt\n", 4, "cannot be read"},
        {"[member]\nsource = files/a.txt\n", 1, "the member has no name"},
        // A character the Windows character set does not hold, by its code point.
        {"[setup]\nGroupName = \xE2\x98\xBA\n" + member, 2, "character U+263A has no Windows-1252"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.path() / "out.pkg");
        support::RunResult r = Build(c.manifest);
        EXPECT_EQ(r.exitStatus, 1) << c.manifest;
        EXPECT_NE(r.err.find("m.ini:" + std::to_string(c.line) + ": "), std::string::npos)
            << c.manifest << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.manifest << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.pkg")) << c.manifest;
    }
}

// A count is written in 16 bits: the item that would not fit is refused, instead of a package
// whose count wraps and that nothing can read.
TEST_F(ManifestRefusalTest, AListOfMoreThan65535ItemsIsRefusedAtTheItemThatDoesNotFit) {
    std::string fits = "[DestSubdirs]\n";
    for (int i = 0; i < 65535; ++i)
        fits += "D" + std::to_string(i) + "\n";
    std::string over = fits + "ONEMORE\n";
    const std::string member = "[member]\nname = A.TXT\nsource = files/a.txt\n";
    support::RunResult ok = Build(fits + member);
    EXPECT_EQ(ok.exitStatus, 0) << ok.err;
    support::RunResult r = Build(over + member);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("m.ini:65537: [DestSubdirs] holds at most 65,535 items"),
              std::string::npos)
        << r.err;
}

// A merge-list name stands for the member of that name ignoring case; such a member is stored
// raw, as the merge reads it, and the package is sound.
TEST_F(ManifestRefusalTest, AMergeListNameFindsItsMemberIgnoringCase) {
    std::string image = std::string("NUVDB-25") + '\0' + std::string("\x01\x04\x00\x01", 4);
    image.resize(25, '\0');
    support::WriteHostText(dir.path() / "files" / "merge.db", image);
    support::RunResult r = Build(
        "[MergeMembersA]\nidb\\merge.db\n[member]\nname = IDB\\MERGE.DB\nsource = "
        "files/merge.db\n");
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    support::RunResult check = support::RunProgram(
        {support::ToolBinary("mkpackage").string(), "--check", (dir.path() / "out.pkg").string()});
    EXPECT_EQ(check.exitStatus, 0) << check.out;
    support::RunResult list = support::RunProgram(
        {support::ToolBinary("mkpackage").string(), "--list", (dir.path() / "out.pkg").string()});
    const std::size_t at = list.out.find("\"IDB\\\\MERGE.DB\" offset");
    ASSERT_NE(at, std::string::npos) << list.out;
    const std::string line = list.out.substr(at, list.out.find('\n', at) - at);
    EXPECT_EQ(line.substr(line.size() - 26), "stored 25 installed 25 raw") << line;
}

}  // namespace
