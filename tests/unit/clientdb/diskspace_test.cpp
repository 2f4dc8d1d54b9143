// The drive's free-space figures and the room test that the append prompt relies on.
#include <gtest/gtest.h>

#include <initializer_list>

#include "dbtest.h"
#include "destination/space.h"

namespace {

class DiskSpaceTest : public dbtest::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        machine_->Set("disk C", "BytesPerSector", "512");
        machine_->Set("disk C", "SectorsPerCluster", "4");
        machine_->Set("disk C", "FreeBytes", "20480");  // 10 clusters of 2048 bytes
        // The base class has already installed the machine, so the new geometry needs a second
        // install to take effect.
        Reinstall();
    }
};

TEST_F(DiskSpaceTest, ReportsTheDrivesGeometryForAnyPathOnIt) {
    for (const char* path :
         std::initializer_list<const char*>{"C:\\", "c:\\windows", "C:", "", nullptr}) {
        SCOPED_TRACE(path == nullptr ? "none" : path);
        win::DWORD spc = 0, bps = 0, avail = 0, total = 0;
        ASSERT_TRUE(GetDiskSpace(path, &spc, &bps, &avail, &total));
        EXPECT_EQ(spc, 4u);
        EXPECT_EQ(bps, 512u);
        EXPECT_EQ(avail, 10u);
        // The setup gives no total size, so the test can only require that it is not below the
        // free count.
        EXPECT_GE(total, avail);
    }
    // Each output pointer may be null, which turns the call into a plain check that the drive
    // exists.
    EXPECT_TRUE(GetDiskSpace("C:\\", nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(GetDiskSpace("Q:\\", nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(GetDiskSpace("1:\\", nullptr, nullptr, nullptr, nullptr));
}

TEST_F(DiskSpaceTest, RoomMeansMoreFreeClustersThanTheNeedPlusOneSectorAndCluster) {
    struct Case {
        win::DWORD bytes;
        bool room;
    };
    // Needed clusters: (bytes / 512 + 1) / 4 + 1, which must stay below the 10 free ones.
    const Case cases[] = {{0, true},      {2047, true},   {17919, true},
                          {17920, false}, {20480, false}, {0xFFFFFFFF, true}};
    for (const Case& c : cases) {
        // 17919 bytes give 34 whole sectors, (34 + 1) / 4 + 1 = 9 clusters, which is below 10. One
        // byte more gives 35 sectors and 10 clusters, which is not. 0xFFFFFFFF is expected to pass
        // although the formula would give 2097153 clusters.
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(DriveHasRoom(2, c.bytes) != 0, c.room);
    }
    // Drive numbers count from 0 for A:, so 2 is C: and 5 is F:. The two calls below lie just
    // outside 0 to 25.
    EXPECT_FALSE(DriveHasRoom(5, 0));  // F: does not exist
    EXPECT_FALSE(DriveHasRoom(-1, 0));
    EXPECT_FALSE(DriveHasRoom(26, 0));
}

TEST(ClustersNeeded, ZeroGeometryDividesBy8196) {
    struct Case {
        win::DWORD bytes, bytesPerSector, sectorsPerCluster, clusters;
    };
    // With either geometry figure zero the result is bytes / 8196 with nothing added: 8195 gives 0
    // and 16392 gives 2. Otherwise both divisions round down and add one: 1000 bytes in 512-byte
    // sectors give 1 + 1 = 2 sectors, then 2 / 1 + 1 = 3 clusters.
    const Case cases[] = {
        {8195, 0, 4, 0}, {8196, 0, 4, 1},   {16392, 512, 0, 2}, {0, 0, 0, 0},
        {0, 512, 1, 2},  {1000, 512, 1, 3}, {1023, 512, 2, 2},  {1024, 512, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.bytes << " " << c.bytesPerSector << " " << c.sectorsPerCluster);
        EXPECT_EQ(ClustersNeeded(c.bytes, c.bytesPerSector, c.sectorsPerCluster), c.clusters);
    }
}

}  // namespace
