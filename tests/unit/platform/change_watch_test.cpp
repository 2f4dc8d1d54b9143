// The test watcher of the file layer: every change is told before it is made, with where it is
// made, how many bytes it takes and the drive's simulated free space at that moment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_fixture.h"
#include "platform/dos.h"
#include "platform/kernel.h"
#include "platform/testing.h"

namespace platform_test {
namespace {

using Change = win::testing::FileChange;

class ChangeWatchTest : public MachineTest {
  protected:
    void TearDown() override {
        win::testing::WatchFileChanges(nullptr);
        MachineTest::TearDown();
    }
};

TEST_F(ChangeWatchTest, EachChangeIsToldBeforeItIsMade) {
    Install("[disk C]\nFreeBytes = 1000\n");
    struct Seen {
        Change change;
        bool existed;
        std::string content;
    };
    std::vector<Seen> seen;
    win::testing::WatchFileChanges([&](const Change& change) {
        const bool existed = fs::exists(change.host);
        seen.push_back({change, existed, existed ? ReadHost(change.host) : std::string()});
    });
    const win::HFILE file = win::_lcreat("C:\\A.TXT", 0);
    ASSERT_NE(file, win::HFILE_ERROR);
    ASSERT_EQ(win::_lwrite(file, "hello", 5), 5u);
    ASSERT_EQ(win::_llseek(file, 3, win::SEEK_BEGIN), 3);
    ASSERT_EQ(win::_lwrite(file, "LOWORLD", 7), 7u);
    ASSERT_EQ(win::_lclose(file), 0);
    ASSERT_EQ(win::_rename("C:\\A.TXT", "C:\\B.TXT"), 0);
    ASSERT_EQ(win::WritePrivateProfileString("s", "k", "v", "D:\\P.INI"), win::TRUE);
    ASSERT_EQ(win::_unlink("C:\\B.TXT"), 0);
    win::testing::WatchFileChanges(nullptr);

    std::vector<Change::Kind> kinds;
    for (const Seen& s : seen)
        kinds.push_back(s.change.kind);
    using K = Change::Kind;
    ASSERT_EQ(kinds, (std::vector<K>{K::Create, K::Write, K::Write, K::Rename, K::Replace,
                                     K::Rename, K::Remove}));
    EXPECT_FALSE(seen[0].existed);  // before the create
    EXPECT_EQ(seen[1].content, "");
    EXPECT_EQ(seen[2].content, "hello");  // before the second write
    EXPECT_EQ(seen[2].change.offset, 3);
    EXPECT_EQ(seen[2].change.count, 7);
    EXPECT_EQ(seen[2].change.sizeBefore, 5);
    // C: has simulated space, used by each write as the file grows; D: has none.
    EXPECT_EQ(seen[1].change.freeBefore, 1000u);
    EXPECT_EQ(seen[2].change.freeBefore, 995u);
    EXPECT_EQ(seen[0].change.drive, 'C');
    EXPECT_EQ(seen[3].change.to, (C() / "B.TXT").string());
    EXPECT_EQ(seen[4].change.drive, 'D');
    EXPECT_FALSE(seen[4].change.freeBefore.has_value());
    EXPECT_EQ(seen[6].content, "helLOWORLD");  // before the removal
}

TEST_F(ChangeWatchTest, AWriteTheDriveRefusesIsStillTold) {
    Install("[disk C]\nFreeBytes = 4\n");
    std::vector<Change> seen;
    win::testing::WatchFileChanges([&](const Change& change) { seen.push_back(change); });
    EXPECT_EQ(win::WritePrivateProfileString("s", "key", "value", "C:\\P.INI"), win::FALSE);
    const win::HFILE file = win::_lcreat("C:\\A.TXT", 0);
    EXPECT_EQ(win::_lwrite(file, "too long", 8), 4u);
    win::_lclose(file);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, Change::Kind::Replace);
    EXPECT_EQ(seen[0].count, 16);  // "[s]\r\nkey=value\r\n"
    EXPECT_EQ(seen[2].kind, Change::Kind::Write);
    EXPECT_EQ(seen[2].freeBefore, 4u);
}

}  // namespace
}  // namespace platform_test
