// What Program Manager does with the commands it is sent, straight on its files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/progman/groupfile.h"
#include "platform/progman/manager.h"
#include "support/machine.h"
#include "support/tempdir.h"

namespace {

using win::progman::DecodeGroupFile;
using win::progman::ExecuteString;
using win::progman::GroupFile;

// Tests that change the machine's settings do so before they call Install. After that a command is
// judged by its return value and by the files it leaves on the machine.
class ProgramManager : public ::testing::Test {
  protected:
    // The groups are reset along with each installation, because the active group is kept between
    // ExecuteString calls and would otherwise carry over from an earlier test in the same process.
    void Install() {
        machine_.Install();
        win::progman::ResetGroups();
    }

    // A missing section or key reads as the default, an empty string, which is how the tests show
    // that no further GroupN entry was written. A value longer than 299 characters would come back
    // cut short.
    std::string Ini(const char* section, const char* key) {
        char buffer[300] = {};
        win::GetPrivateProfileString(section, key, "", buffer, sizeof buffer,
                                     "C:\\WINDOWS\\PROGMAN.INI");
        return buffer;
    }

    // Decodes the file as it is on the disk, so a test sees what was really saved. A missing or
    // undecodable file is reported but does not stop the test: the caller gets an empty group,
    // which is why the tests assert the item count before they index items.
    GroupFile Group(const std::string& dosPath) {
        const auto bytes = win::progman::ReadDosFile(dosPath);
        EXPECT_TRUE(bytes.has_value()) << dosPath;
        std::string error;
        auto group = DecodeGroupFile(bytes.value_or(std::vector<std::uint8_t>{}), &error);
        EXPECT_TRUE(group.has_value()) << error;
        return group.value_or(GroupFile{});
    }

    support::TempMachine machine_;
};

// With no group made yet there is no active group to take the item. The refusal must not leave a
// PROGMAN.INI behind either.
TEST_F(ProgramManager, AddItemNeedsAGroup) {
    Install();
    EXPECT_FALSE(ExecuteString("[AddItem(C:\\A.EXE)]"));
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\PROGMAN.INI"));
}

TEST_F(ProgramManager, AddItemFillsWhatItIsNotGivenFromTheCommandLine) {
    Install();
    ASSERT_TRUE(ExecuteString("[CreateGroup(Tools)]"));
    // The name is the file name without folder, extension or arguments, here TOOL, and the icon
    // comes from the program itself, so " /x" stays in the command but not in iconPath. A working
    // folder that was not given stays unset instead of being stored as empty text.
    ASSERT_TRUE(ExecuteString("[AddItem(C:\\APPS\\TOOL.EXE /x)]"));
    const GroupFile group = Group("C:\\WINDOWS\\TOOLS.GRP");
    ASSERT_EQ(group.items.size(), 1u);
    EXPECT_EQ(group.items[0].command, "C:\\APPS\\TOOL.EXE /x");
    EXPECT_EQ(group.items[0].name, "TOOL");
    EXPECT_EQ(group.items[0].iconPath, "C:\\APPS\\TOOL.EXE");
    EXPECT_EQ(group.items[0].iconIndex, 0);
    EXPECT_FALSE(group.items[0].workingDir.has_value());
}

TEST_F(ProgramManager, AddItemTakesEveryArgument) {
    Install();
    ASSERT_TRUE(ExecuteString("[CreateGroup(Tools)]"));
    // Quotes keep blanks and commas inside one argument, so "Alpha, the tool" counts as one of the
    // nine. Their order is command, name, icon file, icon index, x, y, working folder, hot key,
    // minimized.
    ASSERT_TRUE(ExecuteString(
        "[AddItem(\"C:\\MY APPS\\A.EXE\",\"Alpha, the tool\",C:\\ICONS.DLL,2,100,200,C:\\WORK,"
        "833,1)]"));
    const GroupFile group = Group("C:\\WINDOWS\\TOOLS.GRP");
    ASSERT_EQ(group.items.size(), 1u);
    const auto& item = group.items[0];
    EXPECT_EQ(item.command, "C:\\MY APPS\\A.EXE");
    EXPECT_EQ(item.name, "Alpha, the tool");
    EXPECT_EQ(item.iconPath, "C:\\ICONS.DLL");
    EXPECT_EQ(item.iconIndex, 2);
    EXPECT_EQ(item.x, 100);
    EXPECT_EQ(item.y, 200);
    EXPECT_EQ(item.workingDir, "C:\\WORK");
    EXPECT_EQ(item.hotKey, 833);
    EXPECT_TRUE(item.minimized);
}

TEST_F(ProgramManager, MalformedOrUnknownCommandsAreRefusedAndChangeNothing) {
    Install();
    // Tools exists and is active, so a refused AddItem below fails because of its arguments and
    // not for want of a group.
    ASSERT_TRUE(ExecuteString("[CreateGroup(Tools)]"));
    const std::string before = machine_.ReadFile("C:\\WINDOWS\\TOOLS.GRP");
    // The numeric arguments are checked up to the hot key, the eighth. Ten arguments are one too
    // many, ShowGroup needs a show command and takes neither 0 nor 9, and a command without its
    // brackets is not accepted.
    const char* refused[] = {
        "[AddItem()]",
        "[AddItem(,Name)]",
        "[AddItem(A.EXE,A,,x)]",      // icon index not a number
        "[AddItem(A.EXE,A,,0,5)]",    // one coordinate
        "[AddItem(A.EXE,A,,0,5,y)]",  // a coordinate not a number
        "[AddItem(A.EXE,A,,,,,,key)]",
        "[AddItem(1,2,3,4,5,6,7,8,9,10)]",
        "[ShowGroup(Tools)]",
        "[ShowGroup(Tools,0)]",
        "[ShowGroup(Tools,9)]",
        "[ShowGroup(Nowhere,1)]",
        "[CreateGroup()]",
        "[CreateGroup(A,B,C)]",
        "[DeleteGroup(Tools)]",
        "[CreateGroup(Tools",
        "CreateGroup(Tools)",
        "",
    };
    for (const char* command : refused) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(ExecuteString(command));
    }
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\TOOLS.GRP"), before);
    // Group1 is Tools. An entry for Group2 would mean that one of the refused CreateGroup forms
    // had registered a group all the same.
    EXPECT_EQ(Ini("Groups", "Group2"), "");
}

TEST_F(ProgramManager, SeveralCommandsInOneStringRunInOrderAndStopAtTheFirstFailure) {
    Install();
    // A blank between two commands is allowed. Both items go into A because CreateGroup makes its
    // group the active one.
    EXPECT_TRUE(ExecuteString("[CreateGroup(A)][AddItem(A1.EXE)] [AddItem(A2.EXE)]"));
    EXPECT_EQ(Group("C:\\WINDOWS\\A.GRP").items.size(), 2u);
    // A failure undoes nothing: A3.EXE was added before ShowGroup failed and stays, while A4.EXE
    // is not reached. That gives 2 + 1 = 3 items.
    EXPECT_FALSE(ExecuteString("[AddItem(A3.EXE)][ShowGroup(Missing,1)][AddItem(A4.EXE)]"));
    const GroupFile group = Group("C:\\WINDOWS\\A.GRP");
    ASSERT_EQ(group.items.size(), 3u);
    EXPECT_EQ(group.items[2].command, "A3.EXE");
}

TEST_F(ProgramManager, CreateGroupOfAnExistingGroupMakesItActive) {
    Install();
    ASSERT_TRUE(ExecuteString("[CreateGroup(First)][CreateGroup(Second)]"));
    // Second is active after the line above, so ONE.EXE arriving in First proves the switch. The
    // name is matched without regard to case.
    ASSERT_TRUE(ExecuteString("[CreateGroup(FIRST)][AddItem(ONE.EXE)]"));
    EXPECT_EQ(Group("C:\\WINDOWS\\FIRST.GRP").items.size(), 1u);
    EXPECT_TRUE(Group("C:\\WINDOWS\\SECOND.GRP").items.empty());
    EXPECT_EQ(Ini("Groups", "Group3"), "");
    EXPECT_EQ(Ini("Groups", "Order"), "1 2");
    // ShowGroup makes its group the active one too.
    ASSERT_TRUE(ExecuteString("[ShowGroup(Second,2)][AddItem(TWO.EXE)]"));
    const GroupFile second = Group("C:\\WINDOWS\\SECOND.GRP");
    EXPECT_EQ(second.items.size(), 1u);
    EXPECT_EQ(second.showCommand, 2);  // minimized
}

TEST_F(ProgramManager, CreateGroupMayNameItsGroupFile) {
    Install();
    // The second argument replaces the file name that would be made from the title. A bare name is
    // placed in C:\WINDOWS.
    ASSERT_TRUE(ExecuteString("[CreateGroup(Games,GAMES2.GRP)]"));
    EXPECT_EQ(Ini("Groups", "Group1"), "C:\\WINDOWS\\GAMES2.GRP");
    EXPECT_EQ(Group("C:\\WINDOWS\\GAMES2.GRP").name, "Games");
}

// A group-file path with blanks at either end is stored as it is read back, so the group is
// found again instead of being made a second time.
TEST_F(ProgramManager, GroupFilePathWithBlanksAroundItIsFoundAgain) {
    // The blanks are inside the quotes, so they are part of the argument: on both sides, a tab in
    // front of a full path, and behind the name.
    for (const char* given :
         {"\" GAMES2.GRP \"", "\"\tC:\\WINDOWS\\GAMES2.GRP\"", "\"GAMES2.GRP  \""}) {
        SCOPED_TRACE(given);
        Install();
        // The machine is shared by the rounds. Without its PROGMAN.INI, the group of the next
        // round is numbered Group1 again.
        std::filesystem::remove(machine_.Host("C:\\WINDOWS\\PROGMAN.INI"));
        ASSERT_TRUE(ExecuteString(std::string("[CreateGroup(Games,") + given + ")]"));
        EXPECT_EQ(Ini("Groups", "Group1"), "C:\\WINDOWS\\GAMES2.GRP");
        // Forgetting the groups makes the next command find Games through the stored path, which
        // is the step that stray blanks would break.
        win::progman::ResetGroups();
        ASSERT_TRUE(ExecuteString("[CreateGroup(Games)][AddItem(ONE.EXE)]"));
        EXPECT_EQ(Ini("Groups", "Group2"), "");
        EXPECT_EQ(Group("C:\\WINDOWS\\GAMES2.GRP").items.size(), 1u);
        std::filesystem::remove(machine_.Host("C:\\WINDOWS\\GAMES2.GRP"));
    }
}

// A group file named by a command or listed in PROGMAN.INI is a DOS path on the machine,
// whatever it looks like: a host path outside the machine is never written.
TEST_F(ProgramManager, GroupFilePathsNeverLeaveTheMachine) {
    support::TempDir outside("progman-outside");
    const std::string host = outside.path().string();
    GroupFile old;
    old.name = "Old";
    // OLD.GRP is a valid group file, so refusing it later cannot be put down to bad contents.
    const auto oldBytes = win::progman::EncodeGroupFile(old);
    ASSERT_TRUE(oldBytes.has_value());
    support::WriteHostFile(outside.path() / "OLD.GRP", {oldBytes->begin(), oldBytes->end()});
    support::WriteHostText(outside.path() / "EXIST.GRP", "keep");
    Install();

    EXPECT_FALSE(ExecuteString("[CreateGroup(Evil," + host + "/EVIL.GRP)]"));
    EXPECT_FALSE(ExecuteString("[CreateGroup(Evil," + host + "/EXIST.GRP)]"));
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "EVIL.GRP"));
    EXPECT_EQ(support::ReadHostText(outside.path() / "EXIST.GRP"), "keep");

    // Nor does a listed group file on the host become the group that items go into.
    win::WritePrivateProfileString("Groups", "Group1", (host + "/OLD.GRP").c_str(),
                                   "C:\\WINDOWS\\PROGMAN.INI");
    win::WritePrivateProfileString("Groups", "Order", "1", "C:\\WINDOWS\\PROGMAN.INI");
    // The entries were written behind Program Manager's back, so the groups are reset to have the
    // list read again.
    win::progman::ResetGroups();
    EXPECT_FALSE(ExecuteString("[AddItem(C:\\X.EXE)]"));
    EXPECT_FALSE(ExecuteString("[ShowGroup(Old,2)]"));
    EXPECT_EQ(support::ReadHostFile(outside.path() / "OLD.GRP"),
              std::vector<unsigned char>(oldBytes->begin(), oldBytes->end()));

    // The same text with a drive's folder behind it is a group file on the machine.
    machine_.MakeDir("C:\\SRV");
    // The slashes are taken as DOS separators and the path as one on drive C, giving
    // C:\SRV\INSIDE.GRP.
    ASSERT_TRUE(ExecuteString("[CreateGroup(Inside,/srv/INSIDE.GRP)]"));
    EXPECT_EQ(Group("C:\\SRV\\INSIDE.GRP").name, "Inside");
}

TEST_F(ProgramManager, GroupFileNamesFitEightDotThree) {
    Install();
    // Blanks are dropped and eight letters kept, giving HALVANAO. The next title shortens to the
    // same name, so its last character becomes a digit: HALVANA1. A title with no usable character
    // falls back to GROUP.
    ASSERT_TRUE(ExecuteString("[CreateGroup(Halvana Online Services)]"));
    ASSERT_TRUE(ExecuteString("[CreateGroup(Halvana Online Extras)]"));
    ASSERT_TRUE(ExecuteString("[CreateGroup(***)]"));
    EXPECT_EQ(Ini("Groups", "Group1"), "C:\\WINDOWS\\HALVANAO.GRP");
    EXPECT_EQ(Ini("Groups", "Group2"), "C:\\WINDOWS\\HALVANA1.GRP");
    EXPECT_EQ(Ini("Groups", "Group3"), "C:\\WINDOWS\\GROUP.GRP");
}

TEST_F(ProgramManager, RefusedCommandsAreNamedWithoutCase) {
    // The list is split at commas, and the blank after one does not become part of the name.
    machine_.Set("progman", "Refuse", "additem, ShowGroup");
    Install();
    EXPECT_TRUE(ExecuteString("[CreateGroup(A)]"));
    EXPECT_FALSE(ExecuteString("[AddItem(A.EXE)]"));
    EXPECT_FALSE(ExecuteString("[ShowGroup(A,1)]"));
    EXPECT_TRUE(Group("C:\\WINDOWS\\A.GRP").items.empty());
}

TEST_F(ProgramManager, AFullDiskLosesNoItem) {
    machine_.Set("disk C", "BytesPerSector", "512");
    machine_.Set("disk C", "SectorsPerCluster", "1");
    // This leaves 3072 / 512 = 6 clusters in all for what the test writes.
    machine_.Set("disk C", "FreeBytes", "3072");
    Install();
    ASSERT_TRUE(ExecuteString("[CreateGroup(A)][AddItem(ONE.EXE)]"));
    const std::string before = machine_.ReadFile("C:\\WINDOWS\\A.GRP");
    // Each item brings about 700 bytes; the rewritten file does not fit beside the old one.
    bool refused = false;
    // The limit of four tries makes the test fail at the assertion below if the disk never fills,
    // instead of looping on.
    for (int i = 0; i < 4 && !refused; ++i) {
        refused = !ExecuteString("[AddItem(MORE.EXE)]");
    }
    ASSERT_TRUE(refused);
    const GroupFile group = Group("C:\\WINDOWS\\A.GRP");
    EXPECT_GE(group.items.size(), 1u);
    EXPECT_EQ(group.items[0].command, "ONE.EXE");
    // The unfinished new file is removed again, so a refused save does not keep the space it had
    // taken.
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\PMGROUP.$$$"));
}

}  // namespace
