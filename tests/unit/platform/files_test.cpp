/*
 * Exercises the Win16 and DOS file calls against real host folders: handles, attributes, time
 * stamps, renaming, folders and the border between the machine and the host. Tests usually prepare
 * a file with WriteHost or _lcreat, act on it through a DOS path, and then read the host file
 * back, so that both the returned value and the effect on disk are checked. Handles are closed
 * before the content is compared. The last two tests pass host paths to the calls and check that
 * files beside the drive folders stay as they were.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "platform/dos.h"
#include "platform/kernel.h"

namespace platform_test {
namespace {

class FilesTest : public MachineTest {};

// _lread and _lwrite return an unsigned count, so their failure value is HFILE_ERROR converted to
// UINT; comparing with the signed constant directly would mix signedness.
constexpr auto kReadError = static_cast<win::UINT>(win::HFILE_ERROR);

TEST_F(FilesTest, CreateWriteSeekRead) {
    const win::HFILE file = win::_lcreat("C:\\DATA.BIN", 0);
    ASSERT_NE(file, win::HFILE_ERROR);
    EXPECT_EQ(win::_lwrite(file, "hello world", 11), 11u);
    EXPECT_EQ(win::_llseek(file, 6, win::SEEK_BEGIN), 6);
    char buffer[16] = {};
    // Sixteen bytes are asked for, but only 11 - 6 = 5 remain after the seek. The buffer was
    // zeroed, so the text is terminated for the string comparison.
    EXPECT_EQ(win::_lread(file, buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "world");
    // At the end of the file a read gives 0, which callers must tell apart from kReadError.
    EXPECT_EQ(win::_lread(file, buffer, sizeof buffer), 0u);
    EXPECT_EQ(win::_llseek(file, 0, win::SEEK_END_), 11);
    EXPECT_EQ(win::_llseek(file, -5, win::SEEK_CURRENT), 6);
    EXPECT_EQ(win::_lclose(file), 0);
    // Closing gives the handle up, so a second close of the same value is an error.
    EXPECT_EQ(win::_lclose(file), win::HFILE_ERROR);
    EXPECT_EQ(ReadHost(C() / "DATA.BIN"), "hello world");
}

TEST_F(FilesTest, Win16ErrorResults) {
    EXPECT_EQ(win::_lopen("C:\\MISSING.TXT", win::OF_READ), win::HFILE_ERROR);
    EXPECT_EQ(win::_lopen("C:\\WINDOWS", win::OF_READ), win::HFILE_ERROR);  // a folder
    // _lcreat makes the file but not the folders leading to it.
    EXPECT_EQ(win::_lcreat("C:\\NO\\SUCH\\FOLDER.TXT", 0), win::HFILE_ERROR);
    EXPECT_EQ(win::_lcreat("C:\\WINDOWS", 0), win::HFILE_ERROR);
    char buffer[4];
    // 12345 stands for a handle that was not opened; the calls must report it in their own result
    // types, unsigned for reads and writes and -1 for a seek.
    EXPECT_EQ(win::_lread(12345, buffer, 4), kReadError);
    EXPECT_EQ(win::_lwrite(12345, buffer, 4), kReadError);
    EXPECT_EQ(win::_llseek(12345, 0, win::SEEK_BEGIN), -1);
    WriteHost(C() / "r.txt", "abc");
    const win::HFILE reader = win::_lopen("C:\\R.TXT", win::OF_READ);
    ASSERT_NE(reader, win::HFILE_ERROR);
    EXPECT_EQ(win::_lwrite(reader, "x", 1), kReadError);  // opened for reading only
    win::_lclose(reader);
}

TEST_F(FilesTest, ZeroByteWriteSetsTheEnd) {
    WriteHost(C() / "t.txt", "0123456789");
    const win::HFILE file = win::_lopen("C:\\T.TXT", win::OF_READWRITE);
    ASSERT_NE(file, win::HFILE_ERROR);
    win::_llseek(file, 4, win::SEEK_BEGIN);
    // A write of zero bytes is not a no-op: it makes the current position the file's new end, so
    // the seek to 4 leaves "0123".
    EXPECT_EQ(win::_lwrite(file, "", 0), 0u);
    win::_lclose(file);
    EXPECT_EQ(ReadHost(C() / "t.txt"), "0123");
}

// The tests run as root, so the host alone would allow all of this.
TEST_F(FilesTest, ReadOnlyFileIsRefusedForWritingEvenAsRoot) {
    WriteHost(C() / "locked.txt", "keep");
    SetReadOnly(C() / "locked.txt", true);
    EXPECT_EQ(win::_lopen("C:\\LOCKED.TXT", win::OF_WRITE), win::HFILE_ERROR);
    EXPECT_EQ(win::_lopen("C:\\LOCKED.TXT", win::OF_READWRITE), win::HFILE_ERROR);
    EXPECT_EQ(win::_lcreat("C:\\LOCKED.TXT", 0), win::HFILE_ERROR);
    EXPECT_EQ(win::_unlink("C:\\LOCKED.TXT"), -1);
    // Mode 2 asks whether the file may be written and mode 0 only whether it exists, so a
    // read-only file fails the first and passes the second.
    EXPECT_EQ(win::_access("C:\\LOCKED.TXT", 2), -1);
    EXPECT_EQ(win::_access("C:\\LOCKED.TXT", 0), 0);
    // Profile writes reach the file by another route than the handle calls and have to respect the
    // attribute as well.
    EXPECT_EQ(win::WritePrivateProfileString("S", "K", "V", "C:\\LOCKED.TXT"), win::FALSE);
    const win::HFILE reader = win::_lopen("C:\\LOCKED.TXT", win::OF_READ);
    EXPECT_NE(reader, win::HFILE_ERROR);
    win::_lclose(reader);
    EXPECT_EQ(ReadHost(C() / "locked.txt"), "keep");
    unsigned attrib = 0;
    ASSERT_EQ(win::_dos_getfileattr("C:\\LOCKED.TXT", &attrib), 0u);
    EXPECT_EQ(attrib & win::A_RDONLY, win::A_RDONLY);
    // Setting A_NORMAL clears the read-only state, which is why the write check that failed above
    // now passes.
    ASSERT_EQ(win::_dos_setfileattr("C:\\LOCKED.TXT", win::A_NORMAL), 0u);
    EXPECT_EQ(win::_access("C:\\LOCKED.TXT", 2), 0);
}

TEST_F(FilesTest, CreatingWithTheReadOnlyAttribute) {
    const win::HFILE file = win::_lcreat("C:\\RO.TXT", win::A_RDONLY);
    ASSERT_NE(file, win::HFILE_ERROR);
    EXPECT_EQ(win::_lwrite(file, "abc", 3), 3u);  // the creating handle may still write
    win::_lclose(file);
    // The attribute takes effect for later opens; the handle returned by _lcreat was already open
    // for writing and is not affected.
    EXPECT_EQ(win::_access("C:\\RO.TXT", 2), -1);
    EXPECT_EQ(win::_lopen("C:\\RO.TXT", win::OF_WRITE), win::HFILE_ERROR);
    EXPECT_EQ(ReadHost(C() / "RO.TXT"), "abc");
}

TEST_F(FilesTest, ReadOnlyFoldersAndDriveRoots) {
    fs::create_directories(C() / "Shut");
    WriteHost(C() / "Shut" / "in.txt", "x");
    SetReadOnly(C() / "Shut", true);
    EXPECT_EQ(win::_access("C:\\SHUT", 2), -1);
    // A read-only folder refuses changes to its entries: nothing can be created in it, and IN.TXT
    // cannot be deleted although that file itself is not read-only.
    EXPECT_EQ(win::_lcreat("C:\\SHUT\\NEW.TXT", 0), win::HFILE_ERROR);
    EXPECT_EQ(win::_mkdir("C:\\SHUT\\SUB"), -1);
    EXPECT_EQ(win::_unlink("C:\\SHUT\\IN.TXT"), -1);
    SetReadOnly(D(), true);
    EXPECT_EQ(win::_access("D:\\", 2), -1);
    // Shutting D: must not carry over to the root of C:.
    EXPECT_EQ(win::_access("C:\\", 2), 0);
}

TEST_F(FilesTest, FileStampRoundTripInLocalTime) {
    WriteHost(C() / "stamp.txt", "x");
    // 1996-07-14 13:45:30 local time
    const unsigned date = ((1996 - 1980) << 9) | (7 << 5) | 14;
    // DOS packs the date as years since 1980, month and day, and the time as hours, minutes and
    // two-second units. Here the date is 16 * 512 + 7 * 32 + 14 = 8430 and the time is 13 * 2048 +
    // 45 * 32 + 15 = 28079.
    const unsigned time = (13 << 11) | (45 << 5) | (30 / 2);
    win::HFILE file = win::_lopen("C:\\STAMP.TXT", win::OF_READWRITE);
    ASSERT_NE(file, win::HFILE_ERROR);
    ASSERT_EQ(win::_dos_setftime(file, date, time), 0u);
    win::_lclose(file);

    std::tm local{};
    // The tm fields count differently from the DOS ones: years from 1900 and months from 0, so 96
    // and 6 mean July 1996.
    local.tm_year = 96;
    local.tm_mon = 6;
    local.tm_mday = 14;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 30;
    // -1 lets mktime decide whether daylight saving applies on that date, so the expected value
    // holds in the time zone of whichever host runs the test.
    local.tm_isdst = -1;
    // The stamp is checked after _lclose, so closing a handle opened for writing must not replace
    // it with the current time.
    EXPECT_EQ(fs::last_write_time(C() / "stamp.txt"),
              fs::file_time_type::clock::from_sys(
                  std::chrono::system_clock::from_time_t(std::mktime(&local))));

    file = win::_lopen("C:\\STAMP.TXT", win::OF_READ);
    unsigned gotDate = 0;
    unsigned gotTime = 0;
    ASSERT_EQ(win::_dos_getftime(file, &gotDate, &gotTime), 0u);
    win::_lclose(file);
    EXPECT_EQ(gotDate, date);
    EXPECT_EQ(gotTime, time);
}

TEST_F(FilesTest, OddSecondsComeBackInTwoSecondSteps) {
    WriteHost(C() / "odd.txt", "x");
    std::tm local{};
    local.tm_year = 110;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 3;
    local.tm_min = 4;
    local.tm_sec = 59;
    local.tm_isdst = -1;
    fs::last_write_time(C() / "odd.txt",
                        fs::file_time_type::clock::from_sys(
                            std::chrono::system_clock::from_time_t(std::mktime(&local))));
    const win::HFILE file = win::_lopen("C:\\ODD.TXT", win::OF_READ);
    unsigned date = 0;
    unsigned time = 0;
    ASSERT_EQ(win::_dos_getftime(file, &date, &time), 0u);
    win::_lclose(file);
    EXPECT_EQ(date, ((2010u - 1980u) << 9) | (1u << 5) | 2u);
    // 59 seconds are stored as 59 / 2 = 29 units, which a program reads back as 58 seconds.
    EXPECT_EQ(time, (3u << 11) | (4u << 5) | 29u);
}

TEST_F(FilesTest, DuplicateHandleHasItsOwnPosition) {
    WriteHost(C() / "dup.txt", "abcdef");
    const win::HFILE file = win::_lopen("C:\\DUP.TXT", win::OF_READ);
    ASSERT_NE(file, win::HFILE_ERROR);
    char c = 0;
    ASSERT_EQ(win::_lread(file, &c, 1), 1u);
    // Unlike a POSIX dup, which shares one offset between both descriptors, the copy takes over
    // the current position, 1 here, and then moves independently.
    const win::HFILE copy = win::_dup(file);
    ASSERT_NE(copy, win::HFILE_ERROR);
    ASSERT_NE(copy, file);
    ASSERT_EQ(win::_lread(copy, &c, 1), 1u);
    EXPECT_EQ(c, 'b');  // starts where the original was
    ASSERT_EQ(win::_lread(copy, &c, 1), 1u);
    // The copy has read 'b' and 'c' and stands at 3; the original still stands at 1 and so reads
    // 'b'.
    ASSERT_EQ(win::_lread(file, &c, 1), 1u);
    EXPECT_EQ(c, 'b');  // the original did not move with the copy
    win::_lclose(copy);
    win::_lclose(file);
}

TEST_F(FilesTest, SeeksKeepTheHandlesPositionAndWritesFollowIt) {
    WriteHost(C() / "pos.bin", "0123456789");
    const win::HFILE file = win::_lopen("C:\\POS.BIN", win::OF_READWRITE);
    ASSERT_NE(file, win::HFILE_ERROR);
    EXPECT_EQ(win::_llseek(file, 3, win::SEEK_BEGIN), 3);
    // 3 - 4 would be -1, before the start. The seek fails and must leave the position at 3, since
    // the write that follows depends on it.
    EXPECT_EQ(win::_llseek(file, -4, win::SEEK_CURRENT), -1);  // before the start
    EXPECT_EQ(win::_llseek(file, 0, win::SEEK_CURRENT), 3);    // and it stayed put
    EXPECT_EQ(win::_lwrite(file, "ab", 2), 2u);
    char c = 0;
    ASSERT_EQ(win::_lread(file, &c, 1), 1u);
    EXPECT_EQ(c, '5');  // the write moved the position on
    // Seeking beyond the end is allowed: 10 + 2 = 12, and the file does not grow until something
    // is written there.
    EXPECT_EQ(win::_llseek(file, 2, win::SEEK_END_), 12);
    EXPECT_EQ(win::_lwrite(file, "z", 1), 1u);  // past the end: the gap reads as zeros
    win::_lclose(file);
    // The length 13 is given explicitly because the expected text contains zero bytes, at which a
    // plain C string would end.
    EXPECT_EQ(ReadHost(C() / "pos.bin"), std::string("012ab56789\0\0z", 13));
}

TEST_F(FilesTest, TwoHandlesOnOneFileSeeEachOthersChanges) {
    WriteHost(C() / "two.bin", "abc");
    const win::HFILE first = win::_lopen("C:\\TWO.BIN", win::OF_READWRITE);
    const win::HFILE second = win::_lopen("C:\\TWO.BIN", win::OF_READWRITE);
    ASSERT_NE(first, win::HFILE_ERROR);
    ASSERT_NE(second, win::HFILE_ERROR);
    EXPECT_EQ(win::_llseek(first, 0, win::SEEK_END_), 3);
    EXPECT_EQ(win::_lwrite(first, "defg", 4), 4u);
    // The end is taken from the file as it is now, 3 + 4 = 7, and not from a size remembered when
    // the second handle was opened.
    EXPECT_EQ(win::_llseek(second, 0, win::SEEK_END_), 7);  // grown through the other handle
    EXPECT_EQ(win::_llseek(second, 2, win::SEEK_BEGIN), 2);
    EXPECT_EQ(win::_lwrite(second, "", 0), 0u);  // cut short through the second
    // The zero-byte write at position 2 shortened the file for both handles, so the first one
    // finds its end at 2 although it had written up to 7.
    EXPECT_EQ(win::_llseek(first, 0, win::SEEK_END_), 2);
    WriteHost(C() / "two.bin", "outside!");  // and changed behind both of them
    EXPECT_EQ(win::_llseek(first, 0, win::SEEK_END_), 8);
    win::_lclose(first);
    win::_lclose(second);
}

TEST_F(FilesTest, RenameStaysOnOneDriveAndNeverReplaces) {
    WriteHost(C() / "a.txt", "a");
    WriteHost(C() / "b.txt", "b");
    fs::create_directories(C() / "Sub");
    // A.TXT does not exist on D:, so it is the change of drive that is refused here, not an
    // existing target.
    EXPECT_EQ(win::_rename("C:\\A.TXT", "D:\\A.TXT"), -1);
    EXPECT_EQ(win::_rename("C:\\A.TXT", "C:\\B.TXT"), -1);
    EXPECT_EQ(ReadHost(C() / "b.txt"), "b");
    EXPECT_EQ(win::_rename("C:\\MISSING.TXT", "C:\\C.TXT"), -1);
    // The existing folder is matched without regard to case, while the new file name is stored
    // with the case given.
    EXPECT_EQ(win::_rename("C:\\A.TXT", "C:\\SUB\\Moved.Txt"), 0);
    EXPECT_EQ(ReadHost(C() / "Sub" / "Moved.Txt"), "a");
    EXPECT_FALSE(fs::exists(C() / "a.txt"));
}

// The one step that puts a new file in an old one's place without a moment between.
TEST_F(FilesTest, RenameReplaceTakesTheNameInOneStep) {
    WriteHost(C() / "new.txt", "new");
    WriteHost(C() / "OLD.TXT", "old");
    EXPECT_EQ(win::_rename_replace("C:\\NEW.TXT", "C:\\old.txt"), 0);
    EXPECT_EQ(ReadHost(C() / "OLD.TXT"), "new");  // the existing host name is kept
    EXPECT_FALSE(fs::exists(C() / "new.txt"));
    // Exactly one match shows that the old source name is gone and that no second file, differing
    // only in case, was left beside OLD.TXT.
    win::find_t found{};
    ASSERT_EQ(win::_dos_findfirst("C:\\*.TXT", 0, &found), 0u);
    EXPECT_STREQ(found.name, "OLD.TXT");
    EXPECT_NE(win::_dos_findnext(&found), 0u);
    // Without a file of the new name it is a plain rename.
    EXPECT_EQ(win::_rename_replace("C:\\OLD.TXT", "C:\\FRESH.TXT"), 0);
    EXPECT_EQ(ReadHost(C() / "FRESH.TXT"), "new");

    WriteHost(C() / "a.txt", "a");
    WriteHost(C() / "locked.txt", "locked");
    fs::permissions(C() / "locked.txt", fs::perms::owner_write, fs::perm_options::remove);
    fs::create_directories(C() / "FOLDER");
    // The last two rows have a bad source: a folder, then a missing file. A.TXT is the target of
    // the final row, so a refused call must also leave an existing target alone, which is checked
    // after the loop.
    const struct {
        const char* from;
        const char* to;
    } refused[] = {
        {"C:\\A.TXT", "D:\\A.TXT"},       // another drive
        {"C:\\A.TXT", "C:\\LOCKED.TXT"},  // read-only: it would be deleted
        {"C:\\A.TXT", "C:\\FOLDER"},      // a folder is no file
        {"C:\\FOLDER", "C:\\X.TXT"},     {"C:\\MISSING.TXT", "C:\\A.TXT"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(win::_rename_replace(r.from, r.to), -1) << r.from << " -> " << r.to;
    }
    EXPECT_EQ(ReadHost(C() / "a.txt"), "a");
    EXPECT_EQ(ReadHost(C() / "locked.txt"), "locked");
}

TEST_F(FilesTest, RenameReplaceGivesBackTheReplacedFilesSpace) {
    Install("[disk C]\nBytesPerSector = 512\nSectorsPerCluster = 1\nFreeBytes = 8192\n");
    // The lambda returns nothing, which lets it use ASSERT_NE; a failure there leaves only the
    // lambda and not the whole test.
    auto make = [](const char* path, std::size_t size) {
        const win::HFILE file = win::_lcreat(path, 0);
        ASSERT_NE(file, win::HFILE_ERROR);
        EXPECT_EQ(win::_lwrite(file, std::string(size, 'x').data(), static_cast<win::UINT>(size)),
                  size);
        win::_lclose(file);
    };
    make("C:\\BIG.DAT", 4096);
    make("C:\\SMALL.DAT", 1024);
    auto freeClusters = [] {
        win::diskfree_t info{};
        EXPECT_EQ(win::_dos_getdiskfree(3, &info), 0u);
        return info.avail_clusters;
    };
    // 8192 - 4096 - 1024 = 3072 bytes, or 6 clusters of 512.
    EXPECT_EQ(freeClusters(), 6u);
    EXPECT_EQ(win::_rename_replace("C:\\SMALL.DAT", "C:\\BIG.DAT"), 0);
    // Replacing BIG.DAT returns its 4096 bytes, while SMALL.DAT's 1024 stay in use under the new
    // name: 3072 + 4096 = 7168 bytes, or 14 clusters.
    EXPECT_EQ(freeClusters(), 14u);
}

TEST_F(FilesTest, DirectoriesAndDeletion) {
    EXPECT_EQ(win::_mkdir("C:\\NEWDIR"), 0);
    // Names are compared without regard to case, so this is the folder just made, even on a host
    // that tells the two spellings apart.
    EXPECT_EQ(win::_mkdir("C:\\newdir"), -1);  // exists
    EXPECT_EQ(win::_mkdir("C:\\"), -1);
    EXPECT_EQ(win::_mkdir("C:\\NO\\PARENT"), -1);
    unsigned attrib = 0;
    ASSERT_EQ(win::_dos_getfileattr("C:\\NEWDIR", &attrib), 0u);
    EXPECT_EQ(attrib & win::A_SUBDIR, win::A_SUBDIR);
    EXPECT_NE(win::_dos_getfileattr("C:\\NEWDIR\\NONE", &attrib), 0u);
    EXPECT_EQ(win::_unlink("C:\\NEWDIR"), -1);  // a folder is not a file
    EXPECT_EQ(win::_rmdir("C:\\NEWDIR"), 0);
    EXPECT_FALSE(fs::exists(C() / "NEWDIR"));
    WriteHost(C() / "gone.txt", "x");
    EXPECT_EQ(win::_unlink("C:\\GONE.TXT"), 0);
    EXPECT_EQ(win::_unlink("C:\\GONE.TXT"), -1);
}

// A host file the program was handed opens by its host path, and only for reading; any other
// "/..." path is a DOS path on C:, so it never reaches the host outside the machine.
TEST_F(FilesTest, AHostPathOpensOnlyWhenGrantedAndOnlyForReading) {
    // The file lies in the fixture's root folder, beside the drive folders and not inside one, so
    // no drive path leads to it.
    const fs::path hostFile = Root() / "outside.bin";
    WriteHost(hostFile, "xyz");
    WriteHost(Root() / "other.bin", "abc");
    // Before the grant the same path is read as a DOS path on C:, where no such file exists.
    EXPECT_EQ(win::_lopen(hostFile.c_str(), win::OF_READ), win::HFILE_ERROR);

    win::GrantHostFile(hostFile.c_str());
    const win::HFILE file = win::_lopen(hostFile.c_str(), win::OF_READ);
    ASSERT_NE(file, win::HFILE_ERROR);
    char buffer[4] = {};
    EXPECT_EQ(win::_lread(file, buffer, 3), 3u);
    EXPECT_EQ(win::_lwrite(file, "!", 1), static_cast<win::UINT>(win::HFILE_ERROR));
    win::_lclose(file);
    EXPECT_STREQ(buffer, "xyz");

    EXPECT_EQ(win::_lopen(hostFile.c_str(), win::OF_WRITE), win::HFILE_ERROR);
    EXPECT_EQ(win::_lopen(hostFile.c_str(), win::OF_READWRITE), win::HFILE_ERROR);
    // Whether this succeeds is left open, because the path may name a place on C:. A handle is
    // closed if one comes back; what counts is that the host file still holds "xyz" below.
    const win::HFILE created = win::_lcreat(hostFile.c_str(), 0);
    if (created != win::HFILE_ERROR) {
        win::_lclose(created);
    }
    EXPECT_EQ(win::_unlink(hostFile.c_str()), -1);
    EXPECT_EQ(ReadHost(hostFile), "xyz");
    // A grant covers the one file named, not its neighbours in the same folder.
    EXPECT_EQ(win::_lopen((Root() / "other.bin").c_str(), win::OF_READ), win::HFILE_ERROR);
}

// Every call that takes a path reads "/..." as a DOS path: on the host outside the machine
// nothing is created, changed, removed or read.
TEST_F(FilesTest, NoCallReachesAHostPathOutsideTheMachine) {
    // Two entries are set up, a file with known content and an empty folder, and the loop below
    // compares the folder with exactly this state after each call.
    const fs::path outside = Root() / "outside";
    WriteHost(outside / "victim.txt", "keep");
    fs::create_directories(outside / "folder");
    const std::string dir = outside.string();
    const std::string victim = (outside / "victim.txt").string();
    const struct {
        const char* what;
        std::function<bool()> call;  // true when the call reports success
    } calls[] = {
        {"_lcreat",
         [&] {
             // The handle is closed within the call, so a wrongly successful creation does not
             // stay open while the folder is inspected.
             const win::HFILE f = win::_lcreat((dir + "/new.txt").c_str(), 0);
             return f != win::HFILE_ERROR && win::_lclose(f) == 0;
         }},
        {"_lcreat over", [&] { return win::_lcreat(victim.c_str(), 0) != win::HFILE_ERROR; }},
        {"_lopen", [&] { return win::_lopen(victim.c_str(), win::OF_READ) != win::HFILE_ERROR; }},
        {"_unlink", [&] { return win::_unlink(victim.c_str()) == 0; }},
        {"_rename",
         [&] { return win::_rename(victim.c_str(), (dir + "/moved.txt").c_str()) == 0; }},
        {"_mkdir", [&] { return win::_mkdir((dir + "/made").c_str()) == 0; }},
        {"_rmdir", [&] { return win::_rmdir((dir + "/folder").c_str()) == 0; }},
        {"_access", [&] { return win::_access(victim.c_str(), 0) == 0; }},
        {"_dos_getfileattr",
         [&] {
             unsigned attrib = 0;
             return win::_dos_getfileattr(victim.c_str(), &attrib) == 0;
         }},
        {"_dos_setfileattr",
         [&] { return win::_dos_setfileattr(victim.c_str(), win::A_RDONLY) == 0; }},
        {"_dos_findfirst",
         [&] {
             win::find_t record{};
             return win::_dos_findfirst((dir + "/*.*").c_str(), 0, &record) == 0;
         }},
        {"WritePrivateProfileString",
         [&] { return win::WritePrivateProfileString("s", "k", "v", victim.c_str()) != 0; }},
        {"GetPrivateProfileString",
         [&] {
             // The file is made and removed inside the call, since the loop expects only "folder"
             // and "victim.txt" afterwards. Its value is compared before the result is known, so a
             // leak shows as "secret" and not as a return code.
             WriteHost(outside / "victim.ini", "[s]\nk=secret\n");
             char value[16] = {};
             win::GetPrivateProfileString("s", "k", "", value, sizeof value,
                                          (dir + "/victim.ini").c_str());
             fs::remove(outside / "victim.ini");
             return std::string(value) == "secret";
         }},
    };
    // The state is checked after each call and not once at the end, so a failure names the call
    // that caused it. A call could report failure and still have changed something, which is why
    // the result alone is not enough.
    for (const auto& c : calls) {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(ReadHost(outside / "victim.txt"), "keep") << c.what;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(outside)) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator gives entries in no specified order, so the names are sorted before
        // they are compared with the fixed list.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"folder", "victim.txt"})) << c.what;
        // The keyword struct is needed because stat is also the name of the function called next.
        struct stat info {};
        ASSERT_EQ(stat((outside / "victim.txt").c_str(), &info), 0);
        // Content and names would not reveal a changed attribute. The owner's write bit does,
        // which matters for _dos_setfileattr with A_RDONLY.
        EXPECT_NE(info.st_mode & S_IWUSR, 0u) << c.what;
    }
}

}  // namespace
}  // namespace platform_test
