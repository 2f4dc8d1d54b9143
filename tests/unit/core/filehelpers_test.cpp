/*
 * Checks the helpers for files, stamps, folders, path names and searches against a temporary
 * machine whose C: paths stand for folders on the host. A test lays out files through the machine,
 * calls the helpers with DOS paths, and then looks at the result through the machine again, so a
 * helper is not judged by its own return value alone. The fixture installs the machine before it
 * resets the run state, and releases the memory pools at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/filehelpers.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "platform/kernel.h"
#include "support/machine.h"

namespace {

class FileHelpersTest : public ::testing::Test {
  protected:
    support::TempMachine machine;

    void SetUp() override {
        machine.Install();
        ResetRunState();
    }
    // Pools opened during a test are given back here, so they do not carry over into the global
    // block count of a later one.
    void TearDown() override { MemReleasePools(); }

    // 2024-06-15 12:30:10
    static constexpr FileStamp kStamp =
        (static_cast<FileStamp>((44 << 9) | (6 << 5) | 15) << 16) | ((12 << 11) | (30 << 5) | 5);
};

TEST_F(FileHelpersTest, ExistenceAndSize) {
    machine.WriteFile("C:\\DATA\\FULL.TXT", "12345");
    machine.WriteFile("C:\\DATA\\EMPTY.TXT", "");
    EXPECT_TRUE(FileExists("C:\\DATA\\FULL.TXT"));
    EXPECT_TRUE(FileExists("c:\\data\\full.txt"));
    // FileExists is about files, so a folder gives false, while PathExists accepts both.
    EXPECT_FALSE(FileExists("C:\\DATA"));
    EXPECT_FALSE(FileExists("C:\\DATA\\NONE.TXT"));
    EXPECT_TRUE(PathExists("C:\\DATA"));
    EXPECT_TRUE(PathExists("C:\\DATA\\FULL.TXT"));
    EXPECT_FALSE(PathExists("C:\\NONE"));
    EXPECT_EQ(FileSize("C:\\DATA\\FULL.TXT"), 5u);
    EXPECT_EQ(FileSize("C:\\DATA\\EMPTY.TXT"), 0u);
    // A missing file and an empty one both give 0; a caller that must tell them apart needs
    // FileExists.
    EXPECT_EQ(FileSize("C:\\DATA\\NONE.TXT"), 0u);
}

TEST_F(FileHelpersTest, RemoveAndRename) {
    machine.WriteFile("C:\\A\\ONE.TXT", "1");
    machine.WriteFile("C:\\A\\TWO.TXT", "2");
    machine.MakeDir("C:\\B");
    // An existing target makes the rename fail and leaves the source in place; otherwise the next
    // rename would find no ONE.TXT.
    EXPECT_FALSE(RenameFile("C:\\A\\ONE.TXT", "C:\\A\\TWO.TXT"));
    EXPECT_TRUE(RenameFile("C:\\A\\ONE.TXT", "C:\\B\\MOVED.TXT"));
    EXPECT_EQ(machine.ReadFile("C:\\B\\MOVED.TXT"), "1");
    EXPECT_TRUE(RemoveFile("C:\\A\\TWO.TXT"));
    EXPECT_FALSE(RemoveFile("C:\\A\\TWO.TXT"));
    EXPECT_FALSE(machine.Exists("C:\\A\\TWO.TXT"));
}

TEST_F(FileHelpersTest, FileStampRoundTrip) {
    machine.WriteFile("C:\\STAMP.TXT", "s");
    EXPECT_NE(GetFileStamp("C:\\STAMP.TXT"), 0u);
    // kStamp has the DOS date in its high word (44 years after 1980, month 6, day 15) and the time
    // in its low word. Seconds are stored in steps of two, so the 5 there means 10, and an even
    // second comes back exactly.
    ASSERT_TRUE(SetFileStamp("C:\\STAMP.TXT", kStamp));
    EXPECT_EQ(GetFileStamp("C:\\STAMP.TXT"), kStamp);
    // 0 is the answer for a file that cannot be found, which is why the check on the real file
    // above is for a value other than 0.
    EXPECT_EQ(GetFileStamp("C:\\NONE.TXT"), 0u);
    EXPECT_FALSE(SetFileStamp("C:\\NONE.TXT", kStamp));
}

TEST_F(FileHelpersTest, CopyOfAnExactMultipleOf16000BytesKeepsContentAndStamp) {
    std::string content;
    // 32000 is twice 16000, so the data ends exactly where a 16000-byte piece ends. The alphabet
    // does not fit evenly into a piece: 16000 % 26 is 10, so the second half starts with 'k' and
    // not 'a', and a repeated or swapped piece would show up in the comparison.
    for (int i = 0; i < 32000; ++i)
        content += static_cast<char>('a' + i % 26);
    machine.WriteFile("C:\\SRC.BIN", content);
    ASSERT_TRUE(SetFileStamp("C:\\SRC.BIN", kStamp));
    win::WORD before = MemGlobalCount();
    EXPECT_TRUE(CopyFileStamped("C:\\SRC.BIN", "C:\\DST.BIN"));
    EXPECT_EQ(MemGlobalCount(), before);  // the copy buffer went back
    EXPECT_EQ(machine.ReadFile("C:\\DST.BIN"), content);
    EXPECT_EQ(GetFileStamp("C:\\DST.BIN"), kStamp);
}

TEST_F(FileHelpersTest, CopyOfOtherSizes) {
    // The sizes cover nothing at all, a single byte, one byte to either side of 16000, and two
    // full pieces with 8000 bytes left over. From the second round on DST.BIN already exists, so
    // the copy must also be able to replace a file.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15999}, std::size_t{16001},
                             std::size_t{40000}}) {
        std::string content(size, 'c');
        machine.WriteFile("C:\\SRC.BIN", content);
        EXPECT_TRUE(CopyFileStamped("C:\\SRC.BIN", "C:\\DST.BIN")) << size;
        EXPECT_EQ(machine.ReadFile("C:\\DST.BIN").size(), size);
    }
}

TEST_F(FileHelpersTest, CopyFailsWithoutSourceOrDestinationFolder) {
    machine.WriteFile("C:\\SRC.BIN", "x");
    EXPECT_FALSE(CopyFileStamped("C:\\NONE.BIN", "C:\\DST.BIN"));
    // A failed copy must not leave an empty destination behind, as it would if the target were
    // created before the source was opened.
    EXPECT_FALSE(machine.Exists("C:\\DST.BIN"));
    EXPECT_FALSE(CopyFileStamped("C:\\SRC.BIN", "C:\\NOFOLDER\\DST.BIN"));
}

TEST_F(FileHelpersTest, MakeDirsCreatesTheChainBelowTheRoot) {
    // The result tells whether the last folder was newly made, not whether it exists afterwards,
    // so callers must not take false for a failure by itself.
    EXPECT_TRUE(MakeDirs("C:\\ONE\\TWO"));
    EXPECT_TRUE(std::filesystem::is_directory(machine.Host("C:\\ONE\\TWO")));
    // The last directory exists now: the result says so, and nothing breaks.
    EXPECT_FALSE(MakeDirs("C:\\ONE\\TWO"));
    // A closing backslash does not count as one more, empty folder name, and parents that already
    // exist do not stop the call.
    EXPECT_TRUE(MakeDirs("C:\\ONE\\TWO\\THREE\\"));
    EXPECT_TRUE(std::filesystem::is_directory(machine.Host("C:\\ONE\\TWO\\THREE")));
    EXPECT_FALSE(MakeDirs("C:\\"));
    machine.WriteFile("C:\\FILE", "f");
    // FILE is a plain file, so no folder can be made below it.
    EXPECT_FALSE(MakeDirs("C:\\FILE\\SUB"));
}

// One path and the four parts expected of it. The directory comes without its closing backslash,
// the stem ends at the first dot of the base name or after 8 characters, and the extension follows
// the last dot but is empty when longer than 3.
struct NameCase {
    const char* name;
    const char* dir;
    const char* base;
    const char* stem;
    const char* ext;
};

TEST_F(FileHelpersTest, NameSplittingTable) {
    // ARCHIVE.TAR.GZ gives ARCHIVE and GZ, so TAR is in neither part. README.TEXT loses its
    // four-letter extension instead of having it cut to TEX. In DIR.X\FILE the dot belongs to the
    // folder and must not be taken for the start of an extension.
    const NameCase cases[] = {
        {"NUV.EXE", "", "NUV.EXE", "NUV", "EXE"},
        {"IDB\\MAIN.IDX", "IDB", "MAIN.IDX", "MAIN", "IDX"},
        {"A\\B\\C.TXT", "A\\B", "C.TXT", "C", "TXT"},
        {"ARCHIVE.TAR.GZ", "", "ARCHIVE.TAR.GZ", "ARCHIVE", "GZ"},
        {"README.TEXT", "", "README.TEXT", "README", ""},
        {"LONGFILENAME", "", "LONGFILENAME", "LONGFILE", ""},
        {"DIR.X\\FILE", "DIR.X", "FILE", "FILE", ""},
        {"NOEXT.", "", "NOEXT.", "NOEXT", ""},
        {"C:\\", "C:", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        char out[258];
        // The calls share one buffer, so a result has to be compared before the next call writes
        // over it.
        EXPECT_STREQ(DirPart(c.name, out), c.dir);
        EXPECT_STREQ(BaseName(c.name), c.base);
        EXPECT_STREQ(StemPart(c.name, out), c.stem);
        EXPECT_STREQ(ExtPart(c.name, out), c.ext);
    }
}

TEST_F(FileHelpersTest, SearchesNestIndependently) {
    machine.WriteFile("C:\\OUTER\\A.TXT", "a");
    machine.WriteFile("C:\\OUTER\\B.TXT", "bb");
    machine.MakeDir("C:\\OUTER\\SUB");
    machine.WriteFile("C:\\INNER\\X.DAT", "x");
    machine.WriteFile("C:\\INNER\\Y.DAT", "y");
    std::vector<std::string> seen;
    FindRecord outer{};
    int h = FindFirstEntry("C:\\OUTER\\*.*", &outer);
    ASSERT_EQ(h, 0);
    do {
        std::string entry = outer.name;
        if (outer.attrib & win::A_SUBDIR)
            entry += "/";
        FindRecord inner{};
        int g = FindFirstEntry("C:\\INNER\\*.DAT", &inner);
        // The inner search returns 0 while the outer one, also 0, is still open. In the calls
        // below just the FindRecord tells the two apart, so each search needs a record of its own.
        ASSERT_EQ(g, 0);
        std::string names;
        // The first call has already filled the record, so the entry is used before the search
        // moves on; a plain while loop would skip X.DAT.
        do {
            names += inner.name;
            names += ' ';
        } while (FindNextEntry(g, &inner));
        EXPECT_TRUE(FindEnd(g));
        seen.push_back(entry + ":" + names);
    } while (FindNextEntry(h, &outer));
    EXPECT_TRUE(FindEnd(h));
    // Five outer entries, the two dot folders included, each see the complete inner search. If the
    // searches shared their position, the outer list would end early or go on with names from
    // INNER.
    std::vector<std::string> expected = {"./:X.DAT Y.DAT ", "../:X.DAT Y.DAT ",
                                         "A.TXT:X.DAT Y.DAT ", "B.TXT:X.DAT Y.DAT ",
                                         "SUB/:X.DAT Y.DAT "};
    EXPECT_EQ(seen, expected);
}

TEST_F(FileHelpersTest, SearchRecordCarriesSizeAndSubfoldersListDots) {
    machine.WriteFile("C:\\TOP\\SUB\\F.BIN", "12345");
    FindRecord r{};
    ASSERT_EQ(FindFirstEntry("C:\\TOP\\SUB\\*.*", &r), 0);
    std::map<std::string, win::DWORD> found;
    do {
        found[r.name] = r.size;
    } while (FindNextEntry(0, &r));
    EXPECT_EQ(found.count("."), 1u);
    EXPECT_EQ(found.count(".."), 1u);
    EXPECT_EQ(found["F.BIN"], 5u);
    // A pattern without a match gives -1, not an empty record, so the result must be checked
    // before the do loop reads a name.
    EXPECT_EQ(FindFirstEntry("C:\\TOP\\*.XYZ", &r), -1);
}

}  // namespace
