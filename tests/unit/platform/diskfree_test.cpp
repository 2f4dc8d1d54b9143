/*
 * Checks the free-space figures that _dos_getdiskfree reports, and how a drive's configured byte
 * limit shapes what _lwrite accepts. The figures come from three sources in turn: host sizes
 * substituted by OverrideHostDisk, the real host disk, and [disk C] settings passed to Install.
 * The limit tests then create, fill, truncate and delete files on the drive and ask for the
 * clusters again, so the count must follow the bytes the files hold.
 */
#include <gtest/gtest.h>

#include <string>

#include "machine_fixture.h"
#include "platform/dos.h"
#include "platform/kernel.h"
#include "platform/testing.h"

namespace platform_test {
namespace {

class DiskFreeTest : public MachineTest {
  protected:
    // The substituted sizes are set through a free function, not through the fixture, so they are
    // withdrawn here; RealHostDiskFiguresStayWithin16Bits sets none itself and needs the host's
    // own figures.
    void TearDown() override {
        win::testing::OverrideHostDisk(std::nullopt);
        MachineTest::TearDown();
    }
    // Drives are numbered from 1 for A:, so 3 is C:. The check is an EXPECT because a fatal ASSERT
    // cannot be used in a function that returns a value.
    win::diskfree_t Query(unsigned drive) {
        win::diskfree_t info{};
        EXPECT_EQ(win::_dos_getdiskfree(drive, &info), 0u);
        return info;
    }
};

TEST_F(DiskFreeTest, LargeHostDiskShowsAtMostAbout2GB) {
    const unsigned long long gb = 1ULL << 30;
    win::testing::OverrideHostDisk(win::testing::HostDiskBytes{500 * gb, 300 * gb});
    const win::diskfree_t info = Query(3);
    EXPECT_EQ(info.bytes_per_sector, 512u);
    EXPECT_EQ(info.sectors_per_cluster, 64u);
    // The counts stop at the 16-bit maximum: 65535 clusters of 64 * 512 = 32768 bytes make
    // 2147450880 bytes, 32768 short of 2 GB, which is inside the 64 KB margin tested below.
    EXPECT_EQ(info.avail_clusters, 65535u);
    EXPECT_EQ(info.total_clusters, 65535u);
    const unsigned long long free =
        1ULL * info.avail_clusters * info.sectors_per_cluster * info.bytes_per_sector;
    EXPECT_GT(free, 2 * gb - 64 * 1024);
    EXPECT_LE(free, 2 * gb);
}

TEST_F(DiskFreeTest, SmallHostDiskGetsSmallClusters) {
    win::testing::OverrideHostDisk(win::testing::HostDiskBytes{20ULL << 20, 10ULL << 20});
    const win::diskfree_t info = Query(0);  // 0: the current drive, C:
    // With one 512-byte sector per cluster, 20 MB is 40960 clusters and 10 MB is 20480, so both
    // counts fit in 16 bits without larger clusters.
    EXPECT_EQ(info.sectors_per_cluster, 1u);
    EXPECT_EQ(info.avail_clusters, 20480u);
    EXPECT_EQ(info.total_clusters, 40960u);
}

TEST_F(DiskFreeTest, RealHostDiskFiguresStayWithin16Bits) {
    const win::diskfree_t info = Query(3);
    EXPECT_LE(info.avail_clusters, 65535u);
    EXPECT_LE(info.total_clusters, 65535u);
    EXPECT_LE(info.avail_clusters, info.total_clusters);
    EXPECT_GT(info.bytes_per_sector, 0u);
}

TEST_F(DiskFreeTest, DrivesWithoutFoldersAreInvalid) {
    win::diskfree_t info{};
    EXPECT_NE(win::_dos_getdiskfree(1, &info), 0u);   // A: without media
    EXPECT_NE(win::_dos_getdiskfree(17, &info), 0u);  // Q: not listed
}

TEST_F(DiskFreeTest, FreeBytesLimitCutsWritesShortAndDeletionGivesBack) {
    Install("[disk C]\nBytesPerSector = 512\nSectorsPerCluster = 4\nFreeBytes = 10000\n");
    // A cluster is 512 * 4 = 2048 bytes and the count rounds down: 10000 bytes give 4 clusters,
    // and the 4000 left after the first write give 1.
    EXPECT_EQ(Query(3).avail_clusters, 10000u / 2048u);
    EXPECT_EQ(Query(3).sectors_per_cluster, 4u);

    const std::string block(6000, 'x');
    const win::HFILE file = win::_lcreat("C:\\BIG.DAT", 0);
    ASSERT_NE(file, win::HFILE_ERROR);
    EXPECT_EQ(win::_lwrite(file, block.data(), 6000), 6000u);
    EXPECT_EQ(Query(3).avail_clusters, 4000u / 2048u);
    // The limit is kept in bytes, not whole clusters: all 4000 remaining bytes are taken although
    // only one full cluster was reported. A full disk gives a short count, then 0, and not the
    // error value.
    EXPECT_EQ(win::_lwrite(file, block.data(), 6000), 4000u);  // the disk is full
    EXPECT_EQ(win::_lwrite(file, block.data(), 10), 0u);
    // Overwriting what is there takes no new space.
    win::_llseek(file, 0, win::SEEK_BEGIN);
    EXPECT_EQ(win::_lwrite(file, block.data(), 6000), 6000u);
    win::_lclose(file);
    EXPECT_EQ(fs::file_size(C() / "BIG.DAT"), 10000u);
    EXPECT_EQ(Query(3).avail_clusters, 0u);

    ASSERT_EQ(win::_unlink("C:\\BIG.DAT"), 0);
    EXPECT_EQ(Query(3).avail_clusters, 10000u / 2048u);
    // Other drives are not affected by C's limit.
    const win::HFILE other = win::_lcreat("D:\\OTHER.DAT", 0);
    EXPECT_EQ(win::_lwrite(other, block.data(), 6000), 6000u);
    win::_lclose(other);
}

// A zero sector or cluster size is reported as configured; the cluster counts are then of
// 8192-byte clusters, and writes use them up as they do any others.
TEST_F(DiskFreeTest, ZeroGeometryIsReportedAsGivenAndCountsEightKilobyteClusters) {
    // Each count is FreeBytes / 8192 rounded down, so 40959 gives 4 where 40960 gives 5. The third
    // row leaves out SectorsPerCluster and gets 1.
    const struct {
        const char* disk;
        unsigned bytesPerSector, sectorsPerCluster, avail;
    } cases[] = {
        {"BytesPerSector = 0\nSectorsPerCluster = 8\nFreeBytes = 40960\n", 0, 8, 5},
        {"BytesPerSector = 512\nSectorsPerCluster = 0\nFreeBytes = 40959\n", 512, 0, 4},
        {"BytesPerSector = 0\nFreeBytes = 81920\n", 0, 1, 10},
        {"BytesPerSector = 0\nSectorsPerCluster = 0\nFreeBytes = 0\n", 0, 0, 0},
    };
    for (const auto& c : cases) {
        Install(std::string("[disk C]\n") + c.disk);
        const win::diskfree_t info = Query(3);
        EXPECT_EQ(info.bytes_per_sector, c.bytesPerSector) << c.disk;
        EXPECT_EQ(info.sectors_per_cluster, c.sectorsPerCluster) << c.disk;
        EXPECT_EQ(info.avail_clusters, c.avail) << c.disk;
        EXPECT_GE(info.total_clusters, c.avail) << c.disk;
    }
    Install("[disk C]\nBytesPerSector = 0\nFreeBytes = 40960\n");
    const win::HFILE file = win::_lcreat("C:\\F.DAT", 0);
    EXPECT_EQ(win::_lwrite(file, std::string(8192, 'x').data(), 8192), 8192u);
    win::_lclose(file);
    // 40960 - 8192 leaves 32768 bytes, which is 4 clusters of 8192.
    EXPECT_EQ(Query(3).avail_clusters, 4u);
}

TEST_F(DiskFreeTest, TruncatingAFileGivesItsSpaceBack) {
    Install("[disk C]\nFreeBytes = 5000\n");
    const std::string block(5000, 'x');
    win::HFILE file = win::_lcreat("C:\\F.DAT", 0);
    EXPECT_EQ(win::_lwrite(file, block.data(), 5000), 5000u);
    win::_lclose(file);
    file = win::_lcreat("C:\\F.DAT", 0);  // truncates: the 5000 bytes come back
    EXPECT_EQ(win::_lwrite(file, block.data(), 5000), 5000u);
    win::_llseek(file, 1000, win::SEEK_BEGIN);
    EXPECT_EQ(win::_lwrite(file, "", 0), 0u);  // cut to 1000 bytes
    win::_llseek(file, 0, win::SEEK_END_);
    // The cut to 1000 bytes returned 4000 of the 5000, so an append of 5000 is shortened to 4000.
    EXPECT_EQ(win::_lwrite(file, block.data(), 5000), 4000u);
    win::_lclose(file);
}

TEST_F(DiskFreeTest, InstallingAMachineStartsTheFreeSpaceAgain) {
    Install("[disk C]\nFreeBytes = 100\n");
    const win::HFILE file = win::_lcreat("C:\\F.DAT", 0);
    EXPECT_EQ(win::_lwrite(file, std::string(200, 'x').data(), 200), 100u);
    win::_lclose(file);
    Install("[disk C]\nFreeBytes = 100\n");
    // A different name is used so that the space cannot come from truncating F.DAT; the 100 bytes
    // must come from the new installation.
    const win::HFILE again = win::_lcreat("C:\\G.DAT", 0);
    EXPECT_EQ(win::_lwrite(again, std::string(200, 'x').data(), 200), 100u);
    win::_lclose(again);
}

}  // namespace
}  // namespace platform_test
