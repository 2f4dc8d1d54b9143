// The destination a user types (the not-found and the review dialog), and the space checks
// before the install.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/destination_e2e.h"

namespace {

using targete2e::TargetRun;
using targettest::Day;
using targettest::Installation;
using targettest::MakeInstallation;

constexpr char kNotValid[] =
    "You've entered a directory name that is not valid.\n\nPlease check your typing and try "
    "again.";
constexpr char kNoRoom[] =
    "There isn't enough room on the drive you specified to update Halvana.\n\nPlease make more "
    "space available to continue.";

// Box texts are compared for equality, so the doubled blanks and line breaks count. The total is
// put in as plain bytes, and 0 is a valid value here: the read-only drive test expects it.
std::string RetryText(unsigned long total) {
    return "There is not enough disk space to update Halvana.  At least " + std::to_string(total) +
           " free bytes are required for this update.\n\nTo make more disk space available, "
           "switch to the Windows File Manager to delete any unnecessary files on your hard "
           "disk.  Then, return to Setup and select 'Try  Again'.\n\nSelecting 'Cancel' will "
           "exit Setup.";
}

// Installations that the drive walk passes by (no program file), so only typing finds them;
// H: is a fixed drive with almost no room.
void TypedOnlyInstallations(TargetRun& run) {
    Installation typedOnly;
    typedOnly.programFile = false;
    MakeInstallation(run.machine, "D:\\CLIENT", typedOnly);
    // The middle folder has 17 characters, and the table still expects this path to be accepted.
    MakeInstallation(run.machine, "D:\\LONGDIRECTORYNAME\\CLIENT", typedOnly);
    run.machine.AddDrive('H', "fixed");
    // 512 * 8 makes a cluster of 4096 bytes, and 4096 free bytes leave just one of them. The
    // not-found test looks for both figures in the log.
    run.machine.Set("disk H", "BytesPerSector", "512");
    run.machine.Set("disk H", "SectorsPerCluster", "8");
    run.machine.Set("disk H", "FreeBytes", "4096");
    MakeInstallation(run.machine, "H:\\CLIENT", typedOnly);
}

// The typed texts in order: every one but the last is refused.
const std::vector<std::pair<std::string, const char*>> kTypedTable = {
    {"D:CLIENT", kNotValid},
    {"1:\\X", kNotValid},
    {"D:\\CLI+ENT", kNotValid},
    {"D:\\ABCDEFGHI", kNotValid},
    {"D:\\CLIENT\\README.TEXT", kNotValid},
    {"D:\\", kNotValid},         // well formed, but no installation
    {"D:\\NOWHERE", kNotValid},  // well formed, but missing
    {"H:\\CLIENT", kNoRoom},     // an accepted installation on a full drive
    {"D:\\LONGDIRECTORYNAME\\CLIENT\\", nullptr},
};

// Builds one answer line for each table entry, such as "215 408 D:CLIENT". A refused text brings
// the same dialog back, so the next line answers it again until the last entry is accepted.
std::string TypedAnswers(int dialog) {
    std::string answers;
    for (const auto& [text, box] : kTypedTable) {
        answers += std::to_string(dialog) + " 408 " + text + "\n";
    }
    return answers;
}

// Eight of the nine entries name a box, so eight error boxes but nine dialogs are expected. The
// field is compared with the text as typed, which for the last entry still includes the trailing
// backslash.
void ExpectTableBoxesAndFields(const TargetRun& run, int dialog) {
    std::vector<std::string> expectedBoxes;
    for (const auto& [text, box] : kTypedTable) {
        if (box != nullptr) {
            expectedBoxes.push_back(box);
        }
    }
    EXPECT_EQ(run.result.BoxTexts("error"), expectedBoxes);
    const auto dialogs = run.result.Dialogs(dialog);
    // Stops the helper before the loop indexes past the shorter list.
    ASSERT_EQ(dialogs.size(), kTypedTable.size());
    for (std::size_t i = 0; i < dialogs.size(); ++i) {
        EXPECT_EQ(dialogs[i]["edit"], kTypedTable[i].first);
        EXPECT_EQ(dialogs[i].Number("result"), 408);
    }
}

// No installation here has a program file, so the search finds nothing and the run opens dialog
// 215.
TEST(TargetDirectory, TypedTableThroughTheNotFoundDialog) {
    TargetRun run;
    TypedOnlyInstallations(run);
    run.Run(TypedAnswers(215));
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.Logged("No previous ver found"));
    ExpectTableBoxesAndFields(run, 215);
    EXPECT_EQ(run.result.Dialogs(215)[0]["text"], "Halvana 2.5 for Windows");
    // The trailing backslash is not kept.
    EXPECT_TRUE(run.Installed("D:\\LONGDIRECTORYNAME\\CLIENT"));
    EXPECT_EQ(run.RecordedAppPath(), "D:\\LONGDIRECTORYNAME\\CLIENT");
    EXPECT_TRUE(run.Logged("Drive H: cluster size = 4096, free space = 4096"));
    EXPECT_TRUE(run.Logged("Won't fit"));
    const auto ids = run.result.DialogIds();
    // Guards the index below, which would wrap around with fewer than two dialogs.
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[ids.size() - 2], 201);  // then the welcome, Update, and the completion
}

TEST(TargetDirectory, TypedTableThroughTheReviewDialog) {
    TargetRun run;
    TypedOnlyInstallations(run);
    // A complete installation, so the search succeeds and the run starts at the welcome. Its 402
    // opens the review, which takes all the typed answers.
    MakeInstallation(run.machine, "G:\\FOUND");
    run.Run("201 402\n" + TypedAnswers(208));
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.Logged("Most recent = G:\\FOUND"));
    ExpectTableBoxesAndFields(run, 208);
    EXPECT_TRUE(run.Installed("D:\\LONGDIRECTORYNAME\\CLIENT"));
    EXPECT_EQ(run.RecordedAppPath(), "D:\\LONGDIRECTORYNAME\\CLIENT");
    // The typed directory replaces the found one; the update must not reach both.
    EXPECT_FALSE(run.Installed("G:\\FOUND"));
    // The review checked the space already: no second estimate before the install.
    EXPECT_EQ(run.LinesFrom("Total = ").size(), 2u);  // H:, then the accepted one
}

TEST(TargetDirectory, RejectedTextStaysAndRestoreBringsBackTheDestination) {
    TargetRun run;
    MakeInstallation(run.machine, "G:\\FOUND");
    // Opens the review, tries a missing directory, restores with 409 and accepts the restored text
    // with 408.
    run.Run("201 402\n208 408 D:\\NOWHERE\n208 409\n208 408\n");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    const auto dialogs = run.result.Dialogs(208);
    // A record holds the field as it stood when the button was pressed. The restore therefore
    // still shows the refused text, and its effect appears only in the third record.
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[0]["edit"], "D:\\NOWHERE");  // typed, and refused
    EXPECT_EQ(dialogs[1]["edit"], "D:\\NOWHERE");  // kept after the refusal
    EXPECT_EQ(dialogs[1].Number("result"), 409);
    EXPECT_EQ(dialogs[2]["edit"], "G:\\FOUND");  // restored
    EXPECT_EQ(run.result.BoxTexts("error"), std::vector<std::string>{kNotValid});
    EXPECT_TRUE(run.Installed("G:\\FOUND"));
}

TEST(TargetDirectory, CancelInTheReviewKeepsTheDestination) {
    TargetRun run;
    MakeInstallation(run.machine, "G:\\FOUND");
    Installation typedOnly;
    typedOnly.programFile = false;
    // D:\OTHER is a real installation that only typing would reach. Were it missing, the run could
    // leave it alone because it was refused, and the test would prove nothing about Cancel.
    MakeInstallation(run.machine, "D:\\OTHER", typedOnly);
    run.Run("201 402\n208 406 D:\\OTHER\n201 401\n");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    // The second 201 shows that Cancel leads back to the welcome, and its 401 then installs to the
    // found directory.
    EXPECT_EQ(run.result.DialogIds(), (std::vector<long>{201, 208, 201, 213}));
    EXPECT_TRUE(run.Installed("G:\\FOUND"));
    EXPECT_FALSE(run.Installed("D:\\OTHER"));
}

// Elsewhere a trailing backslash is dropped, but "G:" alone would mean the current directory of
// the drive, so a root has to keep it.
TEST(TargetDirectory, DriveRootIsKeptWithItsBackslash) {
    TargetRun run;
    Installation typedOnly;
    typedOnly.programFile = false;
    MakeInstallation(run.machine, "G:\\", typedOnly);
    run.Run("215 408 G:\\\n");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.Installed("G:\\"));
    EXPECT_EQ(run.RecordedAppPath(), "G:\\");
    EXPECT_TRUE(run.result.BoxTexts("error").empty());
    EXPECT_TRUE(run.Logged("It'll fit"));
}

TEST(TargetDirectory, NotEnoughRoomAsksToRetryWithTheTotal) {
    TargetRun run;
    MakeInstallation(run.machine, "G:\\CLIENT");
    run.machine.Set("disk G", "BytesPerSector", "512");
    run.machine.Set("disk G", "SectorsPerCluster", "8");
    run.machine.Set("disk G", "FreeBytes", "4096");
    run.package.AddFile("BIG.DAT", std::string(10000, 'x'));
    // The first retry finds the drive unchanged, so the same total is asked for again; the second
    // answer gives up.
    run.Run("retry retry\nretry cancel\n");
    // README.TXT 4096 + BIG.DAT 12288.
    const std::string text = RetryText(4096 + 12288);
    EXPECT_EQ(run.result.BoxTexts("retry"), (std::vector<std::string>{text, text}));
    EXPECT_EQ(run.LinesFrom("Won't fit").size(), 2u);
    EXPECT_EQ(run.result.exitStatus, 2);  // declined before anything was installed
    EXPECT_FALSE(run.Installed("G:\\CLIENT"));
}

TEST(TargetDirectory, PresetDestinationOnAReadOnlyDriveNamesNoBytes) {
    TargetRun run;
    MakeInstallation(run.machine, "G:\\CLIENT");
    // Write permission is taken away for the run only and given back before the checks, so a
    // failed check cannot leave the folder read-only.
    std::filesystem::permissions(run.machine.Host("G:\\"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    run.Run("retry cancel\n", {"-P", "G:\\CLIENT"});
    std::filesystem::permissions(run.machine.Host("G:\\"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    EXPECT_TRUE(run.Logged("G:\\ not writable"));
    // The drive is turned down as not writable, and the box then names 0 bytes because there is no
    // space figure to give.
    EXPECT_EQ(run.result.BoxTexts("retry"), std::vector<std::string>{RetryText(0)});
    EXPECT_TRUE(run.Shown().empty());  // no search with a preset destination
}

TEST(TargetDirectory, PresetDestinationOnAMissingDriveIsNotValid) {
    TargetRun run;  // F: does not exist
    // The retry answer goes unused: a missing drive brings the error box and no retry question.
    run.Run("retry cancel\n", {"-P", "F:\\CLIENT"});
    EXPECT_TRUE(run.Logged("Drive F: does not exist"));
    EXPECT_TRUE(run.result.BoxTexts("retry").empty());
    EXPECT_EQ(run.result.BoxTexts("error"), std::vector<std::string>{kNotValid});
    // No total in the log shows that the run gave up on the drive before estimating space.
    EXPECT_TRUE(run.LinesFrom("Total = ").empty());
    EXPECT_EQ(run.result.exitStatus, 2);  // nothing was installed
}

}  // namespace
