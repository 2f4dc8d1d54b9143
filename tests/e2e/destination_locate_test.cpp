// The client search of a whole setup run: WIN.INI's folder, the drive walk, the judgement of
// each installation, and the user's Exit and Resume during the walk.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/destination_e2e.h"

namespace {

using targete2e::TargetRun;
using targete2e::TimeLine;
using targete2e::Verdict;
using targettest::Day;
using targettest::Installation;
using targettest::MakeInstallation;
using targettest::Version;

// With no version given, the installation carries major 0x6D, which the list {0x6D} set by
// TargetRun accepts, so only its stamp decides whether it wins. Pass another Version to have it
// turned down, or std::nullopt for a database without a version record.
Installation At(support::DosTime stamp, std::optional<Version> version = Version{0x6D, 0x26}) {
    Installation how;
    how.stamp = stamp;
    how.version = version;
    return how;
}

// Compares only the first character and respects case, so drive must be the capital letter that
// the dialog shows.
bool AnyShownOn(const std::vector<std::string>& shown, char drive) {
    for (const auto& folder : shown) {
        if (!folder.empty() && folder[0] == drive) {
            return true;
        }
    }
    return false;
}

TEST(TargetLocate, WinIniFolderAcceptedEndsTheSearchAtOnce) {
    TargetRun run;
    MakeInstallation(run.machine, "D:\\CLIENT", At(Day(4)));
    // Day 20 is later than day 4, so a drive walk would pick this one. That makes the single
    // folder in Shown() proof that no walk took place.
    MakeInstallation(run.machine, "G:\\NEWER", At(Day(20)));  // would win a drive search
    run.AppPath("D:\\CLIENT");
    run.Run("");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.Shown(), std::vector<std::string>{"D:\\CLIENT"});
    const std::vector<std::string> expected = {
        "AppPath = D:\\CLIENT", TimeLine("D:\\CLIENT", Day(4)), Verdict("D:\\CLIENT", "6D", true),
        "Most recent = D:\\CLIENT"};
    std::vector<std::string> lines;
    // Keeps only the search's own lines, in log order. Comparing the whole list then also catches
    // a repeated probe or a second verdict, which separate Logged() checks would let through.
    for (const auto& line : run.log) {
        if (line.rfind("AppPath", 0) == 0 || line.rfind("CFA:", 0) == 0 ||
            line.rfind("IAB:", 0) == 0 || line.rfind("Most recent", 0) == 0) {
            lines.push_back(line);
        }
    }
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(run.Installed("D:\\CLIENT"));
    EXPECT_FALSE(run.Installed("G:\\NEWER"));
    // Neither 205, the question after Exit, nor 215, the not-found dialog, may appear here. The
    // search dialog 202 is not in this list either, although its texts are what Shown() reads.
    EXPECT_EQ(run.result.DialogIds(), (std::vector<long>{201, 213}));
}

TEST(TargetLocate, AppPathWithoutMainDatabaseSearchesEveryFixedDrive) {
    TargetRun run;
    run.machine.MakeDir("D:\\EMPTY\\IDB");
    // The folder has the program file and an IDB folder but no MAIN.IDX. That is enough to reject
    // it before the AppPath line is logged, and the walk then starts at C:.
    run.machine.WriteFile("D:\\EMPTY\\VURO.EXE", "MZ");
    MakeInstallation(run.machine, "G:\\CLIENT", At(Day(4)));
    run.AppPath("D:\\EMPTY");
    run.Run("");
    EXPECT_TRUE(run.LinesFrom("AppPath").empty());
    const auto shown = run.Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "C:\\");
    EXPECT_TRUE(AnyShownOn(shown, 'D'));
    // The walk ends on the installation itself: its IDB subfolder is not shown, and no fixed drive
    // follows G:.
    EXPECT_EQ(shown.back(), "G:\\CLIENT");
    EXPECT_TRUE(run.Logged("Most recent = G:\\CLIENT"));
    EXPECT_TRUE(run.Installed("G:\\CLIENT"));
}

TEST(TargetLocate, NotAcceptedWinIniFolderLeadsToAFreshSearch) {
    TargetRun run;
    // Major 0x50 is not in the accepted list, though day 25 is later than day 2. If the stamp were
    // compared before the verdict counted, this installation would win.
    MakeInstallation(run.machine, "D:\\OLD", At(Day(25), Version{0x50, 0}));
    MakeInstallation(run.machine, "G:\\NEW", At(Day(2)));
    run.AppPath("D:\\OLD");
    run.Run("");
    EXPECT_TRUE(run.Logged("AppPath = D:\\OLD"));
    const auto verdicts = run.LinesFrom("IAB:Verdict");
    // Judged from WIN.INI, again on the walk over D:, then the accepted one on G:.
    const std::vector<std::string> expected = {Verdict("D:\\OLD", "50", false),
                                               Verdict("D:\\OLD", "50", false),
                                               Verdict("G:\\NEW", "6D", true)};
    EXPECT_EQ(verdicts, expected);
    const auto shown = run.Shown();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], "D:\\OLD");
    // The walk begins at the first fixed drive, not at the drive of the rejected folder, which is
    // why D:\OLD gets judged a second time.
    EXPECT_EQ(shown[1], "C:\\");
    EXPECT_TRUE(run.Logged("Most recent = G:\\NEW"));
    EXPECT_TRUE(run.Installed("G:\\NEW"));
    EXPECT_FALSE(run.Installed("D:\\OLD"));
}

TEST(TargetLocate, OnlyFixedDrivesAreSearchedAndAMissingLetterDoesNotEndTheLoop) {
    TargetRun run;
    // Later stamps on the removable and the remote drive would win if they were searched.
    MakeInstallation(run.machine, "A:\\CLIENT", At(Day(28)));
    MakeInstallation(run.machine, "E:\\CLIENT", At(Day(27)));
    // The oldest of the three stamps, on the drive after the missing F:. It can win only if A: and
    // E: are passed over and the loop carries on past the gap.
    MakeInstallation(run.machine, "G:\\CLIENT", At(Day(3)));
    run.Run("");
    const auto shown = run.Shown();
    EXPECT_FALSE(AnyShownOn(shown, 'A'));
    EXPECT_FALSE(AnyShownOn(shown, 'E'));
    EXPECT_TRUE(AnyShownOn(shown, 'D'));
    // The dialog check alone would miss a folder that was probed without being shown, so the log
    // must have no time line for these drives either.
    EXPECT_TRUE(run.LinesFrom("CFA:Time for A:").empty());
    EXPECT_TRUE(run.LinesFrom("CFA:Time for E:").empty());
    EXPECT_TRUE(run.Logged("Most recent = G:\\CLIENT"));
    EXPECT_TRUE(run.Installed("G:\\CLIENT"));
}

TEST(TargetLocate, LaterStampWinsWhereverItWasFound) {
    TargetRun run;
    MakeInstallation(run.machine, "D:\\FIRST", At(Day(9)));
    MakeInstallation(run.machine, "D:\\SECOND", At(Day(3)));
    MakeInstallation(run.machine, "G:\\THIRD", At(Day(12)));
    // Folders are visited by name, so the best stamp moves from FIRST (day 9) past SECOND (day 3,
    // no change) to FOURTH (day 12, hour 11) and last to THIRD, later on the same day. The time of
    // day has to count for THIRD to win.
    MakeInstallation(run.machine, "G:\\FOURTH", At(Day(12, 11)));  // earlier in the day
    run.Run("");
    EXPECT_TRUE(run.Logged(TimeLine("D:\\SECOND", Day(3))));
    EXPECT_TRUE(run.Logged(TimeLine("G:\\FOURTH", Day(12, 11))));
    EXPECT_TRUE(run.Logged("Most recent = G:\\THIRD"));
    EXPECT_TRUE(run.Installed("G:\\THIRD"));
}

TEST(TargetLocate, EqualStampsKeepTheInstallationFoundFirst) {
    TargetRun run;
    MakeInstallation(run.machine, "D:\\ZETA", At(Day(7)));
    // Made after ZETA but found before it, because the walk goes by name and not by order of
    // creation. A later find replaces the best only if its stamp is strictly greater; with
    // "greater or equal", G:\LATER would win.
    MakeInstallation(run.machine, "D:\\ALPHA", At(Day(7)));
    MakeInstallation(run.machine, "G:\\LATER", At(Day(7)));
    run.Run("");
    // Three time lines show that the other two were really compared and lost the tie, rather than
    // never being reached.
    EXPECT_EQ(run.LinesFrom("CFA:Time").size(), 3u);
    EXPECT_TRUE(run.Logged("Most recent = D:\\ALPHA"));
    EXPECT_TRUE(run.Installed("D:\\ALPHA"));
}

TEST(TargetLocate, WalkIsDepthFirstInDirectoryOrderAndStopsAtInstallations) {
    TargetRun run;
    run.machine.MakeDir("D:\\aaa\\bbb");
    // Not accepted: an installation all the same, so its subfolders are left alone, even the
    // accepted one inside it.
    MakeInstallation(run.machine, "D:\\aaa\\ccc", At(Day(5), Version{0x40, 0}));
    MakeInstallation(run.machine, "D:\\aaa\\ccc\\sub", At(Day(28)));
    run.machine.MakeDir("D:\\aaa\\ddd");
    // The program file without a main database is no installation: searched into.
    Installation programOnly;
    programOnly.database = false;
    MakeInstallation(run.machine, "D:\\zzz", programOnly);
    MakeInstallation(run.machine, "D:\\zzz\\inner", At(Day(6)));
    run.machine.MakeDir("D:\\zzz\\inner\\deeper");
    // A plain file in the root must not be taken for a folder, so it is missing from the expected
    // list.
    run.machine.WriteFile("D:\\NOTADIR", "file");
    run.Run("");

    // AAA is finished with all its subfolders before ZZZ begins. CCC is shown but not SUB, and
    // INNER but not DEEPER, since the walk does not enter an installation. Names made in lower
    // case are shown in capitals.
    const std::vector<std::string> expected = {
        "C:\\",         "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\TEMP",
        "D:\\",         "D:\\AAA",     "D:\\AAA\\BBB",        "D:\\AAA\\CCC",
        "D:\\AAA\\DDD", "D:\\ZZZ",     "D:\\ZZZ\\IDB",        "D:\\ZZZ\\INNER",
        "G:\\"};
    EXPECT_EQ(run.Shown(), expected);
    EXPECT_TRUE(run.Logged(Verdict("D:\\AAA\\CCC", "40", false)));
    EXPECT_TRUE(run.LinesFrom("CFA:Time for D:\\AAA\\CCC\\SUB").empty());
    // A time line names the database, so one for D:\ZZZ itself would begin with exactly this
    // prefix. Its absence shows that the folder without MAIN.IDX was not treated as an
    // installation.
    EXPECT_TRUE(run.LinesFrom("CFA:Time for D:\\ZZZ\\IDB").empty());
    EXPECT_TRUE(run.Logged("Most recent = D:\\ZZZ\\INNER"));
    EXPECT_TRUE(run.Installed("D:\\zzz\\inner"));
}

// One accepted list against one database version. The low byte of a word is the major and the high
// byte the minor: 0x266D takes only 0x6D with 0x26, while 0x6D, with a high byte of zero, takes
// major 0x6D with any minor. A missing record counts as version 0, so only a list with the word 0
// accepts it.
struct WordCase {
    const char* name;
    std::vector<std::uint16_t> words;
    std::optional<Version> version;
    bool accepted;
    // The build as the verdict line prints it: the major alone, in hexadecimal without leading
    // zeros. A wrong minor is therefore logged as "6D" too, and "0" stands for a missing record.
    const char* build;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failure messages
// instead of its raw bytes.
void PrintTo(const WordCase& c, std::ostream* out) {
    *out << c.name;
}

class TargetAcceptedWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(TargetAcceptedWords, DecideTheSearch) {
    const WordCase& c = GetParam();
    TargetRun run;
    // Replaces the list that TargetRun set up, and has to come before Run, which hands the package
    // to the setup.
    run.package.AcceptedDbVersions = c.words;
    MakeInstallation(run.machine, "D:\\CLIENT", At(Day(4), c.version));
    run.Run("");
    EXPECT_TRUE(run.Logged(Verdict("D:\\CLIENT", c.build, c.accepted)));
    if (c.accepted) {
        EXPECT_EQ(run.result.exitStatus, 0);
        EXPECT_TRUE(run.Logged("Most recent = D:\\CLIENT"));
        EXPECT_TRUE(run.Installed("D:\\CLIENT"));
    } else {
        EXPECT_TRUE(run.Logged("No previous ver found"));
        // Nothing found: the not-found dialog asks, and its default leaves.
        EXPECT_EQ(run.result.DialogIds(), std::vector<long>{215});
        EXPECT_EQ(run.result.exitStatus, 2);
        EXPECT_FALSE(run.Installed("D:\\CLIENT"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Words, TargetAcceptedWords,
    ::testing::Values(WordCase{"MajorAlone", {0x6D}, Version{0x6D, 0x26}, true, "6D"},
                      WordCase{"MajorAnyMinor", {0x6D}, Version{0x6D, 0x99}, true, "6D"},
                      WordCase{"OtherMajor", {0x6D}, Version{0x6C, 0x26}, false, "6C"},
                      WordCase{"MajorAndMinor", {0x266D}, Version{0x6D, 0x26}, true, "6D"},
                      WordCase{"WrongMinor", {0x266D}, Version{0x6D, 0x27}, false, "6D"},
                      WordCase{"LaterWordInList", {0x10, 0x266D}, Version{0x6D, 0x26}, true, "6D"},
                      WordCase{"MissingRecordWithZero", {0}, std::nullopt, true, "0"},
                      WordCase{"MissingRecordWithoutZero", {0x6D}, std::nullopt, false, "0"},
                      WordCase{"EmptyList", {}, Version{0x6D, 0x26}, false, "6D"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(TargetLocate, ExitDuringTheSearchLeavesWithAnEmptyDestination) {
    TargetRun run;
    // Found at the second probe, just before the Exit: it does not count.
    MakeInstallation(run.machine, "C:\\CLIENT", At(Day(4)));
    MakeInstallation(run.machine, "G:\\CLIENT", At(Day(4)));
    // The first line presses Exit (403) in the search dialog at its second folder, C:\CLIENT; the
    // second confirms the exit in dialog 205.
    run.Run("202 403 @2\n205 403\n");
    EXPECT_EQ(run.result.exitStatus, 2);
    EXPECT_EQ(run.Shown(), (std::vector<std::string>{"C:\\", "C:\\CLIENT"}));
    EXPECT_TRUE(run.Logged(TimeLine("C:\\CLIENT", Day(4))));
    EXPECT_TRUE(run.Logged("User exit"));
    EXPECT_TRUE(run.Logged("User aborted disk search"));
    // An aborted search is kept apart from one that found nothing: it logs its own lines and does
    // not bring up the not-found dialog 215.
    EXPECT_FALSE(run.Logged("No previous ver found"));
    EXPECT_TRUE(run.LinesFrom("Most recent").empty());
    EXPECT_EQ(run.result.DialogIds(), std::vector<long>{205});
    EXPECT_FALSE(run.Installed("C:\\CLIENT"));
    EXPECT_FALSE(run.Installed("G:\\CLIENT"));
}

TEST(TargetLocate, ResumeDuringTheSearchGoesOnWhereItWas) {
    TargetRun run;
    run.machine.MakeDir("D:\\ONE");
    run.machine.MakeDir("D:\\TWO");
    MakeInstallation(run.machine, "G:\\CLIENT", At(Day(4)));
    // The sixth folder shown is D:\ONE, so Exit falls in the middle of drive D:. Answer 407 in
    // dialog 205 resumes, and the expected list has no folder twice and none left out.
    run.Run("202 403 @6\n205 407\n");
    EXPECT_EQ(run.result.exitStatus, 0);
    const std::vector<std::string> expected = {
        "C:\\",    "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\TEMP", "D:\\", "D:\\ONE",
        "D:\\TWO", "G:\\",        "G:\\CLIENT"};
    EXPECT_EQ(run.Shown(), expected);
    EXPECT_FALSE(run.Logged("User exit"));
    EXPECT_FALSE(run.Logged("User aborted disk search"));
    EXPECT_TRUE(run.Logged("Most recent = G:\\CLIENT"));
    const auto dialogs = run.result.Dialogs(205);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Number("result"), 407);
    EXPECT_TRUE(run.Installed("G:\\CLIENT"));
}

TEST(TargetLocate, EveryJudgedDatabaseLosesItsCompanionIndex) {
    TargetRun run;
    MakeInstallation(run.machine, "D:\\YES", At(Day(4)));
    MakeInstallation(run.machine, "D:\\NO", At(Day(4), Version{0x01, 0}));
    Installation unjudged = At(Day(4));
    unjudged.programFile = false;  // never probed, so never judged
    MakeInstallation(run.machine, "G:\\UNJUDGED", unjudged);
    run.Run("");
    EXPECT_TRUE(run.Logged(Verdict("D:\\NO", "1", false)));
    EXPECT_FALSE(run.machine.Exists("D:\\YES\\IDB\\MAIN.ind"));
    // The decisive check of the pair: D:\NO is rejected and not installed into, so only the
    // judging can have removed its companion index.
    EXPECT_FALSE(run.machine.Exists("D:\\NO\\IDB\\MAIN.ind"));
    // Also proves that MakeInstallation creates the companion index; without that, the two checks
    // above would pass on files that never existed.
    EXPECT_TRUE(run.machine.Exists("G:\\UNJUDGED\\IDB\\MAIN.ind"));
    EXPECT_TRUE(run.machine.Exists("D:\\NO\\IDB\\MAIN.IDX"));
}

}  // namespace
