/*
 * Checks how client installations are found, judged and compared, using folders built on a
 * temporary machine. JudgeDatabase compares a database's version record with the accepted words in
 * SetupInfo; CheckCandidate finds the main database of a folder, has it judged and keeps the
 * latest accepted one in BestDir and BestTime. IsAcceptedInstallation and SearchTree build on that
 * for one folder and for a whole tree. These results and the log are global state, so the fixture
 * resets them before each test.
 */
#include <sys/stat.h>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/runstate.h"
#include "destination/locate.h"
#include "setup/package.h"
#include "support/machine.h"
#include "support/run.h"
#include "unit/destination/client_tree.h"

namespace {

using targettest::Day;
using targettest::Installation;
using targettest::MakeInstallation;
using targettest::StampOf;
using targettest::Version;

Installation At(support::DosTime stamp) {
    Installation how;
    how.stamp = stamp;
    return how;
}

class JudgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetRunState();
        ResetLog();
        ResetTargetState();
        SetupInfo = SetupInfoData{};
        // Matches the major byte of a default Installation, so a test that names no version gets
        // an accepted database.
        Accept({0x6D});
        machine_.AddDrive('D', "fixed");
        machine_.Install();
    }
    void TearDown() override {
        SetupInfo = SetupInfoData{};
        ResetLog();
    }

    // Replaces the whole list, because the count restarts at zero; a second call in one test does
    // not add to the first.
    void Accept(std::initializer_list<win::WORD> words) {
        SetupInfo.AcceptedDbVersionCount = 0;
        for (win::WORD w : words) {
            SetupInfo.AcceptedDbVersions[SetupInfo.AcceptedDbVersionCount++] = w;
        }
    }

    // The log is written under DestDir, so this points DestDir at the Windows folder before
    // flushing. Anything a test put in DestDir is gone afterwards.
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

// The low byte of a word is the major version and the high byte the minor. A zero high byte
// accepts any minor, so 0x006D takes 6D with 26 or 00, while 0x266D takes 6D with 26 and refuses
// 27. A database without a version record counts as version 0, and an empty list accepts nothing.
// The logged build is the major byte in hex.
TEST_F(JudgeTest, AcceptedWords) {
    struct Case {
        std::vector<win::WORD> words;
        std::optional<Version> version;
        bool accepted;
        const char* build;
    };
    const std::vector<Case> cases = {
        {{0x6D}, Version{0x6D, 0x26}, true, "6D"},
        {{0x6D}, Version{0x6D, 0x00}, true, "6D"},
        {{0x6D}, Version{0x6E, 0x26}, false, "6E"},
        {{0x266D}, Version{0x6D, 0x26}, true, "6D"},
        {{0x266D}, Version{0x6D, 0x27}, false, "6D"},
        {{0x266D}, Version{0x26, 0x6D}, false, "26"},
        {{0x0100}, Version{0x00, 0x01}, true, "0"},  // a high word needs its minor byte
        {{0x0001}, Version{0x01, 0x05}, true, "1"},
        {{0x10, 0x20, 0x6D}, Version{0x6D, 0x01}, true, "6D"},
        {{0}, std::nullopt, true, "0"},
        {{0x6D}, std::nullopt, false, "0"},
        {{0}, Version{0x00, 0x07}, true, "0"},
        {{}, Version{0x6D, 0x26}, false, "6D"},
        {{}, std::nullopt, false, "0"},
    };
    for (const Case& c : cases) {
        SetupInfo.AcceptedDbVersionCount = 0;
        for (win::WORD w : c.words) {
            SetupInfo.AcceptedDbVersions[SetupInfo.AcceptedDbVersionCount++] = w;
        }
        // Exactly one line is expected per round, so what earlier rounds logged has to be dropped
        // first.
        ResetLog();
        Installation how;
        how.version = c.version;
        MakeInstallation(machine_, "D:\\CLIENT", how);
        EXPECT_EQ(JudgeDatabase("D:\\CLIENT\\IDB\\MAIN.IDX") != 0, c.accepted) << c.build;
        const std::vector<std::string> expected = {std::string("IAB:Verdict for ") +
                                                   "D:\\CLIENT\\IDB\\MAIN.IDX (build " + c.build +
                                                   ") = " + (c.accepted ? "yes" : "no")};
        EXPECT_EQ(Log(), expected);
    }
}

// The record holds 0 and 6D, so the minor reads as 0: enough for 0x006D, which ignores the minor,
// but not for 0x266D, which wants 26.
TEST_F(JudgeTest, ShortVersionRecordReadsMissingBytesAsZero) {
    machine_.MakeDir("D:\\CLIENT\\IDB");
    support::Bytes db = targettest::Database(std::nullopt);
    targettest::PutRecord(db, targettest::kVersionGid, {0, 0x6D});  // no minor byte
    machine_.WriteFile("D:\\CLIENT\\IDB\\MAIN.IDX", db);
    Accept({0x006D});
    EXPECT_TRUE(JudgeDatabase("D:\\CLIENT\\IDB\\MAIN.IDX"));
    Accept({0x266D});
    EXPECT_FALSE(JudgeDatabase("D:\\CLIENT\\IDB\\MAIN.IDX"));
}

// Judging has a side effect: it deletes MAIN.ind beside the database, accepted or not, and leaves
// the database itself in place.
TEST_F(JudgeTest, CompanionIndexGoesWhateverTheVerdict) {
    Installation yes;
    MakeInstallation(machine_, "D:\\YES", yes);
    Installation no;
    no.version = Version{0x10, 0};
    MakeInstallation(machine_, "D:\\NO", no);
    EXPECT_TRUE(JudgeDatabase("D:\\YES\\IDB\\MAIN.IDX"));
    EXPECT_FALSE(JudgeDatabase("D:\\NO\\IDB\\MAIN.IDX"));
    EXPECT_FALSE(machine_.Exists("D:\\YES\\IDB\\MAIN.ind"));
    EXPECT_FALSE(machine_.Exists("D:\\NO\\IDB\\MAIN.ind"));
    EXPECT_TRUE(machine_.Exists("D:\\YES\\IDB\\MAIN.IDX"));
}

// Read permission alone is not enough for the open. The failure is logged in place of a verdict,
// so no build appears.
TEST_F(JudgeTest, ReadOnlyDatabaseCannotBeOpenedAndIsNotAccepted) {
    MakeInstallation(machine_, "D:\\CLIENT");
    ASSERT_EQ(chmod(machine_.Host("D:\\CLIENT\\IDB\\MAIN.IDX").c_str(), 0444), 0);
    EXPECT_FALSE(JudgeDatabase("D:\\CLIENT\\IDB\\MAIN.IDX"));
    const std::vector<std::string> expected = {"IAB:DBO failed on D:\\CLIENT\\IDB\\MAIN.IDX"};
    EXPECT_EQ(Log(), expected);
}

// The stamp is logged before the verdict, in decimal, with the DOS date in the high word and the
// time in the low one. Day(3, 9) gives 22723 and 18432, which is 1489192960.
TEST_F(JudgeTest, CandidateLogsItsStampAndBecomesTheBest) {
    Installation how;
    how.stamp = Day(3, 9);
    MakeInstallation(machine_, "D:\\CLIENT", how);
    EXPECT_TRUE(CheckCandidate("D:\\CLIENT"));
    EXPECT_EQ(BestTime, StampOf(how.stamp));
    EXPECT_STREQ(BestDir, "D:\\CLIENT");
    const std::vector<std::string> expected = {
        "CFA:Time for D:\\CLIENT\\IDB\\MAIN.IDX = " + std::to_string(StampOf(how.stamp)),
        "IAB:Verdict for D:\\CLIENT\\IDB\\MAIN.IDX (build 6D) = yes"};
    EXPECT_EQ(Log(), expected);
}

// Only a strictly later stamp replaces the best, so TWIN, equal to NEW, does not take over, and
// neither does the second look at OLD. The calls still return true.
TEST_F(JudgeTest, LaterStampWinsAndAnEqualOneKeepsTheFirst) {
    Installation older;
    older.stamp = Day(3);
    Installation newer;
    newer.stamp = Day(9);
    MakeInstallation(machine_, "D:\\OLD", older);
    MakeInstallation(machine_, "D:\\NEW", newer);
    MakeInstallation(machine_, "D:\\TWIN", newer);
    EXPECT_TRUE(CheckCandidate("D:\\OLD"));
    EXPECT_TRUE(CheckCandidate("D:\\NEW"));
    EXPECT_TRUE(CheckCandidate("D:\\TWIN"));
    EXPECT_TRUE(CheckCandidate("D:\\OLD"));
    EXPECT_STREQ(BestDir, "D:\\NEW");
    EXPECT_EQ(BestTime, StampOf(newer.stamp));
}

// The return value says that a main database was found, not that it was accepted; acceptance shows
// in BestTime and BestDir alone.
TEST_F(JudgeTest, NotAcceptedInstallationIsStillAnInstallation) {
    Installation how;
    how.version = Version{0x11, 0};
    MakeInstallation(machine_, "D:\\CLIENT", how);
    EXPECT_TRUE(CheckCandidate("D:\\CLIENT"));
    EXPECT_EQ(BestTime, 0u);
    EXPECT_STREQ(BestDir, "");
}

// The database's id decides, not its presence: OTHER.DB carries 0x01000402 instead of the main id,
// so it is passed over without a log line.
TEST_F(JudgeTest, FolderWithoutMainDatabaseIsNoInstallation) {
    Installation how;
    how.database = false;
    MakeInstallation(machine_, "D:\\CLIENT", how);
    machine_.WriteFile("D:\\CLIENT\\IDB\\OTHER.DB",
                       targettest::Database(Version{0x6D, 0}, 0x01000402));
    EXPECT_FALSE(CheckCandidate("D:\\CLIENT"));
    EXPECT_FALSE(CheckCandidate("D:\\NOWHERE"));
    EXPECT_TRUE(Log().empty());
}

// The main id counts, not the file name, and the search stops at the first match. MAIN.IDX would
// have been accepted, but ALPHA.DB comes before it and its refusal settles the folder.
TEST_F(JudgeTest, FirstMainDatabaseInDirectoryOrderIsJudged) {
    MakeInstallation(machine_, "D:\\CLIENT");
    machine_.WriteFile("D:\\CLIENT\\IDB\\ALPHA.DB", targettest::Database(Version{0x22, 0}));
    targettest::SetDosTime(machine_.Host("D:\\CLIENT\\IDB\\ALPHA.DB"), Day(20));
    EXPECT_TRUE(CheckCandidate("D:\\CLIENT"));
    EXPECT_EQ(BestTime, 0u);  // ALPHA.DB, build 22, is the one judged
    EXPECT_TRUE(
        support::HasLine(Log(), "IAB:Verdict for D:\\CLIENT\\IDB\\ALPHA.DB (build 22) = no"));
}

// A leftover BestTime later than Day(2) would hide D:\OLD unless the check cleared it first.
// Unlike CheckCandidate, this one returns false for an installation whose version is refused.
TEST_F(JudgeTest, AcceptedInstallationCheckStartsAfresh) {
    Installation older;
    older.stamp = Day(2);
    MakeInstallation(machine_, "D:\\OLD", older);
    BestTime = StampOf(Day(28));  // a later find of an earlier search does not count
    EXPECT_TRUE(IsAcceptedInstallation("D:\\OLD"));
    EXPECT_STREQ(BestDir, "D:\\OLD");

    Installation no;
    no.version = Version{0x01, 0};
    MakeInstallation(machine_, "D:\\NO", no);
    EXPECT_FALSE(IsAcceptedInstallation("D:\\NO"));
    EXPECT_FALSE(IsAcceptedInstallation("D:\\NOWHERE"));
}

}  // namespace

namespace {

TEST_F(JudgeTest, WalkPastFoldersDeeperThanAPathCanNameGoesOnBesideThem) {
    // Folders nest on the host deeper than a DOS path can name: the one beyond the limit is
    // never judged, and the walk ends and goes on beside it.
    std::string deep = "D:\\A";
    // Starting from 4 characters and adding 9 a round, 28 rounds reach exactly 256.
    while (deep.size() + 9 <= 256) {
        deep += "\\ABCDEFGH";
    }
    ASSERT_LE(deep.size(), 256u);
    // Its stamp is later than that of D:\B, so if the walk did judge it, BestDir would show it.
    MakeInstallation(machine_, deep + "\\TOODEEP", At(Day(20)));  // beyond 256 characters
    MakeInstallation(machine_, "D:\\B", At(Day(3)));
    SearchTree("D:\\", "VURO.EXE");
    EXPECT_STREQ(BestDir, "D:\\B");
    EXPECT_EQ(BestTime, StampOf(Day(3)));
    // Judging deletes the companion index, so its survival proves that JudgeDatabase did not get
    // here.
    EXPECT_TRUE(machine_.Exists(deep + "\\TOODEEP\\IDB\\MAIN.ind"));  // never judged
}

}  // namespace
