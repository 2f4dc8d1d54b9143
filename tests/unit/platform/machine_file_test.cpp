/*
 * Feeds machine files as text to the loader and checks the resulting machine, or the refusal. The
 * text is written to a file in the fixture's temporary root, which is also the folder that
 * relative drive folders start from. Accepted files show parsing rules and defaults; refused ones
 * must throw a runtime_error, in most cases checked for a message that names the cause or the
 * file. Only the last test looks at the installed machine rather than at a loaded one.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "machine_fixture.h"
#include "platform/machine.h"

namespace platform_test {
namespace {

class MachineFileTest : public MachineTest {
  protected:
    // Each call overwrites the same file, and its name is what the error messages are expected to
    // contain.
    win::MachineSpec Load(const std::string& text) {
        WriteHost(Root() / "m.ini", text);
        return win::LoadMachineFile(Root() / "m.ini");
    }
};

TEST_F(MachineFileTest, ReadsEveryKeyOfTheExample) {
    // The text mixes CRLF line ends, a lower-case drive letter, an upper-case type, uneven blanks
    // and trailing comments, so each must be tolerated while the values are read.
    const win::MachineSpec machine = Load(
        "[drives]\r\n"
        "; letter = type[, host folder]\r\n"
        "A = removable\r\n"
        "C = fixed, drive_c\r\n"
        "D = fixed, /srv/dos/d\r\n"
        "e = REMOTE , cd\r\n"
        "[windows]\r\n"
        "WindowsDir = C:\\WIN31\\          ; default C:\\WINDOWS\r\n"
        "TempDir    = D:\\TMP\r\n"
        "[display]\r\n"
        "BitsPerPixel = 8\r\nPlanes = 1\r\nColors = 256\r\nWidth = 800\r\nHeight = 600\r\n"
        "[running]\r\n"
        "Modules = VURO.EXE, VSHARE.386   ; names\r\n"
        "Windows = NUV Frame\r\n"
        "[disk C]\r\n"
        "BytesPerSector = 512\r\nSectorsPerCluster = 16\r\nFreeBytes = 3000000\r\n"
        "[progman]\r\nRunning = 0\r\nMinimized = 1\r\nRefuse = CreateGroup, AddItem\r\n"
        "SecondServer = 1\r\n"
        "[exec]\r\nResult = 2\r\nCommand =\r\n");
    ASSERT_EQ(machine.drives.size(), 4u);
    EXPECT_EQ(machine.drives.at('A').kind, win::DriveKind::Removable);
    EXPECT_TRUE(machine.drives.at('A').hostFolder.empty());
    // A relative folder starts at the machine file's own folder, while D's absolute folder is kept
    // as written.
    EXPECT_EQ(machine.drives.at('C').hostFolder, Root() / "drive_c");
    EXPECT_EQ(machine.drives.at('D').hostFolder, fs::path("/srv/dos/d"));
    EXPECT_EQ(machine.drives.at('E').kind, win::DriveKind::Remote);
    EXPECT_EQ(machine.drives.at('E').hostFolder, Root() / "cd");
    // The trailing backslash, the padding and the comment are all dropped.
    EXPECT_EQ(machine.windowsDir, "C:\\WIN31");
    // SystemDir is not given, so it follows the configured Windows folder: C:\WIN31 gives
    // C:\WIN31\SYSTEM.
    EXPECT_EQ(machine.systemDir, "C:\\WIN31\\SYSTEM");
    EXPECT_EQ(machine.tempDir, "D:\\TMP");
    EXPECT_EQ(machine.display.bitsPerPixel, 8);
    EXPECT_EQ(machine.display.colors, 256);
    EXPECT_EQ(machine.display.width, 800);
    EXPECT_EQ(machine.display.height, 600);
    EXPECT_EQ(machine.modules, (std::vector<std::string>{"VURO.EXE", "VSHARE.386"}));
    EXPECT_EQ(machine.windowClasses, (std::vector<std::string>{"NUV Frame"}));
    ASSERT_EQ(machine.disks.count('C'), 1u);
    EXPECT_EQ(machine.disks.at('C').sectorsPerCluster, 16u);
    EXPECT_EQ(machine.disks.at('C').freeBytes, 3000000u);
    EXPECT_FALSE(machine.progman.running);
    EXPECT_TRUE(machine.progman.minimized);
    EXPECT_TRUE(machine.progman.secondServer);
    EXPECT_EQ(machine.progman.refuse, (std::vector<std::string>{"CreateGroup", "AddItem"}));
    EXPECT_EQ(machine.exec.result, 2u);
    // A key with nothing after '=' gives an empty list of words, not one empty word.
    EXPECT_TRUE(machine.exec.command.empty());
}

TEST_F(MachineFileTest, DefaultsWhenSectionsAreMissing) {
    // Only a drive is given, so every other value checked here is a default. System and temporary
    // folders are both derived from C:\WINDOWS.
    const win::MachineSpec machine = Load("[drives]\nC = fixed, c\n");
    EXPECT_EQ(machine.windowsDir, "C:\\WINDOWS");
    EXPECT_EQ(machine.systemDir, "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(machine.tempDir, "C:\\WINDOWS\\TEMP");
    EXPECT_EQ(machine.display.bitsPerPixel, 24);
    EXPECT_EQ(machine.display.colors, -1);
    EXPECT_EQ(machine.display.width, 640);
    EXPECT_TRUE(machine.progman.running);
    EXPECT_EQ(machine.exec.result, 33u);
}

// Only a ";" at the start or after a blank begins a comment; one inside a word is text.
TEST_F(MachineFileTest, SemicolonAfterABlankStartsAComment) {
    const win::MachineSpec machine = Load(
        "[running]\n"
        "Modules = A.EXE;B.EXE ; the rest is a comment, C.EXE\n"
        "Windows =  ; nothing but a comment\n");
    // The first semicolon has no blank before it and stays in the name. The comma after the real
    // comment start separates nothing, so C.EXE is not a second module.
    EXPECT_EQ(machine.modules, (std::vector<std::string>{"A.EXE;B.EXE"}));
    EXPECT_TRUE(machine.windowClasses.empty());
}

TEST_F(MachineFileTest, SectionsAndKeysIgnoreCaseAndTheFirstMatchWins) {
    // The second [windows] section is ignored as a whole: its SystemDir is not used even though
    // the first section has none, and the folder is derived from C:\FIRST instead. For drives, "c"
    // and "C" are the same key and the first line counts.
    const win::MachineSpec machine = Load(
        "[WINDOWS]\nwindowsdir = C:\\FIRST\nWindowsDir = C:\\SECOND\n"
        "[windows]\nSystemDir = C:\\IGNORED\n"
        "[Drives]\nc = fixed, one\nC = fixed, two\n");
    EXPECT_EQ(machine.windowsDir, "C:\\FIRST");
    EXPECT_EQ(machine.systemDir, "C:\\FIRST\\SYSTEM");
    EXPECT_EQ(machine.drives.at('C').hostFolder, Root() / "one");
}

TEST_F(MachineFileTest, CommandIsSplitIntoWordsWithQuotesGrouping) {
    // Quotes group words and are then removed, also in the middle of one: x"y z" becomes "xy z".
    // The %s stays as text, to be filled in when a program is started.
    const win::MachineSpec machine =
        Load("[exec]\nCommand = \"/opt/my tools/run\"  --line=%s \"two words\" x\"y z\"\n");
    EXPECT_EQ(machine.exec.command,
              (std::vector<std::string>{"/opt/my tools/run", "--line=%s", "two words", "xy z"}));
}

TEST_F(MachineFileTest, MalformedFilesAreRefusedWithOneLine) {
    // Each text has one fault. The numeric ones lie just outside their ranges: 65536 is one more
    // than 16 bits hold, and -1 is one below the accepted zero.
    const char* cases[] = {
        "[drives]\nC = floppy, c\n",        // unknown type
        "[drives]\nCD = fixed, c\n",        // not a letter
        "[drives\nC = fixed, c\n",          // header without ']'
        "[drives]\njust text\n",            // no '='
        "C = fixed, c\n",                   // outside any section
        "[display]\nWidth = wide\n",        // not a number
        "[exec]\nCommand = \"/bin/true\n",  // unterminated quote
        "[progman]\nRunning = 7\n",         // out of range
        "[disk C]\nBytesPerSector = 65536\n",
        "[disk C]\nSectorsPerCluster = -1\n",
    };
    for (const char* text : cases) {
        try {
            Load(text);
            // Reached only when the loader did not throw; the failure is recorded and the loop
            // goes on with the next text.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            // The message must stay on one line and name the file.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            EXPECT_NE(message.find("m.ini"), std::string::npos) << message;
        }
    }
}

// A NUL in a drive's folder would cut the host name short and make every path on the drive
// the same folder, so that a search through it never ends.
TEST_F(MachineFileTest, ADriveFolderWithAControlCharacterIsRefused) {
    // The first string is built with an explicit length of 8, as its NUL would otherwise end it
    // after "dri". The others hold a low control character and DEL.
    for (const std::string& folder :
         {std::string("dri\0ve_d", 8), std::string("dri\x01ve"), std::string("a\x7F")}) {
        try {
            // C is valid and D carries the bad folder, so the message must name the right drive.
            Load("[drives]\nC = fixed, c\nD = fixed, " + folder + "\n");
            ADD_FAILURE() << "accepted a control character";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what())
                          .find("drive D: its host folder holds a control "
                                "character"),
                      std::string::npos)
                << error.what();
        }
    }
}

// Some drives report no sector or cluster size at all, and a machine can simulate them.
TEST_F(MachineFileTest, ZeroSectorAndClusterSizesAreAccepted) {
    // Zero is the lowest accepted value and must come back as zero, not be replaced by a default.
    const win::MachineSpec machine =
        Load("[drives]\nC = fixed, c\n[disk C]\nBytesPerSector = 0\nSectorsPerCluster = 0\n");
    EXPECT_EQ(machine.disks.at('C').bytesPerSector, 0u);
    EXPECT_EQ(machine.disks.at('C').sectorsPerCluster, 0u);
}

TEST_F(MachineFileTest, ByteOrderMarkIsPassedOver) {
    // The three mark bytes stand before the '[' and would otherwise keep the first line from being
    // read as a section header.
    const win::MachineSpec machine = Load("\xEF\xBB\xBF[drives]\r\nC = fixed, c\r\n");
    EXPECT_EQ(machine.drives.at('C').hostFolder, Root() / "c");
}

TEST_F(MachineFileTest, MissingFileIsRefused) {
    EXPECT_THROW(win::LoadMachineFile(Root() / "absent.ini"), std::runtime_error);
}

TEST_F(MachineFileTest, InstallMakesTheMachineCurrent) {
    // The fixture's setup has already installed a machine, so the test needs no steps of its own.
    EXPECT_TRUE(win::HaveMachine());
    EXPECT_EQ(win::CurrentMachine().drives.at('C').hostFolder, C());
}

}  // namespace
}  // namespace platform_test
