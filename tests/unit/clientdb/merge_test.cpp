// The merge: MERGE.DB and package members into MAIN.IDX, the batches, the version stamp, the
// text records, WIN.INI, and every way it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clientdb/db.h"
#include "clientdb/merge.h"
#include "core/runstate.h"
#include "dbtest.h"
#include "install/engine.h"
#include "platform/kernel.h"
#include "setup/package.h"
#include "ui/dialogs.h"
#include "ui/gauge.h"

using dbtest::Bytes;
using dbtest::Image;
using dbtest::Parsed;
using dbtest::Rec;
using dbtest::ToBytes;

namespace {

constexpr const char* kMain = "C:\\CLIENT\\IDB\\MAIN.IDX";
constexpr const char* kMerge = "C:\\CLIENT\\IDB\\MERGE.DB";

// Makes data whose bytes step by 13 and wrap at 256, so the pattern repeats only after 256 bytes.
// A shifted or swapped block therefore shows up in a comparison, and different seeds keep records
// apart.
Bytes Filled(std::size_t size, unsigned char seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(seed + i * 13);
    }
    return bytes;
}

// Converts by range and not through a C string, so zero bytes inside version records survive the
// comparison with Parsed::data.
std::string Text(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A merge table of package entries, owning its memory.
class Table {
  public:
    struct Entry {
        std::string name;
        std::uint32_t offset;
        std::uint32_t size;
    };
    // Lays out the table as a header followed by an array of entry pointers, each entry in a heap
    // block of its own. Those blocks stay put when entries_ grows, so the pointers stored in the
    // table remain valid for as long as the Table lives.
    explicit Table(const std::vector<Entry>& entries) {
        table_.resize(sizeof(FileTableData) + entries.size() * sizeof(PackageEntry*));
        auto* table = reinterpret_cast<FileTableData*>(table_.data());
        table->count = static_cast<win::WORD>(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The block is enlarged by the length of the name because the name is stored in place
            // at the end of the entry.
            auto& storage = entries_.emplace_back(
                std::make_unique<unsigned char[]>(sizeof(PackageEntry) + entries[i].name.size()));
            auto* entry = reinterpret_cast<PackageEntry*>(storage.get());
            // Both sizes are equal because the tests place the image bytes in the package
            // unchanged.
            entry->installedSize = entries[i].size;
            entry->storedSize = entries[i].size;
            entry->dataOffset = entries[i].offset;
            // The extra byte copies the terminating zero.
            std::memcpy(entry->name, entries[i].name.c_str(), entries[i].name.size() + 1);
            table->entries[i] = entry;
        }
    }
    FileTableData* get() { return reinterpret_cast<FileTableData*>(table_.data()); }

  private:
    std::vector<unsigned char> table_;
    std::vector<std::unique_ptr<unsigned char[]>> entries_;
};

// Starts each test with no merge source at all: no merge folder, no member tables and no open
// package. A test then switches on the sources it wants, so what it sees comes from those alone.
class MergeTest : public dbtest::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        // Must follow the base SetUp, which points DestDir at the log folder. From here on
        // LogLines reads the log from C:\\CLIENT.
        std::strcpy(DestDir, "C:\\CLIENT");
        MergeDir[0] = 0;
        SetupInfo = SetupInfoData{};
        MergeTableA = nullptr;
        MergeTableB = nullptr;
        PackageFile = win::HFILE_ERROR;
        std::memset(LocatorText, 0, sizeof LocatorText);
        DatabaseChoice = 0;
        AppInstance = 1;
        RegisterGaugeClass(AppInstance);
        machine_->MakeDir("C:\\CLIENT\\IDB");
        // Taken before the merge runs, so that WinIniUntouched can compare the whole file and not
        // just single keys.
        winIni_ = machine_->ReadFile("C:\\WINDOWS\\WIN.INI");
    }

    // The tables the globals point to are local to the test bodies and are already gone here, so
    // the pointers are cleared. The package handle is closed because Package leaves it open for
    // the merge.
    void TearDown() override {
        if (PackageFile != win::HFILE_ERROR) {
            win::_lclose(PackageFile);
            PackageFile = win::HFILE_ERROR;
        }
        MergeTableA = nullptr;
        MergeTableB = nullptr;
        DbTest::TearDown();
    }

    void Main(const Image& image) { Put(kMain, image); }
    // Writing the file is not enough: a filled MergeDir is what tells the merge that a MERGE.DB
    // was installed. A test that wants the file missing sets MergeDir by itself.
    void MergeDb(const Image& image) {
        Put(kMerge, image);
        std::strcpy(MergeDir, DestDir);
    }
    // Parsing also checks the file: a wrong own offset, or bytes after the last record, fails the
    // test that calls this.
    std::vector<Parsed> MainRecords() { return dbtest::ParseCurrent(Read(kMain)); }

    std::string Profile(const char* key) {
        char value[300] = "";
        // The default text lets a test tell a key that is missing from one that is present but
        // empty.
        win::GetProfileString("VURO", key, "<none>", value, sizeof value);
        return value;
    }
    bool WinIniUntouched() { return machine_->ReadFile("C:\\WINDOWS\\WIN.INI") == winIni_; }

    // The gauge values sent while the dialog was open, as "range 3" / "pos 1".
    std::vector<std::string> Gauge(int dialog) {
        std::vector<std::string> out;
        for (const auto& v : frontend_->values) {
            if (v.dialog == dialog) {
                out.push_back(v.kind + " " + std::to_string(v.value));
            }
        }
        return out;
    }

    std::vector<std::string> LinesStarting(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& line : LogLines()) {
            // Searching backwards from position 0 can match only at the start of the line.
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    // Opens the package file made of the given bytes.
    void Package(const Bytes& bytes) {
        Put("C:\\PKG\\SETUP.PKG", bytes);
        PackageFile = win::_lopen("C:\\PKG\\SETUP.PKG", win::OF_READ);
        // A failed assertion leaves this helper but not the calling test, which would go on
        // without a package.
        ASSERT_NE(PackageFile, win::HFILE_ERROR);
    }

    std::string winIni_;
};

TEST_F(MergeTest, NothingToMergeStillOpensMainAndRecordsTheInstallation) {
    Image main = Image::Current().Add({.gid = GID_VERSION, .data = {0, 1, 1}});
    Main(main);
    Put("C:\\CLIENT\\IDB\\MAIN.ind", ToBytes("index"));
    EXPECT_TRUE(MergeDatabase());
    EXPECT_EQ(FatalErrorCode, 0u);
    // DbVersion is zero and both texts are empty, so nothing is stamped or added, and MAIN.IDX
    // must stay the same byte for byte.
    EXPECT_EQ(Read(kMain), main.bytes());
    // The index file beside MAIN.IDX is removed even when no record was merged.
    EXPECT_FALSE(Exists("C:\\CLIENT\\IDB\\MAIN.ind"));
    EXPECT_EQ(Profile("Installed"), "US");
    EXPECT_EQ(Profile("AppPath"), "C:\\CLIENT");
    EXPECT_TRUE(frontend_->dialogs.empty());
}

// The merge source is valid here and the target is absent. The failure must leave MERGE.DB in
// place and must come before the installation is recorded in WIN.INI.
TEST_F(MergeTest, MissingMainGivesCode22AndLeavesWinIniAlone) {
    MergeDb(Image::Current().Add({.gid = 1, .data = ToBytes("x")}));
    EXPECT_FALSE(MergeDatabase());
    EXPECT_EQ(FatalErrorCode, 22u);
    EXPECT_TRUE(WinIniUntouched());
    EXPECT_TRUE(Exists(kMerge));
    EXPECT_EQ(Profile("Installed"), "<none>");
    // Dialog 210 was opened and closed by the clean-up.
    using D = std::pair<int, bool>;
    EXPECT_EQ(frontend_->dialogs, (std::vector<D>{{210, true}, {210, false}}));
}

TEST_F(MergeTest, MergeFileRecordsReachMainWithTheGaugeCountingThem) {
    Main(Image::Current()
             .Add({.gid = GID_VERSION, .data = {0, 1, 1}})
             .Add({.gid = 0x14000100, .data = ToBytes("same"), .spare = 0x33})
             .Add({.gid = 0x14000101, .data = ToBytes("short")}));
    // Four ways a record can go: same size, larger than the one in MAIN.IDX, not there yet, and
    // empty.
    MergeDb(Image::Current()
                .Add({.gid = 0x14000100, .data = ToBytes("SAME")})
                .Add({.gid = 0x14000101, .data = ToBytes("much longer")})
                .Add({.gid = 0x14000200, .data = ToBytes("new")})
                .Add({.gid = 0x14000300, .data = {}}));
    Put("C:\\CLIENT\\IDB\\MERGE.ind", ToBytes("index"));
    const std::size_t mainSize = Read(kMain).size();

    ASSERT_TRUE(MergeDatabase());
    EXPECT_FALSE(Exists(kMerge));
    EXPECT_FALSE(Exists("C:\\CLIENT\\IDB\\MERGE.ind"));

    auto records = MainRecords();
    EXPECT_EQ(LiveRecord(records, 0x14000100)->data, "SAME");
    // The file header takes 25 bytes and the version record 26 + 3, so the record still starts at
    // 54. Data of the same size is overwritten where it stands.
    EXPECT_EQ(LiveRecord(records, 0x14000100)->offset, 25u + 26 + 3);  // in place
    EXPECT_EQ(LiveRecord(records, 0x14000101)->data, "much longer");
    EXPECT_EQ(LiveRecord(records, 0x14000200)->data, "new");
    EXPECT_FALSE(LiveRecord(records, 0x14000300).has_value());  // size 0: not copied
    // The one deleted record is the old "short": 11 bytes do not fit over 5, so the replacement
    // was appended and the old record marked.
    EXPECT_EQ(
        std::count_if(records.begin(), records.end(), [](const Parsed& r) { return r.deleted(); }),
        1);
    // Growth comes from two appended records, one of 11 bytes and one of 3, each with its 26-byte
    // header. The overwritten and the empty record add nothing.
    EXPECT_EQ(Read(kMain).size(), mainSize + 26 + 11 + 26 + 3);

    // The first two positions are sent before the merge file is opened; they appear even if
    // opening fails. The range is then the record count, and the position also advances for the
    // empty record, which is not copied.
    EXPECT_EQ(Gauge(210), (std::vector<std::string>{"pos 1", "pos 2", "range 4", "pos 1", "pos 2",
                                                    "pos 3", "pos 4"}));
    // The lines follow the file order of the records, and the empty record has none. GIDs are
    // logged in decimal: 0x14000100 is 335544576.
    EXPECT_EQ(
        LinesStarting("Wrote GID"),
        (std::vector<std::string>{"Wrote GID 335544576 (size 4)", "Wrote GID 335544577 (size 11)",
                                  "Wrote GID 335544832 (size 3)"}));
    // MERGE.DB carries no version record, so the line shows zeros. The version in MAIN.IDX, which
    // is 1.1, is not used for it.
    EXPECT_EQ(LinesStarting("Old version"), std::vector<std::string>{"Old version: 0.0"});
    EXPECT_EQ(Profile("AppPath"), "C:\\CLIENT");
}

TEST_F(MergeTest, TypeComesFromTheGidClassAndScrambledRecordsLandPlain) {
    Main(Image::Current());
    Bytes scrambled;
    // XOR with the key is its own inverse, so applying it here gives the merge something it can
    // turn back into plain text.
    for (char c : std::string("hidden")) {
        scrambled.push_back(static_cast<unsigned char>(c) ^ kScrambleKey);
    }
    // The source types and flags are picked to differ from the expected ones in each record, so a
    // merge that just copied them would fail.
    MergeDb(Image::Current()
                .Add({.gid = 0x01000005, .data = ToBytes("image"), .type = 'b', .flags = 0x20})
                .Add({.gid = 0x02000005, .data = ToBytes("text"), .type = 't', .flags = 0})
                .Add({.gid = 0x14000007, .data = scrambled, .type = 'p', .flags = RF_SCRAMBLED}));
    ASSERT_TRUE(MergeDatabase());
    auto records = MainRecords();
    ASSERT_EQ(records.size(), 3u);
    auto image = LiveRecord(records, 0x01000005);
    // The top byte of the GID decides: 0x01 gives type p with flags 0, while 0x02 and 0x14 give
    // type b with flags 0x20.
    EXPECT_EQ(image->type, 'p');
    EXPECT_EQ(image->flags, 0);
    auto text = LiveRecord(records, 0x02000005);
    EXPECT_EQ(text->type, 'b');
    EXPECT_EQ(text->flags, 0x20);
    auto hidden = LiveRecord(records, 0x14000007);
    EXPECT_EQ(hidden->data, "hidden");
    EXPECT_EQ(hidden->type, 'b');
    EXPECT_EQ(hidden->flags, 0x20);
}

TEST_F(MergeTest, OldVersionLineShowsTheMergeFilesVersion) {
    Main(Image::Current());
    // Bytes 1 and 2 hold the version and are shown in that order, so 4 and 7 read as 4.7. The 9
    // and the 1 around them would show if the wrong bytes were used.
    MergeDb(Image::Current().Add({.gid = GID_VERSION, .data = {9, 4, 7, 1}}));
    ASSERT_TRUE(MergeDatabase());
    EXPECT_EQ(LinesStarting("Old version"), std::vector<std::string>{"Old version: 4.7"});
}

TEST_F(MergeTest, UnopenableMergeFileIsLoggedAndTheRestRuns) {
    Main(Image::Current().Add({.gid = GID_VERSION, .data = {0, 1, 1}}));
    std::strcpy(MergeDir, DestDir);  // the member was installed, the file is gone
    SetupInfo.DbVersion = 0x0102;
    ASSERT_TRUE(MergeDatabase());
    EXPECT_EQ(LinesStarting("Couldn't open old db").size(), 1u);
    // The low byte of 0x0102 goes to byte 1 and the high byte to byte 2. The stamp is still made
    // because a merge file that cannot be opened does not end the run.
    EXPECT_EQ(LiveRecord(MainRecords(), GID_VERSION)->data, Text({0, 2, 1}));
    EXPECT_EQ(Profile("Installed"), "US");
    // There is no range entry, since no record count is known without an open file.
    EXPECT_EQ(Gauge(210), (std::vector<std::string>{"pos 1", "pos 2"}));
}

TEST_F(MergeTest, UnreadableSourceRecordIsLoggedAndSkipped) {
    // A member whose last record runs past the member's end: indexed in the view, not readable.
    Image member = Image::Current()
                       .Add({.gid = 1, .data = ToBytes("fine")})
                       .Add({.gid = 2, .data = ToBytes("cut!")});
    // The package keeps the whole member and 16 more bytes. The missing data is thus present in
    // the file, and only the size given in the table can stop the read.
    Bytes package = member.bytes();
    package.insert(package.end(), 16, 0xEE);
    Package(package);
    // Two bytes less than the member's real size cuts the data of record 2 from 4 bytes to 2.
    Table table({{"IDB\\A1.DB", 0, static_cast<std::uint32_t>(member.Size() - 2)}});
    MergeTableA = table.get();
    SetupInfo.MergeMembersA.count = 1;
    Main(Image::Current());
    ASSERT_TRUE(MergeDatabase());
    EXPECT_EQ(LinesStarting("Couldn't read GID"), std::vector<std::string>{"Couldn't read GID 2"});
    auto records = MainRecords();
    // One bad record neither fails the merge nor leaves a partial copy behind: the other record
    // arrives alone.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].data, "fine");
}

// A MAIN.IDX left with a torn tail by an interrupted write, and a MERGE.DB with one: the merge
// leaves a MAIN.IDX that opens with every record it held and every record reported written.
TEST_F(MergeTest, TornTailsAreNeitherCopiedNorWrittenBehind) {
    Image main = Image::Current()
                     .Add({.gid = GID_VERSION, .data = {0, 2, 0, 0}})
                     .Add({.gid = 0x14000010, .data = ToBytes("kept")});
    Bytes mainFile = main.bytes();
    const Bytes fragment = {'R', '2', 'D', '2', 0x06, 0, 0, 0x14, 0x09};  // a header cut short
    // The nine bytes begin with a valid record mark but are too few for a header. A new record
    // written behind them could not be reached by walking from record to record.
    mainFile.insert(mainFile.end(), fragment.begin(), fragment.end());
    Put(kMain, mainFile);
    MergeDb(Image::Current()
                .Add({.gid = 0x14000020, .data = ToBytes("new record")})
                .Add({.gid = 0x14000010, .data = ToBytes("replacement is longer")})
                .Add({.gid = 0x14000030, .data = ToBytes("cut"), .length = 5000}));
    SetupInfo.DbVersion = 0x0203;
    std::strcpy(SetupInfo.VersionString, "2.5");
    ASSERT_TRUE(MergeDatabase());
    // The record with length 5000 runs past the end of MERGE.DB and is left out when the file is
    // opened, so no read of it is attempted and nothing is logged.
    EXPECT_TRUE(LinesStarting("Couldn't read GID").empty());
    const auto wrote = LinesStarting("Wrote GID");
    EXPECT_EQ(wrote, (std::vector<std::string>{"Wrote GID 335544352 (size 10)",
                                               "Wrote GID 335544336 (size 21)"}));

    DbHandle db = nullptr;
    ASSERT_EQ(DbOpen(kMain, &db), 0);
    // Four live records: the version, the new record, the longer replacement and the version text.
    // The replaced "kept" is not counted.
    EXPECT_EQ(DbRecordCount(db), 4u);
    DbClose(db);
    auto records = MainRecords();
    EXPECT_EQ(LiveRecord(records, GID_VERSION)->data, Text({0, 3, 2, 0}));
    EXPECT_EQ(LiveRecord(records, 0x14000020)->data, "new record");
    EXPECT_EQ(LiveRecord(records, 0x14000010)->data, "replacement is longer");
    EXPECT_EQ(LiveRecord(records, GID_VERSION_TEXT)->data, "2.5");
    EXPECT_FALSE(LiveRecord(records, 0x14000030).has_value());
}

TEST_F(MergeTest, VersionStampSetsBytesOneAndTwoAndKeepsTheRest) {
    Main(Image::Current().Add({.gid = GID_VERSION, .data = {7, 1, 1, 9}}));
    SetupInfo.DbVersion = 0x0203;
    const std::size_t size = Read(kMain).size();
    ASSERT_TRUE(MergeDatabase());
    auto records = MainRecords();
    ASSERT_EQ(records.size(), 1u);
    // 0x0203 puts 3 in byte 1 and 2 in byte 2, while the 7 and the 9 around them stay. The record
    // keeps its length, so it is rewritten in place and the file size does not change.
    EXPECT_EQ(records[0].data, Text({7, 3, 2, 9}));
    EXPECT_EQ(Read(kMain).size(), size);
    EXPECT_EQ(LinesStarting("New version"), std::vector<std::string>{"New version: 3.2"});
}

TEST_F(MergeTest, ShortVersionRecordIsLengthenedToHoldTheStamp) {
    Main(Image::Current().Add({.gid = GID_VERSION, .data = {7}}));
    SetupInfo.DbVersion = 0x0506;
    ASSERT_TRUE(MergeDatabase());
    // The stamp needs bytes 1 and 2, so a 1-byte record grows to 3 bytes and keeps its first byte.
    EXPECT_EQ(LiveRecord(MainRecords(), GID_VERSION)->data, Text({7, 6, 5}));
}

// The stamp comes after the copying, and a failure there does not undo it. The copied record stays
// in MAIN.IDX and MERGE.DB is kept, so the same merge could be run again.
TEST_F(MergeTest, NoVersionRecordGivesCode24AfterTheRecordsWereCopied) {
    Main(Image::Current());
    MergeDb(Image::Current().Add({.gid = 0x14000500, .data = ToBytes("copied")}));
    SetupInfo.DbVersion = 0x0203;
    EXPECT_FALSE(MergeDatabase());
    EXPECT_EQ(FatalErrorCode, 24u);
    EXPECT_EQ(LiveRecord(MainRecords(), 0x14000500)->data, "copied");
    EXPECT_TRUE(Exists(kMerge));
    EXPECT_TRUE(WinIniUntouched());
    using D = std::pair<int, bool>;
    EXPECT_EQ(frontend_->dialogs, (std::vector<D>{{210, true}, {210, false}}));
}

TEST_F(MergeTest, VersionTextAndLocatorTextAreWrittenAsTextRecords) {
    Main(Image::Current()
             .Add({.gid = GID_VERSION_TEXT, .data = ToBytes("5.0")})
             .Add({.gid = GID_LOCATOR_TEXT, .data = ToBytes("OLDLOCATOR")}));
    std::strcpy(SetupInfo.VersionString, "5.1");
    // A full field holds no terminating zero: all of it is written, nothing beyond it.
    std::memcpy(LocatorText, "ABCDEFGHIJKLMNOPQRST", 20);
    ASSERT_TRUE(MergeDatabase());
    auto records = MainRecords();
    auto version = LiveRecord(records, GID_VERSION_TEXT);
    EXPECT_EQ(version->data, "5.1");
    // The records being replaced were written with type b, so the t shows that the type is set
    // anew even when the data is overwritten in place.
    EXPECT_EQ(version->type, 't');
    EXPECT_EQ(version->offset, 25u);  // same length: in place
    auto locator = LiveRecord(records, GID_LOCATOR_TEXT);
    EXPECT_EQ(locator->data, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(locator->type, 't');
}

// Records of 32,000 bytes and one more: which of them share a batch shows in the order in
// which they land at the end of MAIN.IDX.
TEST_F(MergeTest, BatchIsFlushedOnlyWhenMoreThan64000BytesArePending) {
    struct Case {
        std::uint32_t middle;
        std::vector<GID> landing;
    };
    // File order 1, 2, 3; the walk meets 3, 2, 1.
    const Case cases[] = {
        {32000, {1, 2, 3}},  // 3 and 2 make exactly 64,000: one batch with 1
        {32001, {2, 3, 1}},  // 3 and 2 make 64,001: flushed before 1 is read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.middle);
        // Each case needs an empty MAIN.IDX, or the records of the case before would be
        // overwritten in place and show no order.
        Main(Image::Current());
        MergeDb(Image::Current()
                    .Add({.gid = 1, .data = Filled(1, 1)})
                    .Add({.gid = 2, .data = Filled(c.middle, 2)})
                    .Add({.gid = 3, .data = Filled(32000, 3)}));
        ASSERT_TRUE(MergeDatabase());
        std::vector<GID> landing;
        for (const Parsed& r : MainRecords()) {
            landing.push_back(r.gid);
        }
        EXPECT_EQ(landing, c.landing);
        EXPECT_EQ(LiveRecord(MainRecords(), 2)->data, Text(Filled(c.middle, 2)));
    }
}

TEST_F(MergeTest, PendingBytesAtTheBoundary) {
    Main(Image::Current());
    MergeDb(Image::Current()
                .Add({.gid = 1, .data = Filled(32000, 1)})
                .Add({.gid = 2, .data = Filled(32000, 2)})
                .Add({.gid = 3, .data = Filled(1, 3)}));
    // The test opens both databases into the merge's own globals and calls the copy step directly,
    // to see the pending count between records.
    ASSERT_EQ(DbOpen(kMain, &MainDb), 0);
    ASSERT_EQ(DbOpen(kMerge, &SourceDb), 0);
    MergeProgress = 0;
    EXPECT_EQ(CopyRecordCounted(SourceDb, 1, 32000), 1);
    EXPECT_EQ(CopyRecordCounted(SourceDb, 2, 32000), 1);
    // At exactly 64000 bytes both records are still held in memory and MAIN.IDX has none.
    EXPECT_EQ(PendingBytes, 64000u);
    EXPECT_EQ(DbRecordCount(MainDb), 0u);
    // One more byte makes 64001, which passes the limit. The flush includes the record that
    // crossed it, so all three are written and the count returns to zero.
    EXPECT_EQ(CopyRecordCounted(SourceDb, 3, 1), 1);
    EXPECT_EQ(PendingBytes, 0u);
    EXPECT_EQ(DbRecordCount(MainDb), 3u);
    EXPECT_EQ(MergeProgress, 3u);
    // Closes both databases and clears the globals, which keeps the handles from leaking into the
    // next test.
    MergeCleanup();
    EXPECT_EQ(MainDb, nullptr);
    EXPECT_EQ(SourceDb, nullptr);
}

TEST_F(MergeTest, RecordsOver64KAreMergedWhole) {
    Main(Image::Current());
    // 100000 does not fit in 16 bits, so a length cut to a word anywhere on the way would shorten
    // the record. It also exceeds the batch limit by itself.
    Bytes big = Filled(100000, 5);
    MergeDb(Image::Current().Add({.gid = 0x14000900, .data = big}));
    ASSERT_TRUE(MergeDatabase());
    EXPECT_EQ(LiveRecord(MainRecords(), 0x14000900)->data, Text(big));
    EXPECT_EQ(LinesStarting("Wrote GID"),
              std::vector<std::string>{"Wrote GID 335546624 (size 100000)"});
}

TEST_F(MergeTest, PassAMergesTheChosenSlotsWithTheSizeGauge) {
    // A member of 25,000 bytes: a record of 999 bytes and one that fills the rest.
    const std::uint32_t rest = 25000 - 25 - (26 + 999) - 26;
    Image member = Image::Current()
                       .Add({.gid = 0x14001000, .data = Filled(999, 7)})
                       .Add({.gid = 0x14001001, .data = Filled(rest, 8)});
    ASSERT_EQ(member.Size(), 25000u);
    Image second = Image::Current().Add({.gid = 0x14002000, .data = ToBytes("slot one")});
    // The filler keeps the first member from starting at 0, so reading it works only if the
    // entry's offset is applied.
    Bytes package(64, 0xAB);
    const auto firstAt = static_cast<std::uint32_t>(package.size());
    package.insert(package.end(), member.bytes().begin(), member.bytes().end());
    const auto secondAt = static_cast<std::uint32_t>(package.size());
    package.insert(package.end(), second.bytes().begin(), second.bytes().end());
    Package(package);
    Table table({{"IDB\\A1.DB", firstAt, 25000},
                 {"IDB\\A2.DB", secondAt, static_cast<std::uint32_t>(second.Size())}});
    MergeTableA = table.get();
    SetupInfo.MergeMembersA.count = 2;
    Main(Image::Current());

    ASSERT_TRUE(MergeDatabase());
    auto records = MainRecords();
    EXPECT_EQ(LiveRecord(records, 0x14001000)->data, Text(Filled(999, 7)));
    EXPECT_EQ(LiveRecord(records, 0x14001001)->data, Text(Filled(rest, 8)));
    EXPECT_FALSE(LiveRecord(records, 0x14002000).has_value());  // slot 1 is not chosen
    // The range is the member's 25000 bytes divided by 10. The larger record is met first and adds
    // 2392, then the 999-byte one adds 99. Each size is divided before it is added, and headers
    // are not counted, so the position ends at 2491 and not at 2500.
    EXPECT_EQ(Gauge(224),
              (std::vector<std::string>{"range 2500", "pos " + std::to_string(rest / 10),
                                        "pos " + std::to_string(rest / 10 + 99)}));
    EXPECT_EQ(Profile("Installed"), "US");

    // With the larger choice, slot 1 is merged too.
    DatabaseChoice = 1;
    // Without this the first gauge value would still be the one from the run before.
    frontend_->values.clear();
    ASSERT_TRUE(MergeDatabase());
    EXPECT_EQ(LiveRecord(MainRecords(), 0x14002000)->data, "slot one");
    // Both chosen members now count: the second has 25 + 26 + 8 = 59 bytes and adds 5, which makes
    // 2505.
    EXPECT_EQ(Gauge(224).front(), "range " + std::to_string(2500 + second.Size() / 10));
}

TEST_F(MergeTest, PassBMergesEverySlot) {
    Image a = Image::Current().Add({.gid = 0x14003000, .data = ToBytes("b one")});
    Image b = Image::Current().Add({.gid = 0x14003001, .data = ToBytes("b two")});
    Bytes package = a.bytes();
    package.insert(package.end(), b.bytes().begin(), b.bytes().end());
    Package(package);
    Table table({{"IDB\\B1.DB", 0, static_cast<std::uint32_t>(a.Size())},
                 {"IDB\\B2.DB", static_cast<std::uint32_t>(a.Size()),
                  static_cast<std::uint32_t>(b.Size())}});
    MergeTableB = table.get();
    SetupInfo.MergeMembersB.count = 2;
    Main(Image::Current());
    // DatabaseChoice is still 0, which in pass A would limit the merge to slot 0; here both slots
    // are merged. The pass has its own dialog, 225.
    ASSERT_TRUE(MergeDatabase());
    auto records = MainRecords();
    EXPECT_EQ(LiveRecord(records, 0x14003000)->data, "b one");
    EXPECT_EQ(LiveRecord(records, 0x14003001)->data, "b two");
    using D = std::pair<int, bool>;
    EXPECT_EQ(frontend_->dialogs, (std::vector<D>{{225, true}, {225, false}}));
}

// Reaches code 22 through a package member instead of MERGE.DB.
TEST_F(MergeTest, PassWithoutMainGivesCode22) {
    Image a = Image::Current().Add({.gid = 1, .data = ToBytes("x")});
    Package(a.bytes());
    Table table({{"IDB\\A1.DB", 0, static_cast<std::uint32_t>(a.Size())}});
    MergeTableA = table.get();
    SetupInfo.MergeMembersA.count = 1;
    EXPECT_FALSE(MergeDatabase());
    EXPECT_EQ(FatalErrorCode, 22u);
    EXPECT_TRUE(WinIniUntouched());
}

TEST_F(MergeTest, PathTooLongForItsBufferIsNeverCutIntoAnotherFilesName) {
    std::string dest = "C:";
    for (int i = 0; i < 27; ++i) {
        dest += "\\AAAAAAAA";
    }
    dest += "\\BB";  // 248 characters: dest + "\\IDB\\MAIN.IDX" is 261
    ASSERT_EQ(dest.size(), 248u);
    // What a path cut at 259 characters would name.
    Image other = Image::Current().Add({.gid = GID_VERSION, .data = {0, 1, 1}});
    // A version record in the decoy makes it a database that could be opened and stamped, so a
    // path that was cut short would change its bytes.
    Put(dest + "\\IDB\\MAIN.I", other);
    std::strcpy(DestDir, dest.c_str());
    SetupInfo.DbVersion = 0x0203;
    EXPECT_FALSE(MergeDatabase());
    // The over-long path has to count as a MAIN.IDX that cannot be opened, with the same code as a
    // missing one.
    EXPECT_EQ(FatalErrorCode, 22u);
    EXPECT_EQ(Read(dest + "\\IDB\\MAIN.I"), other.bytes());
}

// Runs the merge on a drive so small that some appends fit and others do not. One sector per
// cluster makes the need bytes / 512 + 2, which must stay below the free clusters.
class MergeFullDriveTest : public MergeTest {
  protected:
    void SetUp() override {
        MergeTest::SetUp();
        machine_->AddDrive('D', "fixed");
        machine_->Set("disk D", "BytesPerSector", "512");
        machine_->Set("disk D", "SectorsPerCluster", "1");
        // 1736 / 512 rounds down to 3, so an append fits while it is under 512 bytes and needs 2
        // clusters.
        machine_->Set("disk D", "FreeBytes", "1736");  // 3 clusters
        machine_->MakeDir("D:\\CLIENT\\IDB");
        Reinstall();
        // Set after the base SetUp, which chose drive C. The MAIN.IDX and MERGE.DB paths follow
        // DestDir and MergeDir to drive D.
        std::strcpy(DestDir, "D:\\CLIENT");
    }
    void PutD(const std::string& name, const Image& image) {
        Put("D:\\CLIENT\\IDB\\" + name, image);
    }
    std::vector<Parsed> MainOnD() {
        return dbtest::ParseCurrent(Read("D:\\CLIENT\\IDB\\MAIN.IDX"));
    }
};

TEST_F(MergeFullDriveTest, CancelledSpacePromptStopsTheMergeWithoutACode) {
    PutD("MAIN.IDX", Image::Current().Add({.gid = GID_VERSION, .data = {0, 1, 1}}));
    // All three records stay far below 64000 bytes and form one batch, which is written in file
    // order: the first fits, the second needs 5 clusters and prompts, and the third is not
    // reached.
    PutD("MERGE.DB", Image::Current()
                         .Add({.gid = 0x14000001, .data = ToBytes("small")})
                         .Add({.gid = 0x14000002, .data = Filled(2000, 1)})
                         .Add({.gid = 0x14000003, .data = ToBytes("never")}));
    std::strcpy(MergeDir, DestDir);
    SetupInfo.DbVersion = 0x0203;
    EXPECT_FALSE(MergeDatabase());
    // A cancelled prompt is the user's decision and not a fatal error, so UserStop is set and the
    // code stays 0. The front end has no queued answers and therefore cancels.
    EXPECT_EQ(FatalErrorCode, 0u);
    EXPECT_EQ(UserStop, 1);
    ASSERT_EQ(frontend_->boxes.size(), 1u);
    EXPECT_NE(frontend_->boxes[0].text.find("from drive D: and then"), std::string::npos);
    auto records = MainOnD();
    EXPECT_EQ(LiveRecord(records, 0x14000001)->data, "small");  // written before the prompt
    EXPECT_FALSE(LiveRecord(records, 0x14000002).has_value());
    EXPECT_FALSE(LiveRecord(records, 0x14000003).has_value());
    EXPECT_EQ(LiveRecord(records, GID_VERSION)->data, Text({0, 1, 1}));  // not stamped
    EXPECT_TRUE(Exists("D:\\CLIENT\\IDB\\MERGE.DB"));
    EXPECT_TRUE(WinIniUntouched());
    EXPECT_EQ(LinesStarting("Failed to write GID"),
              std::vector<std::string>{"Failed to write GID 335544322"});
}

TEST_F(MergeFullDriveTest, FailedStampAndTextWritesGiveTheirCodes) {
    struct Case {
        const char* name;
        Bytes version;  // the version record in MAIN.IDX
        const char* versionString;
        const char* locator;
        unsigned code;
    };
    // The first case has a 2-byte version record that must grow to 3 bytes, so the stamp itself
    // needs an append. The other two are stamped in place and fail later, at a text that MAIN.IDX
    // does not hold yet. An empty text is skipped, which is why the last case gives 29 and not 25.
    const Case cases[] = {
        {"version record that must grow", {0, 1}, "", "", 23},
        {"version text", {0, 1, 1}, "a version text far too long", "", 25},
        {"locator text", {0, 1, 1}, "", "LOCATOR", 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the code and the stop flag left by one failure are
        // cleared before the next.
        FatalErrorCode = 0;
        UserStop = 0;
        // Even the smallest append needs 2 clusters, and 2 is not below 2.
        machine_->Set("disk D", "FreeBytes", "1024");  // 2 clusters: no append fits
        Reinstall();
        PutD("MAIN.IDX", Image::Current().Add({.gid = GID_VERSION, .data = c.version}));
        SetupInfo.DbVersion = 0x0203;
        std::strcpy(SetupInfo.VersionString, c.versionString);
        std::strcpy(LocatorText, c.locator);
        EXPECT_FALSE(MergeDatabase());
        EXPECT_EQ(FatalErrorCode, c.code);
        EXPECT_TRUE(WinIniUntouched());
    }
}

}  // namespace
