#include <cstring>
#include <vector>

#include "platform/testing.h"
#include "platform/transcript.h"
#include "support/process_fixture.h"
#include "support/tempdir.h"

namespace spinetest {
namespace {

using MemoryTest = SetupFixture;

TEST_F(MemoryTest, The501stSmallBlockOpensASecondPoolThatIsTriedFirst) {
    win::WORD before = MemGlobalCount();
    std::vector<void*> blocks;
    for (int i = 0; i < 500; ++i)
        blocks.push_back(MemAlloc(32));
    // One pool: its header and its data area.
    EXPECT_EQ(MemGlobalCount(), before + 2);
    // The first pool is full, so this opens a second one and adds two more global blocks.
    void* first501 = MemAlloc(1);
    EXPECT_EQ(MemGlobalCount(), before + 4);
    // A slot freed in the first pool is not taken while the newer pool has room.
    ASSERT_TRUE(MemFree(blocks[0]));
    void* next = MemAlloc(8);
    EXPECT_NE(next, blocks[0]);
    EXPECT_EQ(MemGlobalCount(), before + 4);
    // The two blocks of the second pool are 40 bytes apart, its slots in address order.
    EXPECT_EQ(static_cast<char*>(next) - static_cast<char*>(first501), 40);
    // Releasing the pools also takes back slots still in use, so none of the pointers above may be
    // used after this.
    MemReleasePools();
    EXPECT_EQ(MemGlobalCount(), before);
}

TEST_F(MemoryTest, FreedSmallBlocksComeBackLastInFirstOutAndZeroFilled) {
    auto* a = static_cast<unsigned char*>(MemAlloc(20));
    auto* b = static_cast<unsigned char*>(MemAlloc(32));
    // A slot has 32 usable bytes whatever size was asked for, so filling 32 here stays inside the
    // block of 20.
    std::memset(a, 0xAB, 32);
    std::memset(b, 0xCD, 32);
    ASSERT_TRUE(MemFree(a));
    ASSERT_TRUE(MemFree(b));
    auto* c = static_cast<unsigned char*>(MemAlloc(5));
    // A request for 0 bytes still gets a full slot, not a null pointer.
    auto* d = static_cast<unsigned char*>(MemAlloc(0));
    EXPECT_EQ(c, b);
    EXPECT_EQ(d, a);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(c[i], 0) << i;
        EXPECT_EQ(d[i], 0) << i;
    }
}

TEST_F(MemoryTest, ADoubleFreeIsRefusedWithItsMessage) {
    void* a = MemAlloc(16);
    void* b = MemAlloc(16);
    ASSERT_TRUE(MemFree(a));
    EXPECT_FALSE(MemFree(a));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Small block already free");
    // Nothing changed: the freed slot is handed out once, then the pool goes on.
    void* c = MemAlloc(16);
    void* d = MemAlloc(16);
    // Had the second free put the slot on the free list again, c and d would both be the same
    // address as a.
    EXPECT_EQ(c, a);
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
}

TEST_F(MemoryTest, LargerBlocksAreCountedGlobalBlocksWithAPeak) {
    win::WORD before = MemGlobalCount();
    // 33 is the smallest size that no longer fits a slot, so index 32 below is its last byte.
    void* x = MemAlloc(33);
    void* y = MemAlloc(100000);
    EXPECT_EQ(MemGlobalCount(), before + 2);
    std::memset(y, 1, 100000);
    EXPECT_EQ(static_cast<unsigned char*>(x)[32], 0);
    EXPECT_TRUE(MemFree(x));
    EXPECT_TRUE(MemFree(y));
    EXPECT_EQ(MemGlobalCount(), before);
    // The result is the peak, not the current count, which is already back at its old value.
    EXPECT_GE(MemReleasePools(), before + 2);
}

// An uncleared block counts toward the peak exactly as a cleared one, and is freed the same
// way; a small one is a pool slot, cleared as every slot is.
TEST_F(MemoryTest, UnclearedBlocksAreCountedAndFreedAsAnyOther) {
    auto* small = static_cast<unsigned char*>(MemAlloc(24));
    std::memset(small, 0xEE, 32);
    ASSERT_TRUE(MemFree(small));
    auto* again = static_cast<unsigned char*>(MemAllocUncleared(24));
    EXPECT_EQ(again, small);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(again[i], 0) << i;
    }
    EXPECT_TRUE(MemFree(again));

    const win::WORD before = MemGlobalCount();
    void* big = MemAllocUncleared(40000);
    EXPECT_EQ(MemGlobalCount(), before + 1);
    std::memset(big, 0x5A, 40000);
    EXPECT_TRUE(MemFree(big));
    EXPECT_EQ(MemGlobalCount(), before);
    EXPECT_GE(MemReleasePools(), before + 1);
}

TEST_F(MemoryTest, AnAddressInsideABlockReleasesNothing) {
    auto* a = static_cast<char*>(MemAlloc(32));
    auto* b = static_cast<char*>(MemAlloc(100));
    win::WORD count = MemGlobalCount();
    // One address lies inside a pool slot, the other inside a global block; both kinds must be
    // refused.
    EXPECT_FALSE(MemFree(a + 4));
    EXPECT_FALSE(MemFree(b + 8));
    EXPECT_EQ(MemGlobalCount(), count);
    // The pool and the block are still there to use.
    auto* c = static_cast<char*>(MemAlloc(32));
    std::memset(c, 7, 32);
    std::memset(b, 7, 100);
    EXPECT_TRUE(MemFree(a));
    EXPECT_TRUE(MemFree(b));
    EXPECT_TRUE(MemFree(c));
}

TEST_F(MemoryTest, OutOfMemoryAsksAndRetrySucceeds) {
    win::testing::FailNextGlobalAllocs(2);
    // Two failures use up two replies, and the third attempt succeeds.
    answers = {win::IDRETRY, win::IDRETRY};
    auto* block = static_cast<unsigned char*>(MemAlloc(1000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[999], 0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text.rfind("There isn't enough memory available to continue.", 0), 0u);
    EXPECT_TRUE(MemFree(block));
}

TEST_F(MemoryTest, ANewPoolThatCannotBeHadAsksToo) {
    win::testing::FailNextGlobalAllocs(1);
    answers = {win::IDRETRY};
    void* small = MemAlloc(4);
    ASSERT_NE(small, nullptr);
    // The pool itself could not be allocated here, and its failure goes through the same prompt as
    // a large block.
    EXPECT_EQ(boxes.size(), 1u);
}

using MemoryDeathTest = MemoryTest;

TEST_F(MemoryDeathTest, CancelInTheMemoryPromptEndsTheProgram) {
    support::TempDir dir("nuvmem");
    auto transcript = dir.path() / "transcript.jsonl";
    // The statement runs in a child process, so its exit does not end the tests. The child's
    // memory is lost with it, which is why the event is read from a file.
    EXPECT_EXIT(
        {
            win::transcript::Open(transcript.string());
            win::testing::FailNextGlobalAllocs(1);
            MemAlloc(1000);  // the prompt is cancelled
        },
        ::testing::ExitedWithCode(1), "");
    std::string text = support::ReadHostText(transcript);
    EXPECT_NE(text.find("{\"event\":\"fatalexit\",\"text\":\"Setup cannot continue.\"}"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace spinetest
