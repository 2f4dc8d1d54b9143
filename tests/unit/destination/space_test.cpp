/*
 * Checks the arithmetic that decides whether a package fits on a drive. PackageNeed sums the files
 * of the global FileTable after ClusterRound has rounded each size, ExistingSavings credits files
 * that will be replaced, and EstimateSpace combines both with the free space, logs the figures and
 * gives the verdict. FakeTable supplies the file list and SpaceTest an emulated drive D whose
 * geometry a test can change. DriveHasRoom, EnsureSpace and the check of typed folder names are
 * covered as well.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine.h"

#include "core/log.h"
#include "core/runstate.h"
#include "destination/locate.h"
#include "destination/space.h"
#include "setup/package.h"
#include "support/machine.h"
#include "support/process_fixture.h"
#include "support/run.h"

namespace {

// A file table made in place of the package reader's, released with the fixture.
class FakeTable {
  public:
    // The table and its array of entry pointers share one zeroed block, with room for one pointer
    // even when the list is empty. Zeroing also lets totalInstalled be summed from 0.
    explicit FakeTable(const std::vector<std::pair<std::string, win::DWORD>>& files) {
        const std::size_t count = files.size() == 0 ? 1 : files.size();
        table_ = static_cast<FileTableData*>(
            std::calloc(1, sizeof(FileTableData) + count * sizeof(PackageEntry*)));
        table_->count = static_cast<win::WORD>(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The name is stored right behind the entry in the same block; the extra byte is for
            // its terminator.
            auto* entry = static_cast<PackageEntry*>(
                std::calloc(1, sizeof(PackageEntry) + files[i].first.size() + 1));
            entry->installedSize = files[i].second;
            std::memcpy(entry->name, files[i].first.c_str(), files[i].first.size() + 1);
            table_->entries[i] = entry;
            table_->totalInstalled += files[i].second;
        }
        // There is one global table, so two FakeTables must not be alive together: the end of
        // either would clear the pointer for both. Tests that need several put each in its own
        // block.
        FileTable = table_;
    }
    ~FakeTable() {
        // Cleared before the memory goes, so FileTable does not point at freed entries. The
        // entries go before the table, which holds the only pointers to them.
        FileTable = nullptr;
        for (int i = 0; i < table_->count; ++i) {
            std::free(table_->entries[i]);
        }
        std::free(table_);
    }
    // A copy would free the same table a second time.
    FakeTable(const FakeTable&) = delete;
    FakeTable& operator=(const FakeTable&) = delete;

  private:
    FileTableData* table_ = nullptr;
};

class SpaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetRunState();
        ResetLog();
        ResetTargetState();
        SetupInfo = SetupInfoData{};
        // These globals are inputs to PackageNeed, so values left by one test would shift the sums
        // of the next.
        MergeSizeA = 0;
        MergeSizeB = 0;
        DunzipShipped = win::FALSE;
        machine_.AddDrive('D', "fixed");
        Geometry(512, 8, 10'000'000);  // 4096-byte clusters
    }
    void TearDown() override {
        SetupInfo = SetupInfoData{};
        ResetLog();
    }

    // May be called again in the middle of a test; Install comes last so that the new figures take
    // effect. Free space is counted in whole clusters: 10,000,000 bytes on 4096-byte clusters are
    // 2441 clusters, or 9998336 bytes.
    void Geometry(unsigned bytesPerSector, unsigned sectorsPerCluster, unsigned long freeBytes) {
        machine_.Set("disk D", "BytesPerSector", std::to_string(bytesPerSector));
        machine_.Set("disk D", "SectorsPerCluster", std::to_string(sectorsPerCluster));
        machine_.Set("disk D", "FreeBytes", std::to_string(freeBytes));
        machine_.Install();
    }

    // The log lines written so far (the log goes to the destination's update.log).
    std::vector<std::string> Log() {
        std::strcpy(DestDir, "C:\\WINDOWS");
        LogFlush();
        if (!machine_.Exists("C:\\WINDOWS\\update.log")) {
            return {};  // nothing was logged
        }
        return support::LogLines(machine_.ReadFile("C:\\WINDOWS\\update.log"));
    }

    support::TempMachine machine_;
};

// The result is (size / cluster + 1) * cluster with whole-number division. 10000 on 2048 gives 4 +
// 1 = 5 clusters, 10240 bytes; an exact 4096 on 4096 gives 2 clusters, and an empty file still
// costs one.
TEST(ClusterRoundTest, AlwaysAddsAClusterBeyondTheWholeOnes) {
    struct Case {
        win::DWORD size, cluster, expected;
    };
    for (const Case& c :
         {Case{0, 4096, 4096}, Case{1, 4096, 4096}, Case{4095, 4096, 4096}, Case{4096, 4096, 8192},
          Case{8192, 8192, 16384}, Case{10000, 2048, 10240}, Case{12289, 512, 12800}}) {
        EXPECT_EQ(ClusterRound(c.size, c.cluster), c.expected) << c.size << " on " << c.cluster;
    }
}

TEST_F(SpaceTest, EmptyAndOneClusterFilesOnFourKilobyteClusters) {
    {
        FakeTable table({{"EMPTY.TXT", 0}});
        EXPECT_EQ(PackageNeed(4096), 4096u);
    }
    {
        FakeTable table({{"FULL.TXT", 4096}});
        EXPECT_EQ(PackageNeed(4096), 8192u);
    }
}

// The whole name is compared, folder included and case ignored. 10000 bytes round to 10240 and
// count twice, which gives 20480; A.EXE adds a single 2048.
TEST_F(SpaceTest, MergeDatabaseCountsTwiceWhateverItsCase) {
    {
        FakeTable table({{"IDB\\MERGE.DB", 10000}});
        EXPECT_EQ(PackageNeed(2048), 2u * 10240u);
    }
    {
        FakeTable table({{"idb\\Merge.db", 10000}, {"A.EXE", 100}});
        EXPECT_EQ(PackageNeed(2048), 2u * 10240u + 2048u);
    }
    {
        FakeTable table({{"MERGE.DB", 10000}});  // not in IDB: an ordinary file
        EXPECT_EQ(PackageNeed(2048), 10240u);
    }
}

// The files round to 8192 + 4096 + 4096 = 16384. The raw 4000 bytes are then taken off, leaving
// 12384, which is no multiple of the cluster size.
TEST_F(SpaceTest, MergeSumsComeOffTheNeedUnrounded) {
    FakeTable table({{"A.EXE", 5000}, {"IDB\\A.DB", 3000}, {"IDB\\B.DB", 1000}});
    MergeSizeA = 3000;
    MergeSizeB = 1000;
    EXPECT_EQ(PackageNeed(4096), 8192u + 4096u + 4096u - 3000u - 1000u);
}

// 9000 bytes take 3 clusters, 12288 bytes, until DunzipShipped is set; after that the DLL drops
// out of the sum and A.EXE's 4096 remain.
TEST_F(SpaceTest, ShippedDecompressorIsNotCountedOnceInstalled) {
    FakeTable table({{"DUNZIP.DLL", 9000}, {"A.EXE", 100}});
    EXPECT_EQ(PackageNeed(4096), 12288u + 4096u);
    DunzipShipped = win::TRUE;
    EXPECT_EQ(PackageNeed(4096), 4096u);
}

// Old and new sizes are both rounded before the smaller is chosen, so a credit cannot exceed what
// PackageNeed counted for that file. MISSING.DAT has no old copy and earns nothing.
TEST_F(SpaceTest, SavingsCreditTheSmallerOfOldAndNewAndNeverTheMainDatabase) {
    FakeTable table({{"SAME.EXE", 5000},
                     {"BIGGER.DAT", 100},
                     {"SMALLER.DAT", 9000},
                     {"MISSING.DAT", 4000},
                     {"IDB\\MAIN.IDX", 2000}});
    machine_.WriteFile("D:\\CLIENT\\SAME.EXE", std::string(5000, 'x'));
    machine_.WriteFile("D:\\CLIENT\\BIGGER.DAT", std::string(20000, 'x'));    // old 20480
    machine_.WriteFile("D:\\CLIENT\\SMALLER.DAT", std::string(3000, 'x'));    // old 4096
    machine_.WriteFile("D:\\CLIENT\\IDB\\MAIN.IDX", std::string(2000, 'x'));  // never credited
    // SAME 8192, BIGGER credited with its new 4096, SMALLER with its old 4096.
    EXPECT_EQ(ExistingSavings(4096, "D:\\CLIENT"), 8192u + 4096u + 4096u);
    EXPECT_EQ(ExistingSavings(4096, "D:\\ELSEWHERE"), 0u);
}

// Both names lead to D:\OUTSIDE.DAT, which exists and would earn 8192 if they were followed out of
// D:\CLIENT.
TEST_F(SpaceTest, SavingsIgnoreNamesThatLeaveTheDestination) {
    FakeTable table({{"..\\OUTSIDE.DAT", 5000}, {"D:\\OUTSIDE.DAT", 5000}});
    machine_.WriteFile("D:\\OUTSIDE.DAT", std::string(5000, 'x'));
    EXPECT_EQ(ExistingSavings(4096, "D:\\CLIENT"), 0u);
}

// A folder of exactly length characters on D:, in names of at most 8.
std::string DeepFolder(std::size_t length) {
    std::string dir = "D:\\CLIENT";
    // Starts at 9 characters and adds 8 a round until at most 9 remain, which leaves 1 to 8 for
    // the last name after its backslash. For 247 the loop stops at 241 and five X follow. The
    // length has to be 11 or more.
    while (length - dir.size() > 9) {
        dir += "\\SUBDIR" + std::to_string(dir.size() % 10);
    }
    return dir + "\\" + std::string(length - 1 - dir.size(), 'X');
}

TEST_F(SpaceTest, SavingsCountOnlyPathsThatFit) {
    const std::string dir = DeepFolder(247);
    ASSERT_EQ(dir.size(), 247u);
    // 247 + 1 + 8 = 256 characters fit and 257 do not; 260 would be cut to 259 characters
    // that name another file.
    FakeTable table({{"FITS.TXT", 5000}, {"NOFIT.TXT", 5000}, {"ABCDEFGH.TXT", 20000}});
    machine_.WriteFile(dir + "\\FITS.TXT", std::string(5000, 'x'));
    machine_.WriteFile(dir + "\\NOFIT.TXT", std::string(5000, 'x'));
    // This is what the 260-character path becomes when its last character is cut. Looking up the
    // cut path would find this file and wrongly credit 20480 bytes.
    machine_.WriteFile(dir + "\\ABCDEFGH.TX", std::string(20000, 'x'));
    EXPECT_EQ(ExistingSavings(4096, dir.c_str()), 8192u);
}

TEST_F(SpaceTest, EstimateLogsItsSixLinesInOrder) {
    FakeTable table({{"A.EXE", 4096}, {"B.DLL", 0}});
    machine_.WriteFile("D:\\CLIENT\\B.DLL", "");
    // A value that is no possible result, to show that EstimateSpace overwrites it.
    win::DWORD total = 7;
    EXPECT_TRUE(EstimateSpace(3, "D:\\CLIENT", &total));
    EXPECT_EQ(total, 8192u + 4096u - 4096u);
    const std::vector<std::string> expected = {
        "Drive D: cluster size = 4096, free space = 9998336",
        "Space needed = 12288, extra from old = 0, existing savings = 4096", "Total = 8192",
        "It'll fit"};
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(FreeMegabytes, 9998336u >> 20);
}

// A single first member in list A is enough to bring in the reserve. The drive is made larger so
// that both estimates fit.
TEST_F(SpaceTest, MergeReserveAddsExactlyFiveMegabytes) {
    FakeTable table({{"A.EXE", 100}});
    Geometry(512, 8, 40'000'000);
    win::DWORD without = 0;
    EXPECT_TRUE(EstimateSpace(3, "D:\\CLIENT", &without));
    // Static, because SetupInfo keeps a pointer to the array until TearDown clears it, after the
    // locals of the test body are gone.
    static char name[] = "IDB\\A.DB";
    static char* firsts[] = {name};
    SetupInfo.MergeMembersA.count = 1;
    SetupInfo.MergeMembersA.firsts = firsts;
    win::DWORD with = 0;
    EXPECT_TRUE(EstimateSpace(3, "D:\\CLIENT", &with));
    EXPECT_EQ(with - without, 5'242'880u);
}

// Savings are subtracted only while they are smaller than the need. Here both are 8192 + 4096 =
// 12288, so the total stays 12288 instead of falling to 0.
TEST_F(SpaceTest, SavingsThatReachTheNeedLeaveItWhole) {
    FakeTable table({{"A.EXE", 5000}, {"B.EXE", 100}});
    machine_.WriteFile("D:\\CLIENT\\A.EXE", std::string(5000, 'x'));
    machine_.WriteFile("D:\\CLIENT\\B.EXE", std::string(100, 'x'));
    win::DWORD total = 0;
    EXPECT_TRUE(EstimateSpace(3, "D:\\CLIENT", &total));
    EXPECT_EQ(total, 12288u);
    EXPECT_TRUE(support::HasLine(
        Log(), "Space needed = 12288, extra from old = 0, existing savings = 12288"));
}

// The free space has to exceed the total: 8192 against 8192 fails, and one more cluster passes.
// The total is reported even when it does not fit.
TEST_F(SpaceTest, FreeSpaceEqualToTheTotalDoesNotFit) {
    FakeTable table({{"A.EXE", 4096}});  // 8192 needed
    Geometry(512, 8, 8192);
    win::DWORD total = 0;
    EXPECT_FALSE(EstimateSpace(3, "D:\\CLIENT", &total));
    EXPECT_EQ(total, 8192u);
    EXPECT_TRUE(support::HasLine(Log(), "Won't fit"));

    Geometry(512, 8, 8192 + 4096);
    EXPECT_TRUE(EstimateSpace(3, "D:\\CLIENT", &total));
}

// The write test comes before any counting, so the log holds one line and the caller's total is
// set to 0.
TEST_F(SpaceTest, ReadOnlyRootIsNotWritableAndNamesNoTotal) {
    FakeTable table({{"A.EXE", 100}});
    const auto root = machine_.Host("D:\\");
    ASSERT_EQ(chmod(root.c_str(), 0555), 0);
    win::DWORD total = 99;
    EXPECT_FALSE(EstimateSpace(3, "D:\\CLIENT", &total));
    chmod(root.c_str(), 0755);
    EXPECT_EQ(total, 0u);
    const std::vector<std::string> expected = {"D:\\ not writable"};
    EXPECT_EQ(Log(), expected);
}

TEST_F(SpaceTest, MissingDriveIsNotWritable) {
    FakeTable table({{"A.EXE", 100}});
    win::DWORD total = 99;
    // Drive numbers count from A as 0, so 6 is G and the 3 used elsewhere is D.
    EXPECT_FALSE(EstimateSpace(6, "G:\\CLIENT", &total));
    EXPECT_EQ(total, 0u);
    EXPECT_TRUE(support::HasLine(Log(), "G:\\ not writable"));
}

// A destination on a drive the machine does not have (given with P) is an invalid folder, not
// a full disk: one log line and the invalid-folder box, no space prompt.
TEST_F(SpaceTest, ADestinationOnAMissingDriveIsNotValidAndAsksForNoSpace) {
    FakeTable table({{"A.EXE", 100}});
    std::vector<spinetest::Box> boxes;
    // Neither Retry should be used up: a space prompt would take one and add a second box to the
    // list.
    std::deque<int> answers = {win::IDRETRY, win::IDRETRY};
    win::InstallFrontend(std::make_unique<spinetest::RecordingFrontend>(&boxes, &answers));
    std::strcpy(DestDir, "Q:\\X");
    EXPECT_FALSE(EnsureSpace());
    // The frontend holds pointers to boxes and answers, so it is removed before those locals go
    // out of scope.
    win::InstallFrontend(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "You've entered a directory name that is not valid.\n\nPlease check your typing "
              "and try again.");
    EXPECT_EQ(Log(), std::vector<std::string>{"Drive Q: does not exist"});
}

TEST_F(SpaceTest, ZeroBytesPerSectorDividesByEightThousandOneHundredNinetySix) {
    machine_.Set("disk D", "BytesPerSector", "0");
    machine_.Set("disk D", "FreeBytes", std::to_string(5 * 8192));
    machine_.Write();
    win::InstallMachine(win::LoadMachineFile(machine_.MachineFile()));
    win::DWORD bytesPerSector = 99;
    win::DWORD available = 0;
    ASSERT_TRUE(GetDiskSpace("D:\\", nullptr, &bytesPerSector, &available, nullptr));
    // Makes sure the zero really reaches the caller; otherwise the checks below would exercise the
    // ordinary sector arithmetic.
    ASSERT_EQ(bytesPerSector, 0u);
    // The byte count alone decides, divided by 8196: 4 clusters for 4 * 8196 bytes, 5 for 5.
    EXPECT_TRUE(DriveHasRoom(3, 4 * 8196));
    EXPECT_TRUE(DriveHasRoom(3, 5 * 8196 - 1));
    // The quotient must stay below the free cluster count: available * 8196 yields available
    // itself and fails, while one byte less yields one cluster fewer and passes.
    EXPECT_FALSE(DriveHasRoom(3, available * 8196));
    EXPECT_TRUE(DriveHasRoom(3, available * 8196 - 1));
}

TEST_F(SpaceTest, DriveHasRoomCountsOneSectorAndOneClusterMore) {
    Geometry(512, 8, 5 * 4096);  // 5 free clusters
    // 4096 bytes: 9 sectors, 2 clusters.
    EXPECT_TRUE(DriveHasRoom(3, 4096));
    // 16384 bytes: 33 sectors, 5 clusters: not fewer than the free ones.
    EXPECT_FALSE(DriveHasRoom(3, 16384));
    // 15871 bytes give 30 + 1 = 31 sectors, then 3 + 1 = 4 clusters, one fewer than the 5 free.
    EXPECT_TRUE(DriveHasRoom(3, 16383 - 512));
}

// A path needs a drive letter, a colon and a backslash. The 8.3 length limit applies to the last
// name alone, so LONGDIRECTORYNAME passes in the middle while ABCDEFGHI fails at the end. Blanks
// are allowed and count towards the length; control characters and those above ASCII are refused.
TEST(IsValidDirNameTest, TypedDirectories) {
    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c : {
             Case{"D:\\CLIENT", true},
             Case{"D:\\CLIENT\\", true},
             Case{"D:CLIENT", false},
             Case{"1:\\X", false},
             Case{"D:\\CLI+ENT", false},
             Case{"D:\\ABCDEFGHI", false},
             Case{"D:\\ABCDEFGH", true},
             Case{"D:\\CLIENT\\README.TEXT", false},
             Case{"D:\\CLIENT\\README.TXT", true},
             Case{"D:\\CLIENT\\ABCDEFGHI.TXT", false},
             Case{"D:\\LONGDIRECTORYNAME\\CLIENT", true},
             Case{"D:\\", true},
             Case{"d:\\client", true},
             Case{"D:", false},
             Case{"D:/CLIENT", false},
             Case{"D:\\MY CLIENT", false},  // 9 characters with the blank
             Case{"D:\\MY CLI", true},
             Case{"D:\\A*B", false},
             Case{"D:\\A?B", false},
             Case{"D:\\A;B", false},
             Case{"D:\\A,B", false},
             Case{"D:\\A=B", false},
             Case{"D:\\A\"B", false},
             Case{"D:\\A<B", false},
             Case{"D:\\A>B", false},
             Case{"D:\\A/B", false},
             Case{"D:\\A:B", false},
             Case{"D:\\A\tB", false},
             Case{"D:\\A\xE9", false},
             Case{"D:\\A.B.CDE", true},
             Case{"D:\\X~1!#$", true},
             Case{"", false},
         }) {
        EXPECT_EQ(IsValidDirName(c.text) != 0, c.valid) << c.text;
    }
}

}  // namespace
