/*
 * Checks path joining, the two retry prompts and WriteRetry on an emulated machine. Prompts take
 * their replies from the fixture's answers queue and leave what they showed in boxes, so a test
 * queues replies before the call and looks at the boxes afterwards. The small disk is described
 * before the fixture's own SetUp runs.
 */
#include <cstring>
#include <string>

#include "core/services.h"
#include "platform/kernel.h"
#include "support/process_fixture.h"

namespace spinetest {
namespace {

using ServicesTest = SetupFixture;

struct JoinCase {
    const char* a;
    const char* b;
    const char* c;
    const char* joined;
};

// A null part ends the list, an empty part adds nothing, and a separator is added only where the
// text so far lacks one. With nothing after it, the backslash of "C:\" is dropped; a part's own
// leading backslash is kept, hence the doubled one in the last case.
TEST_F(ServicesTest, PathJoinTable) {
    const JoinCase cases[] = {
        {"C:\\", "SETUP.EXE", nullptr, "C:\\SETUP.EXE"},
        {"C:\\", nullptr, nullptr, "C:"},
        {"C:\\HALVANA", "IDB", "MAIN.IDX", "C:\\HALVANA\\IDB\\MAIN.IDX"},
        {"C:\\HALVANA\\", "", "NUV.EXE", "C:\\HALVANA\\NUV.EXE"},
        {"", "IDB", nullptr, "IDB"},
        {"C:\\HALVANA", "\\NUV.EXE", nullptr, "C:\\HALVANA\\\\NUV.EXE"},
    };
    for (const JoinCase& c : cases) {
        char out[260];
        EXPECT_STREQ(PathJoin(out, c.a, c.b, c.c, nullptr), c.joined) << c.joined;
    }
}

// Given no buffer, PathJoin returns a block that the caller has to release with MemFree.
TEST_F(ServicesTest, PathJoinIntoANewBlock) {
    char* joined = PathJoin(nullptr, "D:\\", "CLIENT", nullptr);
    EXPECT_STREQ(joined, "D:\\CLIENT");
    EXPECT_TRUE(MemFree(joined));
}

TEST_F(ServicesTest, PathJoinCutsAt259WithoutOverrun) {
    std::string a(200, 'a');
    std::string b(100, 'b');
    char out[300];
    std::memset(out, '#', sizeof out);
    // 200 + 1 + 58 characters make 259, so the terminator lands in out[259] and out[260] must keep
    // its filler; "more" is lost entirely.
    PathJoin(out, a.c_str(), b.c_str(), "more", nullptr);
    EXPECT_EQ(std::strlen(out), 259u);
    EXPECT_EQ(std::string(out), a + "\\" + std::string(58, 'b'));
    EXPECT_EQ(out[260], '#');
}

TEST_F(ServicesTest, RetryPromptsHaveTheirTexts) {
    EXPECT_FALSE(DiskSpaceRetry());
    answers.push_back(win::IDRETRY);
    EXPECT_TRUE(MemoryRetry());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text,
              "Setup needs more disk space.\n\nPlease make more space available and select "
              "'Retry' below.");
    EXPECT_EQ(boxes[1].text,
              "There isn't enough memory available to continue.\n\nClose one or more "
              "applications and select 'Retry' below.");
}

class WriteRetryTest : public SetupFixture {
  protected:
    void SetUp() override {
        machine.Set("disk C", "BytesPerSector", "512");
        machine.Set("disk C", "SectorsPerCluster", "1");
        machine.Set("disk C", "FreeBytes", "1000");
        SetupFixture::SetUp();
    }
};

// The first 600 bytes leave too little of the 1000 for another 600. The queued Retry leads to a
// second short write and a second box, and with the queue empty that box counts as a cancel.
TEST_F(WriteRetryTest, AShortWriteRewindsAsksAndCancelSetsUserStop) {
    win::HFILE file = win::_lcreat("C:\\BIG.DAT", 0);
    ASSERT_NE(file, win::HFILE_ERROR);
    std::string head(600, 'h');
    ASSERT_TRUE(WriteRetry(file, head.data(), static_cast<win::WORD>(head.size())));
    std::string more(600, 'm');
    answers.push_back(win::IDRETRY);  // the disk is still full on the retry
    EXPECT_FALSE(WriteRetry(file, more.data(), static_cast<win::WORD>(more.size())));
    EXPECT_EQ(UserStop, 1);
    EXPECT_EQ(boxes.size(), 2u);
    // Back where the attempt began.
    EXPECT_EQ(win::_llseek(file, 0, win::SEEK_CURRENT), 600);
    win::_lclose(file);
    EXPECT_EQ(UserExit, 0);
}

TEST_F(WriteRetryTest, AFullWriteNeedsNoPrompt) {
    win::HFILE file = win::_lcreat("C:\\SMALL.DAT", 0);
    ASSERT_NE(file, win::HFILE_ERROR);
    EXPECT_TRUE(WriteRetry(file, "abc", 3));
    EXPECT_TRUE(WriteRetry(file, "", 0));
    win::_lclose(file);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(machine.ReadFile("C:\\SMALL.DAT"), "abc");
}

}  // namespace
}  // namespace spinetest
