// The access layer against files written byte by byte: format detection, indexing with
// resync, reading, writing in place and by appending, the space prompt, views and DbFind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clientdb/db.h"
#include "core/filehelpers.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "dbtest.h"
#include "destination/space.h"
#include "platform/kernel.h"
#include "platform/testing.h"
#include "platform/user.h"

using dbtest::Bytes;
using dbtest::Image;
using dbtest::Rec;
using dbtest::ToBytes;

namespace {

// Most tests put their bytes under this name. The extension matters on closing: DbClose deletes
// the file of the same name ending in .ind for a name that has an extension, and leaves it alone
// for a name without one.
constexpr const char* kDb = "C:\\CLIENT\\IDB\\MAIN.IDX";
constexpr const char* kCompanion = "C:\\CLIENT\\IDB\\MAIN.ind";

// Adds helpers for opening, reading and walking to the shared fixture. The handles they return
// belong to the test, which has to close them with DbClose; held writes may not be on the disk
// before that.
class DatabaseTest : public dbtest::DbTest {
  protected:
    // The checks here are EXPECT, so a failed open still returns, with a null handle. Tests that
    // could not go on with null assert on the result themselves. The handle starts as null so that
    // an open that fails without setting it is noticed too.
    DbHandle Open(const char* path = kDb) {
        DbHandle db = nullptr;
        EXPECT_EQ(DbOpen(path, &db), 0);
        EXPECT_NE(db, nullptr);
        return db;
    }

    // The record's data as DbRead gives it, or nullopt.
    std::optional<std::string> ReadText(DbHandle db, GID gid) {
        // The text is built from the size DbRead reports, not up to the first zero, so data with
        // zeros inside is compared whole. An empty record gives an empty string, a missing or
        // unreadable one nullopt; tests rely on the difference.
        win::DWORD size = 0;
        void* data = DbRead(db, gid, nullptr, &size);
        if (data == nullptr) {
            return std::nullopt;
        }
        std::string text(static_cast<const char*>(data), size);
        // With a null buffer DbRead hands back memory of its own that the caller has to free. The
        // string holds a copy by then.
        MemFree(data);
        return text;
    }

    // Gives the pairs of GID and data size in the order DbForEach meets them. The callback
    // captures nothing, so it can reach the result through a static member but not through the
    // test object.
    std::vector<std::pair<GID, win::DWORD>> Walk(DbHandle db) {
        // The list is static and outlives each walk and each test; without this a second walk
        // would add to the first one's pairs.
        walked_.clear();
        EXPECT_TRUE(DbForEach(db, [](DbHandle, GID gid, win::DWORD size) {
            walked_.push_back({gid, size});
            return 1;
        }));
        return walked_;
    }

    // Filled by the callback in Walk, which hands out a copy, so a later walk does not change a
    // result a test has kept.
    static std::vector<std::pair<GID, win::DWORD>> walked_;
    // Counts the calls of the walk that writes while it walks. It is static for the same reason as
    // walked_, and the test sets it to 0 before use.
    static inline int walkWrites_ = 0;
};

std::vector<std::pair<GID, win::DWORD>> DatabaseTest::walked_;

// The format is not visible from outside, so each case appends one record and looks at where it
// lands and how it begins. An old file has a header of 10 bytes and records starting with "RE", a
// current one 25 bytes and "R2D2".
TEST_F(DatabaseTest, ReadsTheOldFormatOnlyWhenTenBytesBeginWithDC) {
    struct Case {
        const char* name;
        Bytes file;
        bool old;
    };
    Bytes dcCurrentLooking = Image::Current().bytes();  // "NUVDB-25..."
    dcCurrentLooking[0] = 'D';
    dcCurrentLooking[1] = 'C';
    // Padded to 25 bytes because in lower case the letters do not mark the old format: the file is
    // taken as current and has to be long enough for that header.
    Bytes dcLowerTwentyFive = Image::Old().bytes();
    dcLowerTwentyFive.resize(25, 0);
    dcLowerTwentyFive[0] = 'd';
    Bytes garbageHeader(25, 'x');
    const Case cases[] = {
        {"old header", Image::Old().bytes(), true},
        {"DC over a current header", dcCurrentLooking, true},
        {"dc in lower case, 25 bytes", dcLowerTwentyFive, false},
        {"current header", Image::Current().bytes(), false},
        {"25 bytes of anything", garbageHeader, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(kDb, c.file);
        DbHandle db = Open();
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(DbRecordCount(db), 0u);
        // The layout of an appended record tells the format apart. Read as old, a current
        // header ends in 15 bytes that no old record header fits in: a torn tail, cut off.
        ASSERT_TRUE(DbWrite(db, 7, "abc", 3, 'b'));
        DbClose(db);
        Bytes after = Read(kDb);
        // An old file's records start at 10 even when the file was longer. For the current header
        // with DC written over it, the 25 bytes become 10 + 22 + 3 = 35: the 15 bytes behind the
        // old header are cut off before the append.
        const std::size_t at = c.old ? 10 : c.file.size();
        ASSERT_GE(after.size(), at + 2);
        if (c.old) {
            EXPECT_EQ(after.size(), at + 22 + 3);
            EXPECT_EQ(after[at], 'R');
            EXPECT_EQ(after[at + 1], 'E');
        } else {
            // Here nothing is cut: 25 bytes of header, 26 of record header and 3 of data make 54.
            EXPECT_EQ(after.size(), at + 26 + 3);
            EXPECT_EQ(std::string(after.begin() + at, after.begin() + at + 4), "R2D2");
        }
    }
}

// Appended behind a file too short for its header, a record would be read as that header: such
// a file is refused as a database, and nothing is written to it.
TEST_F(DatabaseTest, FileShorterThanItsHeaderIsRefused) {
    const Bytes dcShort = {'D', 'C', 1, 4, 0, 1, 0, 0, 0};  // 9 bytes: read as current
    // Ten bytes would be a whole old header, but the lower case d makes the file current, and for
    // that it is 15 bytes short.
    Bytes lowerDc = Image::Old().bytes();
    lowerDc[0] = 'd';
    Bytes headerCut = Image::Current().bytes();
    // One byte short of the 25 of a current header, the closest a file can come and still be
    // refused.
    headerCut.resize(24);
    for (const Bytes& file : {Bytes{}, Bytes{'N', 'U'}, dcShort, lowerDc, headerCut}) {
        SCOPED_TRACE(file.size());
        // The log line is counted for each file, so lines of the file before must not be left in
        // it.
        ResetLog();
        Put(kDb, file);
        Put(kCompanion, ToBytes("index"));
        // A value other than null shows that the failed open itself sets the handle to null.
        DbHandle db = reinterpret_cast<DbHandle>(1);
        EXPECT_EQ(DbOpen(kDb, &db), 1);
        EXPECT_EQ(db, nullptr);
        EXPECT_EQ(Read(kDb), file);
        // The companion goes even though the open failed and there is no handle to close.
        EXPECT_FALSE(Exists(kCompanion));
        EXPECT_EQ(CountLines(std::string("Database ") + kDb + " is shorter than its header"), 1);
    }
}

TEST_F(DatabaseTest, AHeaderWithoutWholeRecordsOpensEmpty) {
    Bytes headerAndPart = Image::Current().bytes();
    // Seven bytes of a record header that needs 26; the old image below gets 4 of the 22 it needs.
    // Such a remainder is no error: the open succeeds and the file counts as having no records.
    headerAndPart.insert(headerAndPart.end(), {'R', '2', 'D', '2', 1, 0, 0});
    Bytes oldAndPart = Image::Old().bytes();
    oldAndPart.insert(oldAndPart.end(), {'R', 'E', 1, 0});
    for (const Bytes& file : {Image::Current().bytes(), headerAndPart, oldAndPart}) {
        Put(kDb, file);
        DbHandle db = Open();
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(DbRecordCount(db), 0u);
        EXPECT_EQ(DbRead(db, 1, nullptr, nullptr), nullptr);
        DbClose(db);
    }
}

// A missing file and one that cannot be opened for writing give 2, while a file whose content is
// refused gives 1.
TEST_F(DatabaseTest, OpenFailsWithTwoForMissingOrReadOnlyFiles) {
    DbHandle db = reinterpret_cast<DbHandle>(1);
    EXPECT_EQ(DbOpen("C:\\CLIENT\\IDB\\NONE.IDX", &db), 2);
    EXPECT_EQ(db, nullptr);
    Put(kDb, Image::Current());
    // Takes away the owner's right to write and leaves the other rights, so the file can still be
    // read and it is the missing write access that fails the open.
    std::filesystem::permissions(machine_->Host(kDb), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    // The first open has set the handle to null, so it needs its marker value again for the second
    // check to mean anything.
    db = reinterpret_cast<DbHandle>(1);
    EXPECT_EQ(DbOpen(kDb, &db), 2);
    EXPECT_EQ(db, nullptr);
}

TEST_F(DatabaseTest, ReadsRecordsOfBothFormats) {
    // The loop variable is a copy, so the records added below go into a fresh image for each
    // format.
    for (Image image : {Image::Current(), Image::Old()}) {
        SCOPED_TRACE(image.old() ? "old" : "current");
        // The GIDs are written as numbers here and two of them read through GID_VERSION and
        // GID_VERSION_TEXT below, so a change of either constant fails the test. The third record
        // has no data at all, which must read as empty and not as missing.
        image.Add({.gid = 0x14000006, .data = {9, 4, 2, 8}})
            .Add({.gid = 0x14000044, .data = ToBytes("6.0"), .type = 't'})
            .Add({.gid = 5, .data = {}});
        Put(kDb, image);
        DbHandle db = Open();
        EXPECT_EQ(DbRecordCount(db), 3u);
        // Starts at a value no record here has, so that a read that leaves the size alone is
        // noticed.
        win::DWORD size = 99;
        auto* version = static_cast<unsigned char*>(DbRead(db, GID_VERSION, nullptr, &size));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(version[1], 4);
        EXPECT_EQ(version[2], 2);
        EXPECT_EQ(version[4], 0);  // the extra byte of the buffer
        MemFree(version);
        EXPECT_EQ(ReadText(db, GID_VERSION_TEXT), "6.0");
        EXPECT_EQ(ReadText(db, 5), "");
        EXPECT_EQ(ReadText(db, 6), std::nullopt);
        DbClose(db);
    }
}

// In a buffer of the caller's the data is not ended with a zero: of the seven # signs, five are
// replaced by "hello" and the two behind stay. The caller has to go by the size, and there is
// nothing to free.
TEST_F(DatabaseTest, ReadIntoTheCallersBuffer) {
    Put(kDb, Image::Current().Add({.gid = 1, .data = ToBytes("hello")}));
    DbHandle db = Open();
    char buffer[8] = "#######";
    win::DWORD size = 0;
    EXPECT_EQ(DbRead(db, 1, buffer, &size), buffer);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::string(buffer, 7), "hello##");
    DbClose(db);
}

TEST_F(DatabaseTest, TextRecordComesBackZeroTerminated) {
    Put(kDb, Image::Current().Add({.gid = 3, .data = ToBytes("Halvana"), .type = 't'}));
    DbHandle db = Open();
    // The size may be left out. Text can then still be used as a string, because the buffer DbRead
    // allocates has a zero behind the data.
    auto* text = static_cast<char*>(DbRead(db, 3, nullptr, nullptr));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Halvana");
    MemFree(text);
    DbClose(db);
}

// What an interrupted append leaves: the new copy torn at the end, the old one still live.
TEST_F(DatabaseTest, TornLastRecordIsLeftOutAndTheWholeCopyBeforeItIsFound) {
    // The last record claims 4000 bytes and has 3, so it runs past the end of the file. GID 2 must
    // then fall back on the whole copy before it: the walk reports size 3, that of "old", and not
    // 4000.
    Put(kDb, Image::Current()
                 .Add({.gid = 1, .data = ToBytes("ok")})
                 .Add({.gid = 2, .data = ToBytes("old")})
                 .Add({.gid = 2, .data = ToBytes("cut"), .length = 4000}));
    DbHandle db = Open();
    EXPECT_EQ(DbRecordCount(db), 2u);
    EXPECT_EQ(ReadText(db, 1), "ok");
    EXPECT_EQ(ReadText(db, 2), "old");
    EXPECT_TRUE(DbRecordReadable(db, 2));
    using Step = std::pair<GID, win::DWORD>;
    EXPECT_EQ(Walk(db), (std::vector<Step>{{2, 3}, {1, 2}}));
    DbClose(db);

    // Here the torn record is the only copy of its GID, so nothing stands in for it: the GID is
    // neither counted nor readable.
    Put(kDb, Image::Current()
                 .Add({.gid = 1, .data = ToBytes("ok")})
                 .Add({.gid = 3, .data = ToBytes("cut"), .length = 4000}));
    db = Open();
    EXPECT_EQ(DbRecordCount(db), 1u);
    EXPECT_EQ(ReadText(db, 3), std::nullopt);
    EXPECT_FALSE(DbRecordReadable(db, 3));
    DbClose(db);
}

// The largest length there is. Added to the 26 bytes of the record header in 32 bits it would wrap
// round to 25 and seem to fit, so the record counts as torn only if the sum is made wide enough.
// No memory of that size may be asked for either.
TEST_F(DatabaseTest, HugeLyingLengthIsLeftOutWithoutABuffer) {
    Put(kDb, Image::Current().Add({.gid = 2, .data = ToBytes("x"), .length = 0xFFFFFFFF}));
    DbHandle db = Open();
    EXPECT_EQ(DbRecordCount(db), 0u);
    EXPECT_EQ(ReadText(db, 2), std::nullopt);
    DbClose(db);
}

// Appends that follow one another keep their handle (and may go out together), but where the
// file ends is checked before each reaches the disk: bytes added from outside since the last
// append are cut off as a torn record, a file cut into its records from outside takes no more.
TEST_F(DatabaseTest, AnAppendNoticesTheFileChangedFromOutsideSinceTheLastOne) {
    struct Case {
        const char* name;
        long change;  // bytes added to the end (negative: cut off)
        bool written;
        const char* logged;
    };
    const Case cases[] = {
        {"grown", 5, true,
         "Cut a torn record of 5 bytes from the end of C:\\CLIENT\\IDB\\MAIN.IDX"},
        {"cut", -2, false, "Database C:\\CLIENT\\IDB\\MAIN.IDX ends inside its records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLog();
        Image image = Image::Current();
        image.Add({.gid = 1, .data = ToBytes("one")}).Add({.gid = 2, .data = ToBytes("two")});
        Put(kDb, image.bytes());
        DbHandle db = Open();
        // This first append settles where the database believes its file ends. The records end at
        // 25 + 29 + 29 + 30 = 113.
        ASSERT_TRUE(DbWrite(db, 4, "four", 4, 'b'));
        Bytes changed = Read(kDb);
        const std::size_t whole = changed.size();
        if (c.change > 0) {
            changed.insert(changed.end(), static_cast<std::size_t>(c.change), 'x');
        } else {
            changed.resize(whole - static_cast<std::size_t>(-c.change));
        }
        // The file is changed under the open handle: to 118 bytes in the case that grows, to 111
        // in the one that is cut, which is inside the data of "four".
        Put(kDb, changed);
        // The result is not checked here, since an append may be held back and the end of the file
        // looked at later. What counts is the log and the file after the close.
        DbWrite(db, 5, "five", 4, 'b');
        DbClose(db);
        EXPECT_EQ(CountLines(c.logged), 1);
        if (c.written) {
            // The five foreign bytes are gone and the new record starts where they did: 113 + 30 =
            // 143.
            EXPECT_EQ(Read(kDb).size(), whole + 26 + 4);
            db = Open();
            EXPECT_EQ(ReadText(db, 4), "four");
            EXPECT_EQ(ReadText(db, 5), "five");
            DbClose(db);
        } else {
            // The refused append leaves the shortened file exactly as it was found, without trying
            // to mend it.
            EXPECT_EQ(Read(kDb), changed);
        }
    }
}

// A file that opened opens again after any write, with every record it held and every record
// written: the torn tail is cut off before the first append, never written behind.
TEST_F(DatabaseTest, WritesIntoAFileWithATornTailKeepEveryRecord) {
    struct Case {
        const char* name;
        bool old;
        Bytes tail;  // what follows the last whole record
    };
    // A whole record taken out of an image by dropping the file header. It has 26 + 5 = 31 bytes,
    // the old one below 22 + 5 = 27, and the cases cut their tails from these at chosen places.
    Bytes currentCut = Image::Current().Add({.gid = 9, .data = ToBytes("torn!")}).bytes();
    currentCut.erase(currentCut.begin(), currentCut.begin() + 25);
    Bytes oldCut = Image::Old().Add({.gid = 9, .data = ToBytes("torn!")}).bytes();
    oldCut.erase(oldCut.begin(), oldCut.begin() + 10);
    // The first n bytes; n must not be larger than the number of bytes given.
    auto firstBytes = [](const Bytes& bytes, std::size_t n) {
        return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    };
    // The cuts lie on both sides of each boundary: inside the record header, one byte before its
    // end, exactly at its end and inside the data. With 29 bytes a current record has its header
    // and 3 of its 5 bytes of data.
    const Case cases[] = {
        {"current: header cut short", false, firstBytes(currentCut, 10)},
        {"current: header cut one byte short", false, firstBytes(currentCut, 25)},
        {"current: header alone, its data missing", false, firstBytes(currentCut, 26)},
        {"current: data running past the end", false, firstBytes(currentCut, 29)},
        {"current: a lone signature", false, ToBytes("R2D2")},
        {"old: header cut short", true, firstBytes(oldCut, 10)},
        {"old: data running past the end", true, firstBytes(oldCut, 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLog();
        Image image = c.old ? Image::Old() : Image::Current();
        image.Add({.gid = 1, .data = ToBytes("one")})
            .Add({.gid = 2, .data = ToBytes("two")})
            .Add({.gid = 3, .data = ToBytes("three")});
        Bytes file = image.bytes();
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        Put(kDb, file);

        DbHandle db = Open();
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(DbRecordCount(db), 3u);
        // The four writes take the different ways through DbWrite. Their order matters: the
        // rewrite in place comes while the tail is still there, and the first append after it has
        // to remove the tail.
        ASSERT_TRUE(DbWrite(db, 2, "TWO", 3, 'b'));     // in place: the tail stays
        ASSERT_TRUE(DbWrite(db, 4, "four", 4, 'b'));    // appended where the records end
        ASSERT_TRUE(DbWrite(db, 3, "THREE!", 6, 'b'));  // another length: flagged, appended
        ASSERT_TRUE(DbWrite(db, 9, "nine", 4, 'b'));    // the torn record's own GID
        DbClose(db);
        // The whole tail goes in one cut, at the first append; the two appends after it find a
        // clean end and log nothing more.
        EXPECT_EQ(CountLines("Cut a torn record of " + std::to_string(c.tail.size()) +
                             " bytes from the end of " + kDb),
                  1);

        // The fragment is gone: the file is its whole records and the three appended ones.
        Bytes after = Read(kDb);
        // Compares the file header and the first record, the part no write touched. It stops at
        // OffsetOf(1), since the second record was rewritten and the third had its flags changed.
        EXPECT_TRUE(std::equal(
            image.bytes().begin(),
            image.bytes().begin() + static_cast<std::ptrdiff_t>(image.OffsetOf(1)), after.begin()));
        const std::size_t header = c.old ? 22 : 26;
        // For a current file the image has 25 + 29 + 29 + 31 = 114 bytes, and the appended records
        // add 3 * 26 + 14, which gives 206. One byte of the tail left behind would show here.
        EXPECT_EQ(after.size(), image.Size() + 3 * header + 4 + 6 + 4);
        db = Open();
        ASSERT_NE(db, nullptr);
        // GIDs 1, 2, 3, 4 and 9. The flagged first copy of GID 3 is still in the file but does not
        // count.
        EXPECT_EQ(DbRecordCount(db), 5u);
        EXPECT_EQ(ReadText(db, 1), "one");
        EXPECT_EQ(ReadText(db, 2), "TWO");
        EXPECT_EQ(ReadText(db, 3), "THREE!");
        EXPECT_EQ(ReadText(db, 4), "four");
        EXPECT_EQ(ReadText(db, 9), "nine");
        DbClose(db);
        // Fragments left between records would make the second open search for the next signature,
        // and that would be logged.
        EXPECT_EQ(CountLines("Resyncing record"), 0);
    }
}

// In general a later copy replaces an earlier one, but a deleted copy must not replace or hide a
// live one, even when it comes last. A GID with nothing but a deleted copy does not exist.
TEST_F(DatabaseTest, LiveRecordWinsOverADeletedOneWhereverItLies) {
    for (bool deletedFirst : {true, false}) {
        SCOPED_TRACE(deletedFirst ? "deleted first" : "deleted last");
        Image image = Image::Current();
        Rec dead{.gid = 9, .data = ToBytes("dead"), .flags = 0x20 | RF_DELETED};
        Rec live{.gid = 9, .data = ToBytes("live")};
        if (deletedFirst) {
            image.Add(dead).Add(live);
        } else {
            image.Add(live).Add(dead);
        }
        Put(kDb, image);
        DbHandle db = Open();
        EXPECT_EQ(DbRecordCount(db), 1u);
        EXPECT_EQ(ReadText(db, 9), "live");
        DbClose(db);
    }
    Put(kDb, Image::Current().Add({.gid = 4, .data = ToBytes("x"), .flags = RF_DELETED}));
    DbHandle db = Open();
    EXPECT_EQ(DbRecordCount(db), 0u);
    DbClose(db);
}

TEST_F(DatabaseTest, WalkMeetsGidsNewestFirstAndALaterRecordKeepsThePlace) {
    Put(kDb, Image::Current()
                 .Add({.gid = 1, .data = ToBytes("a")})
                 .Add({.gid = 2, .data = ToBytes("bb")})
                 .Add({.gid = 3, .data = ToBytes("ccc")})
                 .Add({.gid = 2, .data = ToBytes("second")}));
    DbHandle db = Open();
    EXPECT_EQ(DbRecordCount(db), 3u);
    using Step = std::pair<GID, win::DWORD>;
    // GID 2 stays between 3 and 1, the place its first copy gave it, although its latest copy lies
    // last in the file. Size and data come from the latest copy, 6 bytes for "second".
    EXPECT_EQ(Walk(db), (std::vector<Step>{{3, 3}, {2, 6}, {1, 1}}));
    EXPECT_EQ(ReadText(db, 2), "second");
    DbClose(db);
}

// Thousands of GIDs, some far apart and some only in their high bits: each is found with its
// latest copy, and the walk still meets them newest first; records written during a walk are
// not met by it.
TEST_F(DatabaseTest, ManyGidsAreFoundAndWalkedNewestFirst) {
    Image image = Image::Current();
    std::vector<GID> gids;
    for (GID i = 0; i < 3000; ++i) {
        // Every third GID has the same low 20 bits and differs from its kind only above them; the
        // others are 4096 apart. The two kinds cannot meet, because one ends in 7 and the other in
        // twelve zero bits.
        gids.push_back(i % 3 == 0 ? (i << 20) + 7 : 0x14100000 + i * 4096);
    }
    for (GID gid : gids) {
        image.Add({.gid = gid, .data = ToBytes("v" + std::to_string(gid % 97))});
    }
    // A second copy of a GID already there: the count must stay at 3000 and the GID must keep its
    // place in the walk.
    image.Add({.gid = gids[10], .data = ToBytes("latest")});
    Put(kDb, image);
    DbHandle db = Open();
    ASSERT_EQ(DbRecordCount(db), gids.size());
    EXPECT_EQ(ReadText(db, gids[10]), "latest");
    EXPECT_EQ(ReadText(db, gids[2999]), "v" + std::to_string(gids[2999] % 97));
    // Lies between two stored GIDs of the dense kind, so a search that settles for a near match is
    // found out.
    EXPECT_EQ(ReadText(db, 0x14100000 + 1), std::nullopt);
    const auto walked = Walk(db);
    ASSERT_EQ(walked.size(), gids.size());
    for (std::size_t i = 0; i < gids.size(); ++i) {
        // Stops at the first wrong place rather than reporting thousands of them.
        ASSERT_EQ(walked[i].first, gids[gids.size() - 1 - i]) << i;
    }
    walkWrites_ = 0;
    EXPECT_TRUE(DbForEach(db, [](DbHandle handle, GID gid, win::DWORD) {
        ++walkWrites_;
        // Adding 1 gives a GID that ends in 8 or in 1, which no stored one does, so each call adds
        // a new record and the count doubles to 6000. If the walk met its own records it would go
        // on past the 3000 calls expected.
        return DbWrite(handle, gid + 1, "new", 3, 'b') ? 1 : 0;
    }));
    EXPECT_EQ(walkWrites_, static_cast<int>(gids.size()));
    EXPECT_EQ(DbRecordCount(db), 2 * gids.size());
    EXPECT_EQ(ReadText(db, gids[5] + 1), "new");
    DbClose(db);
}

TEST_F(DatabaseTest, WalkStopsWhenTheFunctionSaysSo) {
    Put(kDb, Image::Current()
                 .Add({.gid = 1, .data = ToBytes("a")})
                 .Add({.gid = 2, .data = ToBytes("b")})
                 .Add({.gid = 3, .data = ToBytes("c")}));
    DbHandle db = Open();
    static int calls = 0;
    // The static keeps its value when the test is run again in the same process, so it is set
    // apart from its declaration.
    calls = 0;
    // The first call returns 1 and the second 0, which ends the walk before the third GID. A walk
    // stopped this way still counts as done and gives true; false is for a handle that is null.
    EXPECT_TRUE(DbForEach(db, [](DbHandle, GID, win::DWORD) { return ++calls < 2 ? 1 : 0; }));
    EXPECT_EQ(calls, 2);
    DbClose(db);
    EXPECT_FALSE(DbForEach(nullptr, [](DbHandle, GID, win::DWORD) { return 1; }));
}

TEST_F(DatabaseTest, GarbageBeforeTwoRecordsResyncsOnceWithTrueOffsets) {
    for (Image image : {Image::Current(), Image::Old()}) {
        SCOPED_TRACE(image.old() ? "old" : "current");
        ResetLog();
        // The garbage stands between the file header and the first record, so the search for a
        // signature starts at once. The first two records store wrong offsets of 7 and 0, which
        // neither reading nor writing may believe.
        image.Garbage(ToBytes("0123456789"))
            .Add({.gid = 1, .data = ToBytes("first"), .storedOffset = 7})
            .Add({.gid = 2, .data = ToBytes("second"), .storedOffset = 0})
            .Add({.gid = 3, .data = ToBytes("third")});
        Put(kDb, image);
        DbHandle db = Open();
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(DbRecordCount(db), 3u);
        EXPECT_EQ(ReadText(db, 1), "first");
        EXPECT_EQ(ReadText(db, 2), "second");
        EXPECT_EQ(ReadText(db, 3), "third");
        // An in-place rewrite goes to the header's true place, whatever the file stored.
        ASSERT_TRUE(DbWrite(db, 1, "FIRST", 5, 'b'));
        DbClose(db);
        Bytes after = Read(kDb);
        // The length is unchanged, so the rewrite went over the old record and did not append.
        EXPECT_EQ(after.size(), image.Size());
        const std::size_t header = image.old() ? 22 : 26;
        EXPECT_EQ(std::string(after.begin() + image.OffsetOf(0) + header,
                              after.begin() + image.OffsetOf(0) + header + 5),
                  "FIRST");
        // The last four bytes of a record header hold its own offset. The rewrite puts the true
        // one there in place of 7: 25 + 10 = 35 in the current format, 10 + 10 = 20 in the old.
        EXPECT_EQ(dbtest::Le32(after, image.OffsetOf(0) + header - 4), image.OffsetOf(0));
        EXPECT_EQ(CountLines("Resyncing record"), 1);
    }
}

TEST_F(DatabaseTest, ResyncPassesOverASignatureThatNoSecondHeaderFollows) {
    // A stray "R2D2" in the garbage whose length leads into more garbage is no record.
    Bytes garbage = ToBytes("xxR2D2");
    garbage.insert(garbage.end(), {1, 0, 0, 0, 4, 0, 0, 0});  // GID 1, length 4
    // The 14 bytes complete a header of 26 (4 + 4 + 4 + 14), so the stray one looks whole. With
    // its length of 4 the next header would have to be four bytes into the record "real", behind
    // that record's signature, and none is found there.
    garbage.resize(garbage.size() + 14, 'y');
    Image image = Image::Current()
                      .Garbage(garbage)
                      .Add({.gid = 1, .data = ToBytes("real")})
                      .Add({.gid = 2, .data = ToBytes("next")});
    Put(kDb, image);
    DbHandle db = Open();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(DbRecordCount(db), 2u);
    EXPECT_EQ(ReadText(db, 1), "real");
    EXPECT_EQ(ReadText(db, 2), "next");
    DbClose(db);
    // Passing over the stray signature is part of the same search, so it is logged once.
    EXPECT_EQ(CountLines("Resyncing record"), 1);
}

TEST_F(DatabaseTest, ResyncPassesOverASignatureWhoseLengthLeadsPastTheEnd) {
    // Stray signatures in the garbage whose lengths lead beyond the end of the file, the last
    // beyond any offset a file can have, are no records; the true ones after them are.
    for (std::uint32_t length : {5000u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(length);
        Bytes garbage = ToBytes("xxR2D2");
        garbage.insert(garbage.end(), {1, 0, 0, 0});
        // The length is stored with its lowest byte first, as in every record header here.
        for (int i = 0; i < 4; ++i)
            garbage.push_back(static_cast<unsigned char>(length >> (8 * i)));
        garbage.resize(garbage.size() + 14, 'y');
        Put(kDb, Image::Current()
                     .Add({.gid = 7, .data = ToBytes("first")})
                     .Garbage(garbage)
                     .Add({.gid = 1, .data = ToBytes("real")})
                     .Add({.gid = 2, .data = ToBytes("next")}));
        DbHandle db = Open();
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(ReadText(db, 7), "first");
        EXPECT_EQ(ReadText(db, 1), "real");
        EXPECT_EQ(ReadText(db, 2), "next");
        DbClose(db);
    }
}

TEST_F(DatabaseTest, AFileWithAResyncStillOpensAfterAWriteCutsItsTornTailOff) {
    // The stray signature's length leads into the torn tail: once the tail is cut off by the
    // append, it leads past the end.
    Bytes garbage = ToBytes("xxR2D2");
    // The stray header starts at 27 and ends at 53, so its length leads to 173. The torn record
    // starts at 113 and its data runs from 139 to 339, which puts 173 inside it. After the write
    // the file is 113 + 29 = 142 bytes long and 173 is past the end. Both opens have to pass over
    // the signature, for different reasons.
    garbage.insert(garbage.end(), {1, 0, 0, 0, 120, 0, 0, 0});  // GID 1, length 120
    garbage.resize(garbage.size() + 14, 'y');
    Image image = Image::Current()
                      .Garbage(garbage)
                      .Add({.gid = 1, .data = ToBytes("real")})
                      .Add({.gid = 2, .data = ToBytes("next")})
                      .Add({.gid = 3, .data = ToBytes(std::string(200, 't')), .length = 900});
    Put(kDb, image);
    DbHandle db = Open();
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(DbWrite(db, 4, "new", 3, 'b'));
    DbClose(db);
    db = Open();
    ASSERT_NE(db, nullptr) << "the file opened before the write";
    EXPECT_EQ(ReadText(db, 1), "real");
    EXPECT_EQ(ReadText(db, 2), "next");
    EXPECT_EQ(ReadText(db, 4), "new");
    DbClose(db);
}

TEST_F(DatabaseTest, GarbageBeforeALastRecordFailsTheOpenAndStillDeletesTheCompanion) {
    // After garbage a signature is believed only if another header follows where its length leads.
    // The record behind the garbage is the last one and has none after it, so the search fails and
    // the whole open with it, although the first record was fine.
    Put(kDb, Image::Current()
                 .Add({.gid = 1, .data = ToBytes("a")})
                 .Garbage(ToBytes("0123456789"))
                 .Add({.gid = 2, .data = ToBytes("b")}));
    Put(kCompanion, ToBytes("index"));
    DbHandle db = reinterpret_cast<DbHandle>(1);
    EXPECT_EQ(DbOpen(kDb, &db), 1);
    EXPECT_EQ(db, nullptr);
    EXPECT_FALSE(Exists(kCompanion));
    EXPECT_EQ(CountLines("Resyncing record"), 1);
}

TEST_F(DatabaseTest, CloseDeletesTheCompanionOfANameWithAnExtensionOnly) {
    Put(kDb, Image::Current());
    Put(kCompanion, ToBytes("index"));
    DbClose(Open());
    EXPECT_FALSE(Exists(kCompanion));
    EXPECT_TRUE(Exists(kDb));

    // This name has no extension to replace, so a file that merely looks like its companion is not
    // touched.
    Put("C:\\DATA\\MAIN", Image::Current());
    Put("C:\\DATA\\MAIN.ind", ToBytes("index"));
    DbClose(Open("C:\\DATA\\MAIN"));
    EXPECT_TRUE(Exists("C:\\DATA\\MAIN.ind"));

    // Closing must also be harmless when the companion is already gone and when there is no handle
    // at all.
    DbClose(Open(kDb));  // no companion there: no error
    DbClose(nullptr);
}

// Rewrites in place that follow one another in the file go out together, as the bytes each
// would have written: before a rewrite elsewhere, an append, a read, the log's lines reaching
// the disk and the close. The file holds either the old or the new bytes of each at any moment.
TEST_F(DatabaseTest, RewritesInPlaceNextToEachOtherGoOutInOneWrite) {
    Image image = Image::Current();
    for (GID gid = 1; gid <= 6; ++gid) {
        // The old and new texts both have 4 characters, so each rewrite stays in place. The six
        // records of 30 bytes lie directly behind one another, which is what lets rewrites be
        // joined.
        image.Add({.gid = gid, .data = ToBytes("old" + std::to_string(gid))});
    }
    struct Case {
        const char* name;
        std::vector<GID> rewritten;
        int writes;  // host writes of the file, the close's included
    };
    // A rewrite joins the held ones only if it starts where they end. {3, 2} goes backwards and
    // {4, 4} returns to the same record, so each of these takes two writes.
    const Case cases[] = {
        {"three in a row", {2, 3, 4}, 1},
        {"two runs", {1, 2, 5, 6}, 2},
        {"out of order", {3, 2}, 2},
        {"one twice", {4, 4}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(kDb, image);
        DbHandle db = Open();
        int writes = 0;
        // Set after the open, so that putting the file there and opening it do not count. Changes
        // of other files, such as the log, are sorted out by their path.
        win::testing::WatchFileChanges([&](const win::testing::FileChange& change) {
            writes += change.host == machine_->Host(kDb).string() ? 1 : 0;
        });
        for (GID gid : c.rewritten) {
            ASSERT_TRUE(DbWrite(db, gid, ("NEW" + std::to_string(gid)).c_str(), 4, 'b'));
        }
        // This read must see the new bytes although they may still be held. It sends them out, and
        // the close then has nothing left to write, so the number of writes stays as listed.
        EXPECT_EQ(ReadText(db, c.rewritten.back()), "NEW" + std::to_string(c.rewritten.back()));
        DbClose(db);
        // The callback refers to writes, a variable of this pass of the loop, so it must be taken
        // away before that goes out of scope.
        win::testing::WatchFileChanges(nullptr);
        EXPECT_EQ(writes, c.writes);
        db = Open();
        for (GID gid = 1; gid <= 6; ++gid) {
            const bool isNew = std::count(c.rewritten.begin(), c.rewritten.end(), gid) != 0;
            EXPECT_EQ(ReadText(db, gid), (isNew ? "NEW" : "old") + std::to_string(gid)) << gid;
        }
        DbClose(db);
    }
}

TEST_F(DatabaseTest, HeldRewritesReachTheDiskBeforeTheLogLinesAndBeforeAnAppend) {
    Put(kDb, Image::Current()
                 .Add({.gid = 1, .data = ToBytes("one")})
                 .Add({.gid = 2, .data = ToBytes("two")}));
    DbHandle db = Open();
    ASSERT_TRUE(DbWrite(db, 1, "ONE", 3, 'b'));
    ASSERT_TRUE(DbWrite(db, 2, "TWO", 3, 'b'));
    const Bytes before = Read(kDb);
    // Both writes have reported success, yet the file still has the old bytes: DbWrite returning
    // true does not mean that the data is on the disk.
    EXPECT_EQ(std::string(before.end() - 3, before.end()), "two");  // held
    LogWrite("Wrote both");
    // Getting the line into the log's file sends the held rewrites out first, so a line in the log
    // does not run ahead of the writes it tells of.
    EXPECT_EQ(LogLines().back(), "Wrote both");  // the log reaches its file
    const Bytes now = Read(kDb);
    EXPECT_EQ(std::string(now.end() - 3, now.end()), "TWO");
    // 29 is the size of the last record, 26 + 3, so this looks at the data of the record before
    // it.
    EXPECT_EQ(std::string(now.end() - 29 - 3, now.end() - 29), "ONE");
    ASSERT_TRUE(DbWrite(db, 1, "ONE!", 4, 'b'));  // moves: appended, the old copy flagged
    ASSERT_TRUE(DbWrite(db, 2, "2", 1, 'b'));
    DbClose(db);
    db = Open();
    EXPECT_EQ(ReadText(db, 1), "ONE!");
    EXPECT_EQ(ReadText(db, 2), "2");
    DbClose(db);
}

TEST_F(DatabaseTest, RewriteWithTheSameLengthIsInPlace) {
    Image image = Image::Current()
                      .Add({.gid = 1, .data = ToBytes("one"), .type = 't', .spare = 0x77})
                      .Add({.gid = 2, .data = ToBytes("two")});
    Put(kDb, image);
    DbHandle db = Open();
    // The type is given as 0, which the writer turns into 'b'. A rewrite replaces the whole
    // header, not just the data, so the type 't' and the spare bytes of 0x77 do not survive it.
    ASSERT_TRUE(DbWrite(db, 1, "ONE", 3, 0));
    EXPECT_EQ(ReadText(db, 1), "ONE");
    DbClose(db);
    Bytes after = Read(kDb);
    ASSERT_EQ(after.size(), image.Size());
    const std::size_t at = image.OffsetOf(0);
    // In a current record header the type is at 12, the flags at 13, and the eight bytes from 14
    // to 21 come before the stored offset at 22.
    EXPECT_EQ(after[at + 12], 'b');
    EXPECT_EQ(after[at + 13], 0x20);
    for (std::size_t i = 14; i < 22; ++i) {
        EXPECT_EQ(after[at + i], 0) << i;  // the writer's header holds zeros there
    }
    EXPECT_EQ(std::string(after.begin() + at + 26, after.begin() + at + 29), "ONE");
    // The other record is untouched.
    EXPECT_TRUE(std::equal(after.begin() + image.OffsetOf(1), after.end(),
                           image.bytes().begin() + image.OffsetOf(1)));
}

TEST_F(DatabaseTest, RewriteWithAnotherLengthFlagsTheOldCopyAndAppends) {
    for (Image image : {Image::Current(), Image::Old()}) {
        SCOPED_TRACE(image.old() ? "old" : "current");
        image.Add({.gid = 1, .data = ToBytes("one"), .spare = 0x77})
            .Add({.gid = 2, .data = ToBytes("two")});
        Put(kDb, image);
        DbHandle db = Open();
        ASSERT_TRUE(DbWrite(db, 1, "longer", 6, 'b'));
        EXPECT_EQ(DbRecordCount(db), 2u);
        EXPECT_EQ(ReadText(db, 1), "longer");
        DbClose(db);
        Bytes after = Read(kDb);
        const std::size_t header = image.old() ? 22 : 26;
        ASSERT_EQ(after.size(), image.Size() + header + 6);
        // The flags are at 9 in an old record header and at 13 in a current one. Flagging changes
        // that single byte, unlike a rewrite in place, which writes the header anew.
        const std::size_t flagsAt = image.OffsetOf(0) + (image.old() ? 9 : 13);
        EXPECT_EQ(after[flagsAt], 0x20 | RF_DELETED);
        // The old copy keeps the bytes the setup does not interpret.
        EXPECT_EQ(after[flagsAt + 1], 0x77);
        // The appended record stores the offset at which it starts, which is where the file ended
        // before.
        EXPECT_EQ(dbtest::Le32(after, image.Size() + header - 4), image.Size());
        EXPECT_EQ(std::string(after.end() - 6, after.end()), "longer");

        db = Open();
        // Opened again, the file has three records, but the flagged one is passed over, so two
        // GIDs remain.
        EXPECT_EQ(DbRecordCount(db), 2u);
        EXPECT_EQ(ReadText(db, 1), "longer");
        EXPECT_EQ(ReadText(db, 2), "two");
        DbClose(db);
    }
}

TEST_F(DatabaseTest, ARecordThatMovesIsInTheFileAtEveryMomentOfItsWrite) {
    // The whole records of the file at a moment, and whether GID 1 is live among them with the
    // old or the new bytes; a later live copy wins, as when the file is opened.
    const std::string longer(40000, 'L');  // written in two pieces
    // Reads the file by itself instead of through DbOpen, so it can judge a state in the middle of
    // a write. The offsets are those of the current format: GID at 4, length at 8, flags at 13,
    // data at 26.
    auto holdsOneOrTheOther = [&](const Bytes& file) {
        std::optional<std::string> live;
        for (std::size_t at = 25; at + 26 <= file.size();) {
            const std::uint32_t length = dbtest::Le32(file, at + 8);
            if (at + 26 + length > file.size())
                break;  // cut short: the reader passes over it
            if (dbtest::Le32(file, at + 4) == 1 && (file[at + 13] & RF_DELETED) == 0)
                live = std::string(file.begin() + at + 26, file.begin() + at + 26 + length);
            at += 26 + length;
        }
        // If nothing is live the optional is empty and equals neither text, so a moment without
        // the record fails the check.
        return live == "one" || live == longer;
    };
    Put(kDb, Image::Current().Add({.gid = 1, .data = ToBytes("one")}));
    DbHandle db = Open();
    int changes = 0;
    // The callback runs before each change and so sees the state that the change before it left.
    // The old copy may be flagged only after the new one is whole; the other way round there would
    // be a moment with no live copy.
    win::testing::WatchFileChanges([&](const win::testing::FileChange& change) {
        if (change.host != machine_->Host(kDb).string())
            return;
        ++changes;
        EXPECT_TRUE(holdsOneOrTheOther(Read(kDb))) << "before change " << changes;
    });
    EXPECT_TRUE(DbWrite(db, 1, longer.data(), static_cast<win::DWORD>(longer.size()), 'b'));
    win::testing::WatchFileChanges(nullptr);
    DbClose(db);
    EXPECT_GE(changes, 3);  // the new copy's two pieces and the old copy's flag
    // The state after the last change has no callback behind it, so it is checked here.
    EXPECT_TRUE(holdsOneOrTheOther(Read(kDb)));
    db = Open();
    EXPECT_EQ(ReadText(db, 1), longer);
    DbClose(db);
}

TEST_F(DatabaseTest, WriterSetsTypeAndFlags) {
    struct Case {
        char given;
        char type;
        unsigned char flags;
    };
    // A type of 0 becomes 'b'. Type 'p' is written without the flag 0x20, the others here with it.
    const Case cases[] = {{0, 'b', 0x20}, {'b', 'b', 0x20}, {'p', 'p', 0x00}, {'t', 't', 0x20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.type));
        Put(kDb, Image::Current());
        DbHandle db = Open();
        ASSERT_TRUE(DbWrite(db, 0x01000001, "data", 4, c.given));
        DbClose(db);
        Bytes after = Read(kDb);
        ASSERT_EQ(after.size(), 25u + 26 + 4);
        EXPECT_EQ(std::string(after.begin() + 25, after.begin() + 29), "R2D2");
        // The record starts at 25, so its GID is at 29, its length at 33, type at 37, flags at 38
        // and its stored offset at 47.
        EXPECT_EQ(dbtest::Le32(after, 29), 0x01000001u);
        EXPECT_EQ(dbtest::Le32(after, 33), 4u);
        EXPECT_EQ(after[37], c.type);
        EXPECT_EQ(after[38], c.flags);
        EXPECT_EQ(dbtest::Le32(after, 47), 25u);
    }
}

TEST_F(DatabaseTest, EmptyTextWritesAHeaderAlone) {
    Put(kDb, Image::Current());
    DbHandle db = Open();
    // No terminating zero is stored for text, so an empty one has length 0 and the file grows by
    // the 26 bytes of the record header. It still exists as a record and reads as empty, not as
    // missing.
    ASSERT_TRUE(DbWriteText(db, 44, ""));
    EXPECT_EQ(ReadText(db, 44), "");
    DbClose(db);
    Bytes after = Read(kDb);
    ASSERT_EQ(after.size(), 25u + 26);
    EXPECT_EQ(dbtest::Le32(after, 33), 0u);
    EXPECT_EQ(after[37], 't');
}

TEST_F(DatabaseTest, ScrambledRecordReadsPlainAndIsWrittenBackPlain) {
    Bytes scrambled;
    for (char c : std::string("secret")) {
        // Scrambling is an exclusive or of each byte with 0x5A; doing it a second time gives the
        // plain byte back.
        scrambled.push_back(static_cast<unsigned char>(c) ^ 0x5A);
    }
    Image image = Image::Current().Add({.gid = 5, .data = scrambled, .flags = 0x20 | RF_SCRAMBLED});
    Put(kDb, image);
    DbHandle db = Open();
    EXPECT_EQ(ReadText(db, 5), "secret");
    ASSERT_TRUE(DbWrite(db, 5, "SECRET", 6, 'b'));
    DbClose(db);
    Bytes after = Read(kDb);
    // The new data has the same length and goes in place, and the scrambled flag has to go with
    // the old data. If it stayed, the next read would turn the plain bytes into nonsense.
    EXPECT_EQ(after[25 + 13], 0x20);
    EXPECT_EQ(std::string(after.begin() + 51, after.end()), "SECRET");
}

TEST_F(DatabaseTest, WriteOnNoHandleFails) {
    EXPECT_FALSE(DbWrite(nullptr, 1, "a", 1, 'b'));
    EXPECT_EQ(DbRead(nullptr, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(DbRecordCount(nullptr), 0u);
}

TEST_F(DatabaseTest, RecordsOver64KAreCarriedWhole) {
    Put(kDb, Image::Current().Add({.gid = 1, .data = ToBytes("small")}));
    Bytes big(70000);
    for (std::size_t i = 0; i < big.size(); ++i) {
        // The second term keeps the pattern from repeating every 256 bytes. Data taken from 65536
        // bytes too far would match i * 7 alone, but i / 300 differs there by 218 or 219.
        big[i] = static_cast<unsigned char>(i * 7 + i / 300);
    }
    DbHandle db = Open();
    ASSERT_TRUE(DbWrite(db, 2, big.data(), static_cast<win::DWORD>(big.size()), 'b'));
    DbClose(db);

    db = Open();
    auto walk = Walk(db);
    ASSERT_EQ(walk.size(), 2u);
    // The walk meets the newest GID first, so the big record comes before the small one. A size
    // kept in 16 bits would give 4464 instead of 70000.
    EXPECT_EQ(walk[0], std::make_pair(GID{2}, win::DWORD{70000}));
    win::DWORD size = 0;
    auto* data = static_cast<unsigned char*>(DbRead(db, 2, nullptr, &size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 70000u);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), data));
    MemFree(data);
    EXPECT_EQ(ReadText(db, 1), "small");
    DbClose(db);
    EXPECT_EQ(Read(kDb).size(), 25u + 26 + 5 + 26 + 70000);
}

TEST_F(DatabaseTest, OldFormatRefusesRecordsOver64KWithALogLine) {
    Image image = Image::Old().Add({.gid = 1, .data = ToBytes("keep")});
    Put(kDb, image);
    Bytes big(65536, 'x');
    DbHandle db = Open();
    // Refused before anything is flagged, so the shorter copy of GID 1 stays live. The limit is
    // the same for a GID that is not there yet, and 65535, the largest number 16 bits can hold,
    // still passes.
    EXPECT_FALSE(DbWrite(db, 1, big.data(), 65536, 'b'));
    EXPECT_FALSE(DbWrite(db, 2, big.data(), 65536, 'b'));
    EXPECT_TRUE(DbWrite(db, 3, big.data(), 65535, 'b'));
    EXPECT_EQ(ReadText(db, 1), "keep");
    DbClose(db);
    Bytes after = Read(kDb);
    EXPECT_EQ(after.size(), image.Size() + 22 + 65535);
    // Nothing before the one accepted record has changed, not even a flag.
    EXPECT_TRUE(std::equal(image.bytes().begin(), image.bytes().end(), after.begin()));
    auto lines = LogLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                // True for lines that begin with this text, whatever follows it.
                                return l.rfind("Record too long for an old database", 0) == 0;
                            }),
              2);
}

// Adds a second drive with 512 bytes to a cluster and 1024 bytes free, that is two clusters.
class FullDriveTest : public DatabaseTest {
  protected:
    void SetUp() override {
        // The base has to run first because machine_ is used right after. Reinstall() follows the
        // settings here, and again wherever a test changes the free space.
        DatabaseTest::SetUp();
        machine_->AddDrive('D', "fixed");
        machine_->Set("disk D", "BytesPerSector", "512");
        machine_->Set("disk D", "SectorsPerCluster", "1");
        machine_->Set("disk D", "FreeBytes", "1024");
        Reinstall();
    }
};

// Appends that go out together meet the drive's limit at the record where asking before each
// append meets it: the records before it are in the file, the prompt comes at it.
TEST_F(FullDriveTest, AppendsMeetAFullDriveAtTheRecordWhereAskingEachTimeDoes) {
    const char* db = "D:\\CLIENT\\IDB\\MAIN.IDX";
    struct Case {
        unsigned long freeBytes;
        win::DWORD size;
    };
    // Small, middling and larger records, so that the drive fills up after different numbers of
    // appends.
    const Case cases[] = {{150000, 1000}, {300000, 70}, {70000, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.freeBytes) + " free, records of " + std::to_string(c.size));
        machine_->Set("disk D", "FreeBytes", std::to_string(c.freeBytes));
        Reinstall();
        const Image image = Image::Current();
        Put(db, image);
        // Asking before every append, as DriveHasRoom does: how many fit.
        unsigned long long free = c.freeBytes;  // the file was put there from outside
        int fitting = 0;
        // The same question as before a single append: there must be more clusters left than the
        // record needs, and exactly as many is not enough. The count is rounded down and limited
        // to 65535. With 150000 bytes free it starts at 292; a record of 1000 bytes takes 1026
        // off, which leaves 290.
        while (std::min<unsigned long long>(free / 512, 65535) >
               ClustersNeeded(c.size + 26, 512, 1)) {
            free -= c.size + 26;
            ++fitting;
        }
        // Guards the test itself: with just a few appends there would be little to hold back and
        // join.
        ASSERT_GT(fitting, 20);
        DbHandle handle = Open(db);
        frontend_->boxes.clear();
        // Cancel at the first prompt ends the write with false, which is what stops the loop
        // below. It also sets UserStop, which therefore has to be cleared for each case.
        frontend_->answers = {win::IDCANCEL};
        UserStop = 0;
        const Bytes data(c.size, 'd');
        int written = 0;
        while (DbWrite(handle, static_cast<GID>(100 + written), data.data(), c.size, 'b')) {
            ++written;
            // Stops the loop if the limit is never noticed.
            ASSERT_LT(written, 100000);
        }
        EXPECT_EQ(written, fitting);
        EXPECT_EQ(UserStop, 1);
        EXPECT_EQ(frontend_->boxes.size(), 1u);
        DbClose(handle);
        // The appends that reported success before the prompt are in the file in full, and the one
        // that met the limit has left no part of itself.
        EXPECT_EQ(Read(db).size(),
                  image.bytes().size() + static_cast<std::size_t>(fitting) * (c.size + 26));
        handle = Open(db);
        EXPECT_EQ(DbRecordCount(handle), static_cast<win::DWORD>(fitting));
        DbClose(handle);
    }
}

TEST_F(FullDriveTest, AppendPromptNamesTheDriveAndCancelLeavesTheFileUnchanged) {
    const char* db = "D:\\CLIENT\\IDB\\MAIN.IDX";
    Image image = Image::Current().Add({.gid = 1, .data = ToBytes("one")});
    Put(db, image);
    DbHandle handle = Open(db);
    // Retry asks again and finds the drive as full as before, Cancel then gives up. So the first
    // write shows two boxes; the second write adds one, which makes the three counted below.
    frontend_->answers = {win::IDRETRY, win::IDCANCEL};
    Bytes big(4000, 'z');
    EXPECT_FALSE(DbWrite(handle, 2, big.data(), 4000, 'b'));
    EXPECT_EQ(UserStop, 1);
    // Another length for an existing record: nothing is flagged before there is room.
    UserStop = 0;
    // GID 1 would have to move, and that needs the same room as a new record. If the old copy were
    // flagged before asking, a cancelled write would lose the record.
    EXPECT_FALSE(DbWrite(handle, 1, big.data(), 4000, 'b'));
    EXPECT_EQ(UserStop, 1);
    EXPECT_EQ(ReadText(handle, 1), "one");
    DbClose(handle);
    EXPECT_EQ(Read(db), image.bytes());
    ASSERT_EQ(frontend_->boxes.size(), 3u);
    EXPECT_EQ(frontend_->boxes[0].text,
              "There is not enough disk space to continue!\n\nPlease delete one or more files from "
              "drive D: and then select Retry to continue.");
    EXPECT_EQ(frontend_->boxes[1].text, frontend_->boxes[0].text);
}

TEST_F(FullDriveTest, InPlaceRewriteNeedsNoRoom) {
    const char* db = "D:\\CLIENT\\IDB\\MAIN.IDX";
    Put(db, Image::Current().Add({.gid = 1, .data = ToBytes("one")}));
    DbHandle handle = Open(db);
    // The length is the same, so the new bytes go over the old ones and the file does not grow.
    // The drive is not asked for room and no box appears.
    EXPECT_TRUE(DbWrite(handle, 1, "ONE", 3, 'b'));
    DbClose(handle);
    EXPECT_TRUE(frontend_->boxes.empty());
    EXPECT_EQ(UserStop, 0);
}

TEST_F(DatabaseTest, ViewReadsAMemberInPlace) {
    Image member = Image::Current()
                       .Add({.gid = 1, .data = ToBytes("alpha")})
                       .Add({.gid = 2, .data = ToBytes("gone"), .flags = RF_DELETED})
                       .Add({.gid = 3, .data = ToBytes("gamma")});
    // The bytes in front of the member make every offset in the view differ from the offset in the
    // package; reading without adding the 100 would hit 0xEE.
    Bytes package(100, 0xEE);
    package.insert(package.end(), member.bytes().begin(), member.bytes().end());
    // What follows the member looks like a record but is not the member's.
    Image after = Image::Current().Add({.gid = 4, .data = ToBytes("other")});
    package.insert(package.end(), after.bytes().begin() + 25, after.bytes().end());
    Put("C:\\PKG\\SETUP.PKG", package);

    win::HFILE file = win::_lopen("C:\\PKG\\SETUP.PKG", win::OF_READ);
    ASSERT_NE(file, win::HFILE_ERROR);
    DbHandle view = nullptr;
    // The view reads through the handle it is given and is limited to the member's start and size.
    // The deleted record is passed over, as in a file opened on its own.
    ASSERT_EQ(DbOpenView("IDB\\A.DB", &view, 100, static_cast<win::DWORD>(member.Size()), file), 0);
    EXPECT_EQ(DbRecordCount(view), 2u);
    EXPECT_EQ(ReadText(view, 1), "alpha");
    EXPECT_EQ(ReadText(view, 3), "gamma");
    EXPECT_EQ(ReadText(view, 4), std::nullopt);
    // A member whose last record runs past the member's end: indexed, but not readable from
    // the bytes that follow the member.
    DbHandle cut = nullptr;
    // Two bytes of "gamma" now lie outside the view. DbOpen leaves such a torn record out of its
    // count, a view counts it, so the read has to check the end for itself.
    ASSERT_EQ(DbOpenView("IDB\\A.DB", &cut, 100, static_cast<win::DWORD>(member.Size() - 2), file),
              0);
    EXPECT_EQ(DbRecordCount(cut), 2u);
    EXPECT_EQ(ReadText(cut, 1), "alpha");
    EXPECT_EQ(ReadText(cut, 3), std::nullopt);
    // Views are given back with DbReleaseView, not DbClose, and the second view on the same handle
    // goes on working after this one is released.
    DbReleaseView(cut);
    EXPECT_FALSE(DbWrite(view, 1, "x", 1, 'b'));
    DbReleaseView(view);
    // The package's own handle is untouched by the view.
    char first = 0;
    // Shows that releasing the views did not close the file: the handle can still be moved and
    // read, and closing it remains the caller's task.
    EXPECT_EQ(win::_llseek(file, 0, win::SEEK_BEGIN), 0);
    EXPECT_EQ(win::_lread(file, &first, 1), 1u);
    EXPECT_EQ(static_cast<unsigned char>(first), 0xEE);

    view = reinterpret_cast<DbHandle>(1);
    // The start lies far beyond the end of the package, so there is no header to read. The result
    // is 1 and the handle is set to null.
    EXPECT_EQ(DbOpenView("IDB\\A.DB", &view, 100000, 50, file), 1);
    EXPECT_EQ(view, nullptr);
    win::_lclose(file);
}

class DbFindTest : public DatabaseTest {};

TEST_F(DbFindTest, FindsTheFirstFileInDirectoryOrderWithTheId) {
    // A directory among the files, which the search must pass over.
    machine_->MakeDir("C:\\CLIENT\\IDB\\AAA.DIR");
    Put("C:\\CLIENT\\IDB\\B.IDX", Image::Current(0x01000402));
    Bytes noZero = Image::Current().bytes();
    // Byte 8 is the zero that ends "NUVDB-25"; with a blank there the file is no database. It
    // comes before D.IDX, so accepting it would give the wrong path.
    noZero[8] = ' ';
    Put("C:\\CLIENT\\IDB\\C.IDX", noZero);
    Bytes lower = Image::Current().bytes();
    std::memcpy(lower.data(), "nuvdb-25", 8);
    Put("C:\\CLIENT\\IDB\\D.IDX", lower);
    Put("C:\\CLIENT\\IDB\\E.IDX", Image::Old());
    char path[260] = "";
    // On success the result is the caller's own buffer, filled with the full path. The signature
    // in lower case counts as well, so D.IDX is found, ahead of E.IDX.
    ASSERT_EQ(DbFind(path, "C:\\CLIENT\\IDB", DB_ID_MAIN), path);
    EXPECT_STREQ(path, "C:\\CLIENT\\IDB\\D.IDX");
    ASSERT_EQ(DbFind(path, "C:\\CLIENT\\IDB", 0x01000402), path);
    EXPECT_STREQ(path, "C:\\CLIENT\\IDB\\B.IDX");
    EXPECT_EQ(DbFind(path, "C:\\CLIENT\\IDB", 0x7), nullptr);
    EXPECT_EQ(DbFind(path, "C:\\NOWHERE", DB_ID_MAIN), nullptr);

    std::filesystem::remove(machine_->Host("C:\\CLIENT\\IDB\\D.IDX"));
    ASSERT_EQ(DbFind(path, "C:\\CLIENT\\IDB", DB_ID_MAIN), path);
    // With D.IDX gone the search goes on to the file in the old format, which is found under
    // DB_ID_MAIN.
    EXPECT_STREQ(path, "C:\\CLIENT\\IDB\\E.IDX");
}

TEST_F(DbFindTest, HandsBackTheFoundFilesStamp) {
    Put("C:\\CLIENT\\IDB\\A.IDX", Image::Current(0x01000402));
    Put("C:\\CLIENT\\IDB\\B.IDX", Image::Current());
    // DOS stamps two seconds apart at least: 1995-06-01 10:20:30 and 1996-02-03 04:05:06.
    const FileStamp first = (((15u << 9) | (6u << 5) | 1u) << 16) | (10u << 11) | (20u << 5) | 15u;
    // The date is in the high 16 bits, with the year counted from 1980, and the time in the low
    // ones, with seconds halved: 1996 becomes 16 and 06 seconds become 3.
    const FileStamp second = (((16u << 9) | (2u << 5) | 3u) << 16) | (4u << 11) | (5u << 5) | 3u;
    ASSERT_TRUE(SetFileStamp("C:\\CLIENT\\IDB\\A.IDX", first));
    ASSERT_TRUE(SetFileStamp("C:\\CLIENT\\IDB\\B.IDX", second));
    const struct {
        win::DWORD id;
        const char* path;
        FileStamp stamp;
    } cases[] = {
        {DB_ID_MAIN, "C:\\CLIENT\\IDB\\B.IDX", second},
        {0x01000402, "C:\\CLIENT\\IDB\\A.IDX", first},
    };
    for (const auto& item : cases) {
        char path[260] = "";
        FileStamp stamp = 0;
        ASSERT_EQ(DbFind(path, "C:\\CLIENT\\IDB", item.id, &stamp), path) << item.path;
        EXPECT_STREQ(path, item.path);
        EXPECT_EQ(stamp, item.stamp) << item.path;
        // The stamp from the search has to be the one GetFileStamp gives for the same path, so a
        // caller need not ask again.
        EXPECT_EQ(stamp, GetFileStamp(path)) << item.path;
    }
    // A search that finds nothing leaves the caller's stamp as it was, so the null result has to
    // be checked before the stamp is used.
    FileStamp untouched = 7;
    char path[260] = "";
    EXPECT_EQ(DbFind(path, "C:\\CLIENT\\IDB", 0x7, &untouched), nullptr);
    EXPECT_EQ(untouched, 7u) << "no file found, no stamp";
}

}  // namespace
