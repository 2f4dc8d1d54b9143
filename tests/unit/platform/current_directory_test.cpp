// The run's DOS current directory: relative names resolve against it, rooted names against its
// drive's root, and the host folder the user is in becomes it when DOS can name that folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "machine_fixture.h"
#include "platform/dos.h"
#include "platform/kernel.h"
#include "platform/machine.h"

namespace platform_test {
namespace {

// SetUp installs a machine before each test, which puts the current directory back at C:\, so a
// directory set in one test does not carry over into the next.
class CurrentDirectoryTest : public MachineTest {};

TEST_F(CurrentDirectoryTest, AMachineStartsAtTheRootOfC) {
    EXPECT_EQ(win::DosCurrentDirectory(), "C:\\");
    // No GAMES folder exists on D here, and the call still succeeds: setting the directory does
    // not need a host folder behind the name.
    ASSERT_TRUE(win::SetDosCurrentDirectory("D:\\GAMES"));
    Install("");
    EXPECT_EQ(win::DosCurrentDirectory(), "C:\\") << "installing a machine starts it again";
}

TEST_F(CurrentDirectoryTest, RelativeNamesResolveFromIt) {
    fs::create_directories(D() / "Games" / "Sub");
    fs::create_directories(C() / "Dir");
    // The name is given in lower case and read back in upper case, while resolution below still
    // lands in the host's own spelling, Games.
    ASSERT_TRUE(win::SetDosCurrentDirectory("d:\\games"));
    EXPECT_EQ(win::DosCurrentDirectory(), "D:\\GAMES");
    // Components found on the host take the host's case and missing ones keep the case given: in
    // "sub\\x.txt" the first part becomes Sub and x.txt stays as typed.
    const struct {
        const char* dos;
        fs::path host;
    } cases[] = {
        {"PACKAGE.BIN", D() / "Games" / "PACKAGE.BIN"},
        {"sub\\x.txt", D() / "Games" / "Sub" / "x.txt"},
        {".\\SUB", D() / "Games" / "Sub"},
        {"..\\OTHER", D() / "OTHER"},
        {"..\\..\\..\\x", D() / "x"},  // never above the drive's root
        {"\\ROOTED", D() / "ROOTED"},  // the root of the current drive
        {"", D() / "Games"},
        {"C:DIR", C() / "Dir"},  // another drive's name is taken from its root
        {"C:\\DIR", C() / "Dir"},
        {"D:\\X", D() / "X"},
        {"/ROOTED/X", D() / "ROOTED" / "X"},  // "/" separates as "\\" does, also first
    };
    for (const auto& item : cases) {
        EXPECT_EQ(win::ResolveDosPath(item.dos), item.host) << item.dos;
    }
    // The first two names carry no drive letter, so D comes from the current directory. With a
    // letter the current directory plays no part, and c comes back as C.
    EXPECT_EQ(win::DriveOfPath("x.txt"), 'D');
    EXPECT_EQ(win::DriveOfPath("\\x"), 'D');
    EXPECT_EQ(win::DriveOfPath("c:x"), 'C');
}

TEST_F(CurrentDirectoryTest, FilesAndFreeSpaceFollowIt) {
    fs::create_directories(D() / "Work");
    WriteHost(D() / "Work" / "In.Txt", "here");
    ASSERT_TRUE(win::SetDosCurrentDirectory("D:\\WORK"));
    const win::HFILE file = win::_lopen("IN.TXT", win::OF_READ);
    ASSERT_NE(file, win::HFILE_ERROR);
    win::_lclose(file);
    // A cluster is 512 * 4 = 2048 bytes, so 204800 free bytes make the 100 clusters expected
    // below. The extra text opens its own section after the standard drives.
    Install("[disk D]\nBytesPerSector = 512\nSectorsPerCluster = 4\nFreeBytes = 204800\n");
    // Installing the machine moved the current directory back to C:\, so it has to be set again;
    // otherwise drive 0 would mean C, which has no such disk section.
    ASSERT_TRUE(win::SetDosCurrentDirectory("D:\\"));
    win::diskfree_t info{};
    ASSERT_EQ(win::_dos_getdiskfree(0, &info), 0u) << "drive 0 is the current drive";
    EXPECT_EQ(info.avail_clusters, 100u);
}

TEST_F(CurrentDirectoryTest, OnlyAbsoluteDosFoldersCanBeSet) {
    // GAMES has neither drive nor root, \GAMES and /tmp have no drive, and D:GAMES has a drive but
    // no root after it.
    for (const char* bad : {"GAMES", "\\GAMES", "D:GAMES", "", "/tmp"}) {
        EXPECT_FALSE(win::SetDosCurrentDirectory(bad)) << bad;
    }
    // The refused names leave the directory where the machine started.
    EXPECT_EQ(win::DosCurrentDirectory(), "C:\\");
}

TEST_F(CurrentDirectoryTest, TheHostFolderOfTheUserBecomesADosFolder) {
    fs::create_directories(C() / "Halvana" / "Idb");
    fs::create_directories(C() / "Long Folder Name");
    EXPECT_EQ(win::DosFolderOfHost(C()), "C:\\");
    EXPECT_EQ(win::DosFolderOfHost(C() / "Halvana" / "Idb"), "C:\\HALVANA\\IDB");
    // The dot steps cancel out before the name is built: Halvana, stay, up, Halvana again is just
    // Halvana.
    EXPECT_EQ(win::DosFolderOfHost(C() / "Halvana" / "." / ".." / "Halvana"), "C:\\HALVANA");
    EXPECT_EQ(win::DosFolderOfHost(D()), "D:\\");
    EXPECT_FALSE(win::DosFolderOfHost(Root())) << "the machine's folder is on no drive";
    EXPECT_FALSE(win::DosFolderOfHost("/"));
    // The name has blanks and is longer than the eight characters DOS allows, and no shortened
    // name is made up for it.
    EXPECT_FALSE(win::DosFolderOfHost(C() / "Long Folder Name")) << "DOS cannot name it";
}

TEST_F(CurrentDirectoryTest, AFolderDosReachesUnderAnotherCaseIsNotTaken) {
    // This needs a host that tells case apart, so that DATA and data are two folders. Upper case
    // sorts first, so the DOS name DATA reaches the first of them, and giving it for the second
    // would lead to the wrong files.
    fs::create_directories(C() / "DATA");
    fs::create_directories(C() / "data");
    EXPECT_EQ(win::DosFolderOfHost(C() / "DATA"), "C:\\DATA");
    EXPECT_FALSE(win::DosFolderOfHost(C() / "data")) << "C:\\DATA names the other folder";
}

TEST_F(CurrentDirectoryTest, TheDeepestDriveHoldingTheFolderIsTaken) {
    fs::create_directories(C() / "Share" / "Inner");
    // The folder of F lies inside that of C, so Inner could be C:\SHARE\INNER or F:\INNER. The
    // drive whose folder is nearest wins, while the root of C is outside F and stays with C.
    Install("F = remote, drive_c/Share\n");
    EXPECT_EQ(win::DosFolderOfHost(C() / "Share" / "Inner"), "F:\\INNER");
    EXPECT_EQ(win::DosFolderOfHost(C()), "C:\\");
}

TEST_F(CurrentDirectoryTest, LinksDotsAndTrailingSeparatorsNameTheSameDosFolder) {
    fs::create_directories(C() / "Share" / "Inner");
    fs::create_directories(C() / "Halvana");
    fs::create_directories(C() / "data");
    fs::create_directory_symlink(C() / "Share", Root() / "share-link");
    // This link points back at the folder that holds it. The walk in TearDown does not follow
    // directory links by default, so it still ends.
    fs::create_directory_symlink(Root(), Root() / "machine-link");
    fs::create_directory_symlink(C() / "Halvana", C() / "alias");
    // The target is relative to the folder of the link, so DATA leads to data beside it. Both
    // names reach one folder, which is why data gets the name C:\DATA here, unlike two separate
    // folders of those names.
    fs::create_directory_symlink("data", C() / "DATA");  // DOS reaches the link, sorting first
    const std::string viaLink = (Root() / "machine-link" / "drive_c" / "Share").string();
    const struct {
        const char* drive;  // the extra drive's line, empty for none
        fs::path host;
        std::optional<std::string> dos;
    } cases[] = {
        {"F = fixed, share-link\n", C() / "Share" / "Inner", "F:\\INNER"},
        {"F = fixed, share-link\n", Root() / "share-link" / "Inner", "F:\\INNER"},
        {"F = fixed, share-link\n", C() / "Share", "F:\\"},
        {"F = fixed, drive_d/../drive_c/Share/\n", C() / "Share" / "Inner", "F:\\INNER"},
        {"F = fixed, drive_c/Share///\n", C() / "Share" / "Inner" / "", "F:\\INNER"},
        {"", C() / "Share" / "Inner" / ".." / "Inner", "C:\\SHARE\\INNER"},
        {"", C() / "alias", "C:\\HALVANA"},
        {"", C() / "data", "C:\\DATA"},
        {"", Root() / "share-link", "C:\\SHARE"},
        {"", Root() / "machine-link", std::nullopt},
        {"", C() / "Share" / "Gone", std::nullopt},
    };
    // Each case installs its own machine, because the drive line, which lands at the end of the
    // [drives] section, decides whether F or C names the folder.
    for (const auto& item : cases) {
        Install(item.drive);
        EXPECT_EQ(win::DosFolderOfHost(item.host), item.dos) << item.drive << item.host;
        std::error_code error;
        // The weak form is needed for the Gone case: plain canonical reports an error for a path
        // that does not exist. The canonical lookup must then agree with the general one.
        const fs::path canonical = fs::weakly_canonical(item.host, error);
        ASSERT_FALSE(error);
        EXPECT_EQ(win::DosFolderOfCanonicalHost(canonical), item.dos) << item.drive << canonical;
    }
    // A drive named through a link to the machine's folder: its folder is resolved.
    Install("G = fixed, " + viaLink + "\n");
    // The path asked for holds no link, yet it matches G, whose folder was given through one. The
    // next line asks the other way round, with the link in the path.
    EXPECT_EQ(win::DosFolderOfCanonicalHost(fs::canonical(C() / "Share" / "Inner")), "G:\\INNER");
    EXPECT_EQ(win::DosFolderOfHost(Root() / "machine-link" / "drive_c" / "Share"), "G:\\");
}

TEST_F(CurrentDirectoryTest, DriveFoldersThatAreMissingOrNotFoldersAreNamed) {
    // An empty string means there is nothing to report. Drives A and E have no host folder in the
    // machine file and are not complained about.
    EXPECT_EQ(win::CheckDriveFolders(win::CurrentMachine()), "");
    WriteHost(Root() / "plain-file", "x");
    Install("F = fixed, gone\n");
    // The machine installs even though the folder is missing; the check reports it afterwards,
    // with the relative name from the machine file joined to the machine's folder.
    EXPECT_EQ(win::CheckDriveFolders(win::CurrentMachine()),
              "drive F: its host folder " + (Root() / "gone").string() + " does not exist");
    Install("F = fixed, plain-file\n");
    EXPECT_EQ(win::CheckDriveFolders(win::CurrentMachine()),
              "drive F: its host folder " + (Root() / "plain-file").string() + " is not a folder");
}

}  // namespace
}  // namespace platform_test
