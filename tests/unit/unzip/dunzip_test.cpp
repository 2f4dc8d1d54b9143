// The decompression component against archives from libzip, Info-ZIP zip and Python's
// zipfile, and against damaged and hostile archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/kernel.h"
#include "platform/unzip.h"
#include "support/machine.h"
#include "support/package.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;

// A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below: 22016
// + 32 + 2 = 0x5622.
constexpr unsigned kDate20230102 = (43u << 9) | (1u << 5) | 2u;  // 2023-01-02
// A DOS time holds the hour from bit 11, the minute from bit 5 and the seconds in steps of two, so
// 56 is kept as 28 and the word is 0x689C. An odd second could not be compared exactly.
constexpr unsigned kTime130456 = (13u << 11) | (4u << 5) | (56u / 2);

// The same size and seed give the same bytes, so a test can build its expected content without a
// data file. The ten characters include CR and LF, so a change of line ends during extraction
// would show.
Bytes Pattern(std::size_t size, unsigned seed = 7) {
    Bytes out(size);
    unsigned x = seed;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        // Compressible but not trivially so.
        b = static_cast<unsigned char>("abcdefgh\r\n"[(x >> 16) % 10]);
    }
    return out;
}

// Every host file under a folder, as relative paths.
std::set<std::string> FilesUnder(const fs::path& root) {
    std::set<std::string> out;
    // Folders are skipped, so a test that expects an empty set would not notice an empty folder
    // left behind.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out.insert(fs::relative(e.path(), root).generic_string());
    return out;
}

// Each test gets its own DOS machine with a folder for output and one for archives. Run builds the
// command record and calls the component; the other helpers prepare archives or inspect the result
// on the host side.
class DunzipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        machine_.MakeDir("C:\\DEST");
        machine_.MakeDir("C:\\WORK");
    }

    // Not part of SetUp, because some tests first place files, take away permissions or limit the
    // free space, and then install the machine.
    void Install() { machine_.Install(); }

    // Runs the component as the install engine does: the 80-byte record with far pointers.
    win::WORD Run(const std::string& archive, const std::string& directory, win::WORD length = 80,
                  win::WORD operation = 8) {
        // The buffer is 80 bytes even when a test passes another length, so a wrong length is a
        // matter of the record's first word and not of a short buffer.
        std::vector<win::BYTE> command(80, 0);
        win::DWORD a = win::MakeFarPointer(archive.c_str());
        win::DWORD d = win::MakeFarPointer(directory.c_str());
        // Fields are written byte by byte, low byte first. The directory pointer at 0x12 is not on
        // a 4-byte boundary, and this way neither alignment nor the host's byte order matters.
        auto put16 = [&](int at, win::WORD v) {
            command[at] = win::LOBYTE(v);
            command[at + 1] = win::HIBYTE(v);
        };
        auto put32 = [&](int at, win::DWORD v) {
            put16(at, win::LOWORD(v));
            put16(at + 2, win::HIWORD(v));
        };
        put16(0x00, length);
        put16(0x02, operation);
        put32(0x04, a);
        put32(0x12, d);
        for (int at : {0x1A, 0x1C, 0x20, 0x22, 0x3C})
            put16(at, 1);
        win::WORD rc = win::unzip::dunzip(command.data());
        win::ReleaseFarPointer(a);
        win::ReleaseFarPointer(d);
        return rc;
    }

    win::WORD RunBytes(const Bytes& archive) {
        // The same archive path is overwritten on every call, so a loop of cases leaves a single
        // M.ZIP.
        machine_.WriteFile("C:\\WORK\\M.ZIP", archive);
        return Run("C:\\WORK\\M.ZIP", "C:\\DEST");
    }

    // The DOS date and time of a file as the machine reports them.
    std::pair<unsigned, unsigned> Stamp(const std::string& dosPath) {
        win::HFILE f = win::_lopen(dosPath.c_str(), win::OF_READ);
        // EXPECT and not ASSERT, since googletest's ASSERT macros need a function that returns
        // void.
        EXPECT_NE(f, win::HFILE_ERROR) << dosPath;
        unsigned date = 0, time = 0;
        win::_dos_getftime(f, &date, &time);
        win::_lclose(f);
        return {date, time};
    }

    // Runs a shell command line in the work folder; fails the test when it does not succeed.
    void Shell(const std::string& command) {
        support::RunResult r =
            support::RunProgram({"/bin/sh", "-c", "cd '" + Work().string() + "' && " + command});
        // A failed ASSERT here leaves just this helper. The test is marked as failed, but the
        // caller goes on with its next statement.
        ASSERT_EQ(r.exitStatus, 0) << command << ": " << r.err;
    }

    fs::path Work() const { return machine_.Host("C:\\WORK"); }

    // Writes the archive through the file layer, as the install engine writes its temporary
    // archive, and offers the component the bytes given (by default the same).
    void WriteAndOffer(const std::string& dosPath, const Bytes& archive,
                       const Bytes* offered = nullptr) {
        // The order matters: the offer is made after the write and while the handle is still open,
        // so that it can be tied to this very file.
        win::HFILE file = win::_lcreat(dosPath.c_str(), 0);
        ASSERT_NE(file, win::HFILE_ERROR) << dosPath;
        ASSERT_EQ(win::_lwrite(file, archive.data(), static_cast<win::UINT>(archive.size())),
                  archive.size());
        // Giving bytes other than those in the file lets a test tell from the extracted content
        // which source was read.
        const Bytes& bytes = offered != nullptr ? *offered : archive;
        // Passes a bare pointer and a size; the vectors used in these tests outlive the run that
        // follows.
        win::unzip::OfferArchive(dosPath.c_str(), file, bytes.data(), bytes.size());
        ASSERT_EQ(win::_lclose(file), 0);
    }

    // An offer is held outside the fixture, so without this it would last into the next test.
    void TearDown() override { win::unzip::WithdrawArchive(); }

    support::TempMachine machine_;
};

TEST_F(DunzipTest, LibzipDeflatedAndStoredMembersComeOutWithTheirStamp) {
    Install();
    for (bool store : {false, true}) {
        // Different seeds give the two passes different content. Both write DATA.BIN, so a file
        // left from the first pass could not satisfy the second.
        Bytes content = Pattern(200000, store ? 3 : 4);
        support::DosTime stamp{static_cast<std::uint16_t>(kDate20230102),
                               static_cast<std::uint16_t>(kTime130456)};
        ASSERT_EQ(RunBytes(support::ZipMember("DATA.BIN", content, stamp, store)), 0);
        EXPECT_EQ(support::ReadHostFile(machine_.Host("C:\\DEST\\DATA.BIN")), content);
        EXPECT_EQ(Stamp("C:\\DEST\\DATA.BIN"), std::make_pair(kDate20230102, kTime130456));
    }
}

TEST_F(DunzipTest, EmptyMemberGivesAnEmptyFile) {
    Install();
    ASSERT_EQ(RunBytes(support::ZipMember("EMPTY.TXT", {})), 0);
    EXPECT_TRUE(machine_.Exists("C:\\DEST\\EMPTY.TXT"));
    // The size is checked as well as the existence: a member without data must still create its
    // file.
    EXPECT_EQ(fs::file_size(machine_.Host("C:\\DEST\\EMPTY.TXT")), 0u);
}

TEST_F(DunzipTest, InfoZipArchivesWithExtraFieldsAndDescriptors) {
    Install();
    Bytes content = Pattern(70000, 9);
    support::WriteHostFile(Work() / "GAME.DAT", content);
    // Sets the time the tool will store in the archive, chosen to match the two DOS constants. The
    // seconds are even, so nothing is lost in rounding.
    Shell("touch -t 202301021304.56 GAME.DAT");
    // -0 stores, the default deflates; -fd writes data descriptors; Info-ZIP adds its
    // time and owner extra fields unless -X is given.
    const std::vector<std::vector<std::string>> variants = {{}, {"-0"}, {"-fd"}, {"-0", "-fd"}};
    for (const auto& flags : variants) {
        fs::path zipFile = Work() / "I.ZIP";
        // The zip tool updates an archive that already exists, which would mix the flags of two
        // variants.
        fs::remove(zipFile);
        std::string cmd = "zip -q";
        for (const auto& f : flags)
            cmd += " " + f;
        cmd += " I.ZIP GAME.DAT";
        Shell(cmd);
        // Without this, the file from the previous variant would hide a run that wrote nothing.
        fs::remove(machine_.Host("C:\\DEST") / "GAME.DAT");
        // With a data descriptor the sizes and the CRC follow the member's data, so the local
        // header cannot be relied on for them; the central directory has them.
        ASSERT_EQ(Run("C:\\WORK\\I.ZIP", "C:\\DEST"), 0) << cmd;
        EXPECT_EQ(support::ReadHostFile(machine_.Host("C:\\DEST\\GAME.DAT")), content) << cmd;
        EXPECT_EQ(Stamp("C:\\DEST\\GAME.DAT"), std::make_pair(kDate20230102, kTime130456)) << cmd;
    }
}

TEST_F(DunzipTest, PythonZipfileArchivesStoredDeflatedAndStreamed) {
    Install();
    // The script stores these bytes under the fixed name PY.BIN with the same date and time as the
    // constants, so the four combinations share one expected result.
    Bytes content = Pattern(90000, 11);
    support::WriteHostFile(Work() / "content.bin", content);
    // The streamed form goes through a pipe, so zipfile cannot seek back and writes data
    // descriptors after each member.
    const char* script = R"PY(
import sys, zipfile, io
src, out, method, streamed = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "1"
data = open(src, "rb").read()
comp = zipfile.ZIP_STORED if method == "stored" else zipfile.ZIP_DEFLATED
info = zipfile.ZipInfo("PY.BIN", date_time=(2023, 1, 2, 13, 4, 56))
info.compress_type = comp
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def seekable(self): return False
    def write(self, b): return self.f.write(b)
with open(out, "wb") as f:
    target = Unseekable(f) if streamed else f
    with zipfile.ZipFile(target, "w") as z:
        with z.open(info, "w") as m:
            m.write(data)
)PY";
    support::WriteHostText(Work() / "mk.py", script);
    for (const std::string method : {"stored", "deflated"}) {
        for (const std::string streamed : {"0", "1"}) {
            Shell("python3 mk.py content.bin P.ZIP " + method + " " + streamed);
            // Removes the previous result, as all four archives extract to the same name and
            // content.
            fs::remove(machine_.Host("C:\\DEST") / "PY.BIN");
            ASSERT_EQ(Run("C:\\WORK\\P.ZIP", "C:\\DEST"), 0) << method << streamed;
            EXPECT_EQ(support::ReadHostFile(machine_.Host("C:\\DEST\\PY.BIN")), content);
            EXPECT_EQ(Stamp("C:\\DEST\\PY.BIN"), std::make_pair(kDate20230102, kTime130456));
        }
    }
}

TEST_F(DunzipTest, StoredNameKeepsTheCaseOfAnExistingFile) {
    machine_.WriteFile("C:\\DEST\\OLD.TXT", "old");
    Install();
    ASSERT_EQ(RunBytes(support::ZipMember("old.txt", support::ToBytes("new"))), 0);
    // Comparing the whole set shows that no second file old.txt appeared. On a host that tells
    // case apart, a plain create would have made one beside OLD.TXT.
    EXPECT_EQ(FilesUnder(machine_.Host("C:\\DEST")), std::set<std::string>{"OLD.TXT"});
    EXPECT_EQ(machine_.ReadFile("C:\\DEST\\OLD.TXT"), "new");
}

// Finds the first occurrence of a byte string in an archive.
std::size_t Find(const Bytes& data, const std::string& what, std::size_t from = 0) {
    // Searches from the given offset and returns npos when nothing is found. The signatures passed
    // in are built with an explicit length of 4.
    auto it =
        std::search(data.begin() + static_cast<long>(from), data.end(), what.begin(), what.end());
    return it == data.end() ? std::string::npos : static_cast<std::size_t>(it - data.begin());
}

// Low byte first, as ZIP stores its numbers: 77 becomes 4D 00. The caller makes sure that at + 1
// is within the data.
void Put16(Bytes& data, std::size_t at, unsigned value) {
    data[at] = static_cast<unsigned char>(value & 0xFF);
    data[at + 1] = static_cast<unsigned char>(value >> 8);
}

TEST_F(DunzipTest, DamagedArchivesGiveTheirCodesAndLeaveNothing) {
    Install();
    // Stored rather than deflated, so a changed data byte reaches the CRC check directly instead
    // of upsetting the decompressor first.
    Bytes good = support::ZipMember("A.TXT", Pattern(5000), {}, /*store=*/true);
    std::size_t local = Find(good, std::string("PK\x03\x04", 4));
    std::size_t central = Find(good, std::string("PK\x01\x02", 4));
    ASSERT_EQ(local, 0u);
    ASSERT_NE(central, std::string::npos);

    // The central directory is at the end of a ZIP file, so the first half keeps the local header
    // and part of the data but loses the directory.
    Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));

    Bytes badCrc = good;
    // A local header has 30 fixed bytes, then the name and the extra field, whose lengths are at
    // offsets 26 and 28. For A.TXT without an extra field the data starts at 35.
    std::size_t dataStart = 30 + (good[26] | (good[27] << 8)) + (good[28] | (good[29] << 8));
    badCrc[dataStart + 100] ^= 0x55;  // a byte of the stored data

    Bytes unknownMethod = good;
    // The method is stored twice, at offset 8 of the local header and at offset 10 of the central
    // one. Both are changed so that the two still agree and the method itself is what gets
    // refused.
    Put16(unknownMethod, local + 8, 77);
    Put16(unknownMethod, central + 10, 77);

    Bytes garbage = support::ToBytes(std::string(300, 'x'));
    // An end-of-directory record is 22 bytes. With its signature and zeros it is a well-formed
    // archive that lists no members, hence 11 and not the 3 for something that is no archive.
    Bytes empty(22, 0);
    std::memcpy(empty.data(), "PK\x05\x06", 4);

    struct Case {
        const char* what;
        Bytes archive;
        // A list, because the archive cut in half may give either of two codes.
        std::vector<win::WORD> codes;
    };
    const std::vector<Case> cases = {
        {"cut in half", cut, {2, 3}}, {"not an archive", garbage, {3}},
        {"bad CRC", badCrc, {39}},    {"unknown method", unknownMethod, {42}},
        {"no member", empty, {11}},
    };
    for (const auto& c : cases) {
        win::WORD rc = RunBytes(c.archive);
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), rc), c.codes.end())
            << c.what << " gave " << rc;
        // A wrong CRC is known for certain only after the data has been read through, so a file
        // already begun has to be removed again.
        EXPECT_TRUE(FilesUnder(machine_.Host("C:\\DEST")).empty()) << c.what;
    }
}

TEST_F(DunzipTest, EncryptedMemberIsSkipped) {
    Install();
    support::WriteHostText(Work() / "SECRET.TXT", "the secret text");
    Shell("zip -q -P pass S.ZIP SECRET.TXT");
    // No password is passed in the record. The member gives 41, and not even an empty file may
    // appear.
    EXPECT_EQ(Run("C:\\WORK\\S.ZIP", "C:\\DEST"), 41);
    EXPECT_TRUE(FilesUnder(machine_.Host("C:\\DEST")).empty());
}

TEST_F(DunzipTest, HostileStoredNamesAreRefusedAndNothingIsWritten) {
    // Extraction goes to a folder below DEST, so a name that climbs one level would land in DEST,
    // still within the machine's tree, where the comparison below can see it.
    machine_.MakeDir("C:\\DEST\\SUB");
    Install();
    for (const std::string name :
         {"../x", "..\\x", "C:\\EVIL", "C:EVIL", "/abs", "\\abs", "SUB/x", "SUB\\x", "..", "."}) {
        Bytes archive = support::ZipMember(name, support::ToBytes("evil"));
        machine_.WriteFile("C:\\WORK\\H.ZIP", archive);
        // Taken after the archive is written, so the archive is in both sets and a difference can
        // come only from the run. SUB/x and SUB\x are refused too: a member name may not carry a
        // folder.
        std::set<std::string> withArchive = FilesUnder(machine_.Root());
        EXPECT_EQ(Run("C:\\WORK\\H.ZIP", "C:\\DEST\\SUB"), 3) << name;
        EXPECT_EQ(FilesUnder(machine_.Root()), withArchive) << name;
    }
}

TEST_F(DunzipTest, MissingArchiveAndMissingFolder) {
    Install();
    EXPECT_EQ(Run("C:\\WORK\\NONE.ZIP", "C:\\DEST"), 29);
    // A drive that does not exist gives the same 29 as a missing file. A missing destination
    // folder gives 28, the code of an output file that cannot be created.
    EXPECT_EQ(Run("Q:\\NONE.ZIP", "C:\\DEST"), 29);
    machine_.WriteFile("C:\\WORK\\M.ZIP", support::ZipMember("A.TXT", support::ToBytes("a")));
    EXPECT_EQ(Run("C:\\WORK\\M.ZIP", "C:\\NOFOLDER"), 28);
}

TEST_F(DunzipTest, ReadOnlyTargetCannotBeCreated) {
    machine_.WriteFile("C:\\DEST\\RO.TXT", "keep");
    // Takes away the write permission on the host before the machine is installed. The old content
    // must survive, so the target may not be emptied before the failure is noticed.
    fs::permissions(machine_.Host("C:\\DEST\\RO.TXT"), fs::perms::owner_write,
                    fs::perm_options::remove);
    Install();
    EXPECT_EQ(RunBytes(support::ZipMember("RO.TXT", support::ToBytes("new"))), 28);
    EXPECT_EQ(machine_.ReadFile("C:\\DEST\\RO.TXT"), "keep");
}

TEST_F(DunzipTest, FullDiskGivesDiskFullAndLeavesNoPart) {
    Bytes content = Pattern(300000, 5);
    machine_.WriteFile("C:\\WORK\\M.ZIP", support::ZipMember("BIG.BIN", content));
    // Set after the archive is written and before the machine is installed. The member needs
    // 300000 bytes and 100000 are free, so the run fails with 50 and the part already written has
    // to go.
    machine_.Set("disk C", "FreeBytes", "100000");
    Install();
    EXPECT_EQ(Run("C:\\WORK\\M.ZIP", "C:\\DEST"), 50);
    EXPECT_FALSE(machine_.Exists("C:\\DEST\\BIG.BIN"));
}

// Sound, damaged and hostile archives, each read from its file and from the bytes offered as
// it was written: the same code, the same files with the same bytes and stamps.
TEST_F(DunzipTest, AnOfferedArchiveGivesWhatItsFileGives) {
    Install();
    support::DosTime stamp{static_cast<std::uint16_t>(kDate20230102),
                           static_cast<std::uint16_t>(kTime130456)};
    Bytes good = support::ZipMember("A.TXT", Pattern(5000), stamp, /*store=*/true);
    Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes badCrc = good;
    // Same place as in the damaged-archive test: 100 bytes into the stored data, past the 30-byte
    // header, the name and the extra field.
    badCrc[30 + (good[26] | (good[27] << 8)) + (good[28] | (good[29] << 8)) + 100] ^= 0x55;
    Bytes empty(22, 0);
    std::memcpy(empty.data(), "PK\x05\x06", 4);
    support::WriteHostText(Work() / "X1.TXT", "one");
    support::WriteHostText(Work() / "X2.TXT", "two");
    Shell("zip -q TWO.ZIP X1.TXT X2.TXT");
    const Bytes twoMembers = support::ReadHostFile(Work() / "TWO.ZIP");
    struct Case {
        const char* what;
        Bytes archive;
    };
    const std::vector<Case> cases = {
        {"stored", good},
        {"deflated", support::ZipMember("B.BIN", Pattern(90000, 2), stamp)},
        {"empty member", support::ZipMember("E.TXT", {})},
        {"cut in half", cut},
        {"just a local header", Bytes(good.begin(), good.begin() + 30)},
        {"not an archive", support::ToBytes(std::string(300, 'x'))},
        {"nothing at all", {}},
        {"bad CRC", badCrc},
        {"no member", empty},
        {"hostile name", support::ZipMember("..\\X", support::ToBytes("evil"))},
        {"two members", twoMembers},
    };
    for (const auto& c : cases) {
        // Holds two outcomes, first from the file and then from the offered bytes: the return code
        // and a map from file name to content and stamp. The test compares the two with each
        // other; the codes themselves are pinned by the tests above.
        std::vector<std::pair<win::WORD, std::map<std::string, std::string>>> outcomes;
        for (bool offered : {false, true}) {
            // Both passes start from an empty folder, so no file of the first can count for the
            // second.
            fs::remove_all(machine_.Host("C:\\DEST"));
            fs::create_directories(machine_.Host("C:\\DEST"));
            if (offered) {
                WriteAndOffer("C:\\WORK\\T.ZIP", c.archive);
            } else {
                machine_.WriteFile("C:\\WORK\\T.ZIP", c.archive);
            }
            const win::WORD rc = Run("C:\\WORK\\T.ZIP", "C:\\DEST");
            // Ends the offer before the next pass, which writes the same path again and must be
            // read from the file.
            win::unzip::WithdrawArchive();
            std::map<std::string, std::string> files;
            for (const std::string& name : FilesUnder(machine_.Host("C:\\DEST"))) {
                const std::string dos = "C:\\DEST\\" + name;
                const auto [date, time] = Stamp(dos);
                // Content, date and time go into one string, so a single comparison covers them.
                files[name] = machine_.ReadFile(dos) + "@" + std::to_string(date) + "." +
                              std::to_string(time);
            }
            outcomes.emplace_back(rc, files);
        }
        EXPECT_EQ(outcomes[0], outcomes[1]) << c.what;
    }
}

// The offered bytes are read only while the file is the one they were written to; a file
// rewritten, removed or replaced since is read as it is now.
TEST_F(DunzipTest, AnArchiveChangedAfterItsOfferIsReadFromTheFile) {
    Install();
    // The three texts have seven letters each and are stored, so the archives have equal sizes. A
    // changed file cannot be told by its size, and the extracted word names its source: file,
    // offer or later change.
    const Bytes written = support::ZipMember("A.TXT", support::ToBytes("written"), {}, true);
    const Bytes offered = support::ZipMember("A.TXT", support::ToBytes("offered"), {}, true);
    const Bytes other = support::ZipMember("A.TXT", support::ToBytes("rewrote"), {}, true);
    ASSERT_EQ(written.size(), offered.size());
    ASSERT_EQ(written.size(), other.size());

    // Unchanged, the file is not read again: the offered bytes are what comes out.
    WriteAndOffer("C:\\WORK\\T.ZIP", written, &offered);
    ASSERT_EQ(Run("C:\\WORK\\T.ZIP", "C:\\DEST"), 0);
    EXPECT_EQ(machine_.ReadFile("C:\\DEST\\A.TXT"), "offered");
    // The offer stands for that path only.
    machine_.WriteFile("C:\\WORK\\U.ZIP", written);
    ASSERT_EQ(Run("C:\\WORK\\U.ZIP", "C:\\DEST"), 0);
    EXPECT_EQ(machine_.ReadFile("C:\\DEST\\A.TXT"), "written");

    // Another size where nothing but the host's clock would tell the files apart.
    const Bytes longer = support::ZipMember("A.TXT", support::ToBytes("rewrote"), {}, false);
    ASSERT_NE(longer.size(), written.size());
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"rewritten in place through the file calls, same size",
         [&] {
             // Opening for writing does not truncate, and the new bytes have the old length, so
             // the write itself has to end the offer.
             win::HFILE f = win::_lopen("C:\\WORK\\T.ZIP", win::OF_WRITE);
             win::_lwrite(f, other.data(), static_cast<win::UINT>(other.size()));
             win::_lclose(f);
         }},
        {"rewritten from outside, another size",
         [&] { machine_.WriteFile("C:\\WORK\\T.ZIP", longer); }},
        {"renamed away, another of the same size put in its place",
         [&] {
             // The path exists again with the same size, but it is a different file. An offer tied
             // to the path and size alone would wrongly still hold.
             ASSERT_EQ(win::_rename("C:\\WORK\\T.ZIP", "C:\\WORK\\OLD.ZIP"), 0);
             machine_.WriteFile("C:\\WORK\\T.ZIP", other);
         }},
    };
    for (const auto& [what, change] : changes) {
        fs::remove(machine_.Host("C:\\WORK") / "OLD.ZIP");
        // The offer is renewed for each change, since the previous change has made it void.
        WriteAndOffer("C:\\WORK\\T.ZIP", written, &offered);
        change();
        ASSERT_EQ(Run("C:\\WORK\\T.ZIP", "C:\\DEST"), 0) << what;
        EXPECT_EQ(machine_.ReadFile("C:\\DEST\\A.TXT"), "rewrote") << what;
    }
    WriteAndOffer("C:\\WORK\\T.ZIP", written, &offered);
    ASSERT_EQ(win::_unlink("C:\\WORK\\T.ZIP"), 0);
    // With the file gone the run gives 29, as for any missing archive, although the bytes were
    // offered.
    EXPECT_EQ(Run("C:\\WORK\\T.ZIP", "C:\\DEST"), 29);
}

// A member stored under the archive's own name, extracted beside it, overwrites the archive
// while it is being read; offered bytes (here unlike the file's, so that reading them would
// show) change nothing of what the file gives.
TEST_F(DunzipTest, AMemberNamedAsItsArchiveIsReadFromTheFile) {
    Install();
    for (std::size_t size : {100u, 4000u, 70000u}) {
        // The stored name differs from T.ZIP in case alone, so extraction into the same folder
        // writes over the archive.
        const Bytes written = support::ZipMember("t.zip", Pattern(size, 3), {}, true);
        Bytes offered = written;
        // Skips the 30-byte header and the 5 letters of t.zip and goes halfway into the data: for
        // size 100 this is offset 85.
        offered[30 + 5 + size / 2] ^= 0x55;
        std::vector<std::pair<win::WORD, std::string>> outcomes;
        for (bool offer : {false, true}) {
            if (offer) {
                WriteAndOffer("C:\\WORK\\T.ZIP", written, &offered);
            } else {
                machine_.WriteFile("C:\\WORK\\T.ZIP", written);
            }
            const win::WORD rc = Run("C:\\WORK\\T.ZIP", "C:\\WORK");
            // The code and the archive's final content are recorded without saying what they
            // should be; the rule is that the offer makes no difference to either.
            outcomes.emplace_back(rc, machine_.Exists("C:\\WORK\\T.ZIP")
                                          ? machine_.ReadFile("C:\\WORK\\T.ZIP")
                                          : "(none)");
        }
        EXPECT_EQ(outcomes[0], outcomes[1]) << size;
    }
}

TEST_F(DunzipTest, MalformedCommandRecord) {
    Install();
    machine_.WriteFile("C:\\WORK\\M.ZIP", support::ZipMember("A.TXT", support::ToBytes("a")));
    // Length 79 and operation 7 are refused separately, each with the other field correct. A null
    // record gives the same 47, and the archive is valid, so the missing output is due to the
    // record.
    EXPECT_EQ(Run("C:\\WORK\\M.ZIP", "C:\\DEST", 79, 8), 47);
    EXPECT_EQ(Run("C:\\WORK\\M.ZIP", "C:\\DEST", 80, 7), 47);
    EXPECT_EQ(win::unzip::dunzip(nullptr), 47);
    EXPECT_FALSE(machine_.Exists("C:\\DEST\\A.TXT"));
}

TEST_F(DunzipTest, LoadLibraryBindsTheComponentByBaseName) {
    Install();
    win::unzip::RegisterDunzip();
    // No such file exists in DEST, so the load can succeed only through the registered name,
    // whatever folder the path gives.
    win::HINSTANCE lib = win::LoadLibrary("C:\\DEST\\DUNZIP.DLL");
    // In 16-bit Windows LoadLibrary reports errors as values below 32.
    ASSERT_GE(lib, 32);
    auto proc = reinterpret_cast<win::unzip::DunzipProc>(win::GetProcAddress(lib, "dunzip"));
    ASSERT_NE(proc, nullptr);
    // A null record gives 47, as in the direct call, which shows that the looked-up address really
    // leads to the component.
    EXPECT_EQ(proc(nullptr), 47);
    win::FreeLibrary(lib);
}

}  // namespace
