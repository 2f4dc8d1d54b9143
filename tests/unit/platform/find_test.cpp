/*
 * Runs the DOS find-first and find-next calls against real host folders and compares the names
 * with what a DOS directory would show. Most tests create their files with the fixture's host
 * helpers, beneath the layer, and then search by DOS path. A helper collects a complete search
 * into a list, while tests of record fields, nesting or abandoned searches call the two functions
 * themselves. A search is carried on through the record that started it, so the same record must
 * be passed to each later call until a nonzero result ends the loop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_fixture.h"
#include "platform/dos.h"
#include "platform/kernel.h"

namespace platform_test {
namespace {

class FindTest : public MachineTest {
  protected:
    // Runs one search to its end. A failing first call gives an empty list, so a missing folder
    // and a pattern without matches look the same here. The default attribute adds subfolders to
    // the plain files; 0 leaves them out.
    std::vector<std::string> List(const std::string& pattern, unsigned attrib = win::A_SUBDIR) {
        std::vector<std::string> names;
        win::find_t record{};
        for (unsigned rc = win::_dos_findfirst(pattern.c_str(), attrib, &record); rc == 0;
             rc = win::_dos_findnext(&record)) {
            names.emplace_back(record.name);
        }
        return names;
    }
};

TEST_F(FindTest, OnlyDos83NamesAreVisibleUpperCasedInDirectoryOrder) {
    fs::create_directories(C() / "app");
    // Rejected names each break 8.3 in one way: a blank, an 11-character name, two dots, a
    // 4-character extension, an empty name before the dot, or a dot with nothing after it. The
    // accepted ones mix their case to show the conversion to upper case.
    for (const char* name : {"zeta.txt", "Alpha.EXE", "beta", "long name.txt", "toolongname.txt",
                             "a.b.c", "ext.long", ".hidden", "mid.Ini", "trail."}) {
        WriteHost(C() / "app" / name, "x");
    }
    fs::create_directories(C() / "app" / "Sub");
    fs::create_directories(C() / "app" / "Very Long Folder");
    // The dot entries come first, then files and folders together by name: "zeta.txt" is created
    // first but listed last, and SUB stands between two files.
    EXPECT_EQ(List("C:\\APP\\*.*"), (std::vector<std::string>{".", "..", "ALPHA.EXE", "BETA",
                                                              "MID.INI", "SUB", "ZETA.TXT"}));
    EXPECT_EQ(List("C:\\APP\\*.*", 0),
              (std::vector<std::string>{"ALPHA.EXE", "BETA", "MID.INI", "ZETA.TXT"}));
}

TEST_F(FindTest, DotEntriesOnlyInSubfolders) {
    fs::create_directories(C() / "Sub");
    WriteHost(C() / "ROOT.TXT", "x");
    // WINDOWS comes from the fixture's own setup of drive C. A drive's root has no "." or "..".
    EXPECT_EQ(List("C:\\*.*"), (std::vector<std::string>{"ROOT.TXT", "SUB", "WINDOWS"}));
    EXPECT_EQ(List("C:\\SUB\\*.*"), (std::vector<std::string>{".", ".."}));
    win::find_t record{};
    // The subfolder is empty, so the first match is a dot entry, which must carry the folder
    // attribute.
    ASSERT_EQ(win::_dos_findfirst("C:\\SUB\\*.*", win::A_SUBDIR, &record), 0u);
    EXPECT_EQ(record.attrib & win::A_SUBDIR, win::A_SUBDIR);
}

TEST_F(FindTest, WildcardsMatchThePaddedNameFields) {
    fs::create_directories(C() / "w");
    for (const char* name : {"A", "AB.C", "ABC.TXT", "ABCDEFGH.TXT", "B.TX", "README", "X.TXT"}) {
        WriteHost(C() / "w" / name, "x");
    }
    // Names compare as blank-padded fields of 8 and 3 characters. With "AB?.*", the '?' takes the
    // blank after AB and the C of ABC, but ABCDEFGH fails because the pattern's fourth position is
    // blank and the name has a D there.
    const struct {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"*.*", {"A", "AB.C", "ABC.TXT", "ABCDEFGH.TXT", "B.TX", "README", "X.TXT"}},
        {"*", {"A", "README"}},  // no extension field: only names without one
        {"*.TXT", {"ABC.TXT", "ABCDEFGH.TXT", "X.TXT"}},
        {"*.tx?", {"ABC.TXT", "ABCDEFGH.TXT", "B.TX", "X.TXT"}},  // '?' matches the padding
        {"?.*", {"A", "B.TX", "X.TXT"}},
        {"A*.*", {"A", "AB.C", "ABC.TXT", "ABCDEFGH.TXT"}},
        {"A*X.*", {"A", "AB.C", "ABC.TXT", "ABCDEFGH.TXT"}},  // '*' fills the field; X unused
        {"AB?.*", {"AB.C", "ABC.TXT"}},
        {"ABCDEFGHIJ.TXT", {"ABCDEFGH.TXT"}},  // the name field takes 8 characters
        {"readme", {"README"}},
        {"README.", {"README"}},
        {"*.", {"A", "README"}},
        {"NONE.*", {}},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(List(std::string("C:\\W\\") + item.pattern, 0), item.names) << item.pattern;
    }
}

TEST_F(FindTest, RecordCarriesSizeAttributesAndStamp) {
    fs::create_directories(C() / "r");
    WriteHost(C() / "r" / "data.bin", std::string(1234, 'x'));
    // The read-only bit comes from the missing host write permissions. The search below asks for
    // attribute 0 and must find the file all the same.
    SetReadOnly(C() / "r" / "data.bin", true);
    win::find_t record{};
    ASSERT_EQ(win::_dos_findfirst("C:\\R\\DATA.BIN", 0, &record), 0u);
    EXPECT_STREQ(record.name, "DATA.BIN");
    EXPECT_EQ(record.size, 1234u);
    EXPECT_EQ(record.attrib & win::A_RDONLY, win::A_RDONLY);
    EXPECT_EQ(record.attrib & win::A_SUBDIR, 0);
    // The file is stamped when the test runs, so only the presence of a date can be checked.
    EXPECT_NE(record.wr_date, 0);
}

TEST_F(FindTest, SearchesNestIndependently) {
    fs::create_directories(C() / "n" / "one");
    fs::create_directories(C() / "n" / "two");
    WriteHost(C() / "n" / "one" / "a1", "x");
    WriteHost(C() / "n" / "one" / "a2", "x");
    WriteHost(C() / "n" / "two" / "b1", "x");
    std::vector<std::string> seen;
    win::find_t outer{};
    for (unsigned rc = win::_dos_findfirst("C:\\N\\*.*", win::A_SUBDIR, &outer); rc == 0;
         rc = win::_dos_findnext(&outer)) {
        const std::string folder = outer.name;
        // These two name the folder itself and its parent, so following them would not lead to a
        // child folder.
        if (folder == "." || folder == "..") {
            continue;
        }
        // The inner search has its own record and runs to its end before the outer one goes on.
        // TWO is reached only if that leaves the outer position alone.
        win::find_t inner{};
        for (unsigned rc2 = win::_dos_findfirst(("C:\\N\\" + folder + "\\*.*").c_str(), 0, &inner);
             rc2 == 0; rc2 = win::_dos_findnext(&inner)) {
            seen.push_back(folder + "\\" + inner.name);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"ONE\\A1", "ONE\\A2", "TWO\\B1"}));
}

TEST_F(FindTest, AbandonedSearchesDoNotBreakNewOnes) {
    fs::create_directories(C() / "many");
    WriteHost(C() / "many" / "f1", "x");
    WriteHost(C() / "many" / "f2", "x");
    win::find_t first{};
    ASSERT_EQ(win::_dos_findfirst("C:\\MANY\\*.*", 0, &first), 0u);
    // Each search stops at the first of two matches and is never finished, so the layer gets no
    // sign that a record is done with. The count is high enough to show up a fixed number of
    // search slots.
    for (int i = 0; i < 10000; ++i) {
        win::find_t record{};
        ASSERT_EQ(win::_dos_findfirst("C:\\MANY\\*.*", 0, &record), 0u);
    }
    win::find_t last{};
    ASSERT_EQ(win::_dos_findfirst("C:\\MANY\\*.*", 0, &last), 0u);
    ASSERT_EQ(win::_dos_findnext(&last), 0u);
    EXPECT_STREQ(last.name, "F2");
    // F1 and F2 are used up, so the third step must fail.
    EXPECT_NE(win::_dos_findnext(&last), 0u);
}

TEST_F(FindTest, MissingFoldersAndNoMatches) {
    win::find_t record{};
    // Three different failures: a folder that does not exist, an existing folder without a match,
    // and a drive letter the machine lacks.
    EXPECT_NE(win::_dos_findfirst("C:\\NOWHERE\\*.*", 0, &record), 0u);
    EXPECT_NE(win::_dos_findfirst("C:\\*.XYZ", 0, &record), 0u);
    EXPECT_NE(win::_dos_findfirst("Q:\\*.*", 0, &record), 0u);
}

TEST_F(FindTest, ListingFollowsChangesMadeThroughTheLayer) {
    fs::create_directories(C() / "chg");
    EXPECT_TRUE(List("C:\\CHG\\*.*", 0).empty());
    const win::HFILE file = win::_lcreat("C:\\CHG\\NEW.DAT", 0);
    ASSERT_NE(file, win::HFILE_ERROR);
    // Closed before the listing and the rename, so neither depends on how an open file is treated.
    win::_lclose(file);
    EXPECT_EQ(List("C:\\CHG\\*.*", 0), (std::vector<std::string>{"NEW.DAT"}));
    ASSERT_EQ(win::_rename("C:\\CHG\\NEW.DAT", "C:\\CHG\\OLD.DAT"), 0);
    EXPECT_EQ(List("C:\\CHG\\*.*", 0), (std::vector<std::string>{"OLD.DAT"}));
    ASSERT_EQ(win::_unlink("C:\\CHG\\OLD.DAT"), 0);
    EXPECT_TRUE(List("C:\\CHG\\*.*", 0).empty());
}

}  // namespace
}  // namespace platform_test
