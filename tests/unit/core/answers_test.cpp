// Where the user left: the answer after which UserExit or UserStop was first found set.
#include <gtest/gtest.h>

#include <string>

#include "core/answers.h"
#include "core/runstate.h"

namespace {

// Both hooks call ResetRunState because the flags and the noted answers outlive a test; a UserExit
// left at 1 would change what the next test sees.
class AnswersTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetRunState(); }
    void TearDown() override { ResetRunState(); }
};

TEST_F(AnswersTest, NothingWhileTheUserHasNotLeft) {
    NoteDialogAnswer(201, 401);
    NoteDialogAnswer(213, 408);
    const UserAnswer& left = LeavingAnswer();
    EXPECT_EQ(left.dialog, 0);
    EXPECT_STREQ(left.box, "");
}

TEST_F(AnswersTest, TheAnswerBeforeTheFlagNotTheQuestionsAfterIt) {
    NoteDialogAnswer(201, 403);
    NoteDialogAnswer(205, 403);
    UserExit = 1;  // set right after 205 returned
    // This call is the first to find UserExit set, so the answer held at that moment, 205, is
    // fixed before 222 can replace it.
    NoteDialogAnswer(222, 408);
    EXPECT_EQ(LeavingAnswer().dialog, 205);
    EXPECT_EQ(LeavingAnswer().result, 403);
}

TEST_F(AnswersTest, ABoxIsNamedByItsKindAndItsFirstLine) {
    NoteDialogAnswer(201, 401);
    NoteBoxAnswer("retry", "Setup needs more disk space.\n\nPlease make more space available.",
                  2);
    UserStop = 1;
    NoteDialogAnswer(212, 408);  // the note that the setup was stopped, shown afterwards
    const UserAnswer& left = LeavingAnswer();
    // Dialog 0 together with a filled box name means that a message box was the last answer; its
    // text stops before the first line break.
    EXPECT_EQ(left.dialog, 0);
    EXPECT_STREQ(left.box, "retry");
    EXPECT_STREQ(left.text, "Setup needs more disk space.");
}

TEST_F(AnswersTest, ALongBoxTextIsCutToItsField) {
    const std::string text(300, 'x');
    NoteBoxAnswer("ask", text.c_str(), 6);
    UserStop = 1;
    // The field keeps one byte for the terminator, hence the minus 1. No answer follows the flag
    // here, so LeavingAnswer has to work without a later note.
    EXPECT_EQ(std::string(LeavingAnswer().text), std::string(sizeof UserAnswer{}.text - 1, 'x'));
}

TEST_F(AnswersTest, LeavingBeforeAnyAnswerNamesNone) {
    UserExit = 1;
    // The flag is already set at the first note, so there is no earlier answer to name.
    NoteDialogAnswer(222, 408);
    EXPECT_EQ(LeavingAnswer().dialog, 0);
    EXPECT_STREQ(LeavingAnswer().box, "");
}

}  // namespace
