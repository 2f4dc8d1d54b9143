// Machines kept by other programs: Wine prefixes, DOSBox configurations, machine files over
// them, and the machine file written back from any machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "machine_fixture.h"
#include "platform/kernel.h"
#include "platform/machine.h"

namespace platform_test {
namespace {

// HOME set for one test and put back after it.
class HomeFolder {
  public:
    explicit HomeFolder(const fs::path& home) {
        if (const char* was = std::getenv("HOME")) {
            // Copied into a string because the pointer from getenv may not outlast the setenv call
            // below.
            was_ = was;
        }
        setenv("HOME", home.c_str(), 1);
    }
    // An unset HOME is put back as unset, not as empty. Where two of these live in one test, they
    // are destroyed in reverse order, so the first one restores the value from before the test.
    ~HomeFolder() {
        if (was_) {
            setenv("HOME", was_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }

  private:
    std::optional<std::string> was_;
};

// Loads a machine only for its refusal and returns the message. A load that succeeds gives an
// empty string, so the callers' searches for expected words then fail.
std::string ErrorOf(const fs::path& machine) {
    try {
        win::LoadMachineFile(machine);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// Builds Wine prefixes and DOSBox configurations inside the fixture's temporary root. The prefix
// is a separate tree beside the fixture's own drive folders, so drives from one cannot be taken
// for the other.
class SourcesTest : public MachineTest {
  protected:
    fs::path Prefix() const { return Root() / "prefix"; }

    // The target is stored as given. A relative one starts from the dosdevices folder, so "../cd"
    // means the prefix's own cd folder, and it may lead nowhere. A name can be linked only once
    // per test, since creating an existing link fails.
    void Link(const std::string& name, const fs::path& target) const {
        fs::create_directories(Prefix() / "dosdevices");
        fs::create_directory_symlink(target, Prefix() / "dosdevices" / name);
    }

    // A prefix as Wine makes one: drive_c with a lower-case windows folder, c: and z: links.
    void MakePrefix() const {
        fs::create_directories(Prefix() / "drive_c" / "windows" / "system");
        WriteHost(Prefix() / "drive_c" / "windows" / "win.ini", "[VURO]\r\nAppPath=C:\\APP\r\n");
        Link("c:", "../drive_c");
        Link("z:", "/");
    }

    fs::path Conf(const std::string& autoexec) const {
        WriteHost(Root() / "dos" / "dosbox.conf",
                  "# DOSBox configuration\n[sdl]\nfullscreen=false\n\n[dosbox]\nmemsize=16\n\n"
                  "[autoexec]\n" +
                      autoexec);
        return Root() / "dos" / "dosbox.conf";
    }
};

TEST_F(SourcesTest, WinePrefixDrivesAreItsLinksTypedByTheRegistry) {
    MakePrefix();
    // The folder "not-mounted", which x: links to below, is left out here on purpose: that link
    // must lead nowhere.
    for (const char* folder : {"cd", "floppy", "data", "net", "disk"}) {
        fs::create_directories(Prefix() / folder);
    }
    Link("d:", "../cd");
    Link("e:", "../floppy");
    Link("f:", "../data");
    Link("g:", "../net");
    Link("h:", "../disk");
    Link("x:", "../not-mounted");
    Link("d::", "/dev/sr0");  // the device behind d:, not a drive
    Link("com1", "/dev/ttyS0");
    // Only string values under the Drives key may count. The "f:" entry under another key and its
    // number under the right one are both ignored, as is "x:" under Fonts. Upper-case "E:" and a
    // CRLF line must still be read.
    WriteHost(
        Prefix() / "system.reg",
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n\n"
        "[Software\\\\Wine\\\\Other] 1700000000\n\"f:\"=\"cdrom\"\n\n"
        "[Software\\\\Wine\\\\Drives] 1700000001\n#time=1da0000000000\n"
        "\"d:\"=\"cdrom\"\r\n\"E:\"=\"floppy\"\n\"g:\"=\"network\"\n\"h:\"=\"hd\"\n"
        "\"f:\"=dword:00000005\n\n[Software\\\\Wine\\\\Fonts] 1700000002\n\"x:\"=\"cdrom\"\n");
    // Both files type d:, as cdrom in system.reg and as floppy here. D is expected to be Remote,
    // so system.reg wins. Under the right key, x: is typed only here.
    WriteHost(Prefix() / "user.reg",
              "WINE REGISTRY Version 2\n\n[Software\\\\Wine\\\\Drives] 1700000003\n"
              "\"d:\"=\"floppy\"\n\"x:\"=\"cdrom\"\n");

    const win::MachineSpec machine = win::LoadMachineFile(Prefix());
    // The loader resolves links in its host paths, so the expected ones are made canonical too;
    // the temporary folder may itself lie behind a link.
    const fs::path real = fs::canonical(Prefix());
    ASSERT_EQ(machine.drives.size(), 8u);
    // A cdrom or network drive becomes Remote, a floppy Removable, and "hd" or no usable type
    // gives Fixed for folders inside the prefix. Z has no type either but links to the host root,
    // so it is Remote.
    const std::pair<char, win::DriveKind> kinds[] = {
        {'C', win::DriveKind::Fixed},     {'D', win::DriveKind::Remote},
        {'E', win::DriveKind::Removable}, {'F', win::DriveKind::Fixed},
        {'G', win::DriveKind::Remote},    {'H', win::DriveKind::Fixed},
        {'X', win::DriveKind::Remote},    {'Z', win::DriveKind::Remote}};
    for (const auto& [letter, kind] : kinds) {
        EXPECT_EQ(machine.drives.at(letter).kind, kind) << letter;
    }
    EXPECT_EQ(machine.drives.at('C').hostFolder, real / "drive_c");
    EXPECT_EQ(machine.drives.at('D').hostFolder, real / "cd");
    EXPECT_TRUE(machine.drives.at('X').hostFolder.empty());  // a drive without media
    EXPECT_EQ(machine.windowsDir, "C:\\WINDOWS");
    EXPECT_EQ(machine.systemDir, "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(machine.tempDir, "C:\\WINDOWS\\TEMP");
    EXPECT_EQ(machine.display.width, 640);
    EXPECT_TRUE(machine.progman.running);
}

TEST_F(SourcesTest, WinePrefixDrivesOutsideThePrefixAndTheHomeAreNotSearched) {
    // Both folders lie outside the prefix and neither has a registry type, so only their place
    // relative to HOME can set their drives apart.
    const fs::path home = Root() / "home";
    const fs::path elsewhere = Root() / "elsewhere";
    fs::create_directories(home / "games");
    fs::create_directories(elsewhere);
    MakePrefix();
    Link("h:", home / "games");
    Link("y:", elsewhere);
    Link("w:", Root() / "home" / ".." / "home");  // the home itself, through another path
    // HOME must be set before the load, which compares the drive folders with it.
    HomeFolder homeSet(home);

    const win::MachineSpec machine = win::LoadMachineFile(Prefix());
    EXPECT_EQ(machine.drives.at('C').kind, win::DriveKind::Fixed);
    EXPECT_EQ(machine.drives.at('H').kind, win::DriveKind::Fixed);
    // The link's text has a ".." in it, so W counts as the home only when paths are compared after
    // resolving them. The home itself counts, not just folders below it.
    EXPECT_EQ(machine.drives.at('W').kind, win::DriveKind::Fixed);
    EXPECT_EQ(machine.drives.at('Y').kind, win::DriveKind::Remote);
    EXPECT_EQ(machine.drives.at('Z').kind, win::DriveKind::Remote);
    // Only the kind of drive changes; the folder behind it is still recorded.
    EXPECT_EQ(machine.drives.at('Z').hostFolder, fs::path("/"));
    // All drives set aside share one notice, in letter order, with the resolved folder of each.
    ASSERT_EQ(machine.notices.size(), 1u);
    const std::string& notice = machine.notices[0];
    EXPECT_NE(notice.find("Y: (" + fs::canonical(elsewhere).string() + "), Z: (/)"),
              std::string::npos)
        << notice;
    EXPECT_EQ(notice.find("H:"), std::string::npos) << notice;
    EXPECT_EQ(notice.find('\n'), std::string::npos);

    // The root is never searched, even with a home of "/".
    HomeFolder rootHome("/");
    // With a home of "/", every folder would lie inside it. Such a home is therefore not counted
    // at all, and H, which was Fixed above, becomes Remote as well.
    const win::MachineSpec rooted = win::LoadMachineFile(Prefix());
    EXPECT_EQ(rooted.drives.at('Z').kind, win::DriveKind::Remote);
    EXPECT_EQ(rooted.drives.at('H').kind, win::DriveKind::Remote);
}

// Wine keeps the Windows folder and its INI files in lower case; DOS names find them.
TEST_F(SourcesTest, WinePrefixServesTheLowerCaseWindowsFolder) {
    MakePrefix();
    // Path resolution, profile strings and drive types work on the current machine, so loading the
    // prefix is not enough: it must be installed first, in place of the fixture's.
    win::InstallMachine(win::LoadMachineFile(Prefix()));
    const auto host = win::ResolveDosPath("C:\\WINDOWS\\WIN.INI");
    ASSERT_TRUE(host.has_value());
    // The upper-case DOS path must come back with the names as they are spelled on the host.
    EXPECT_EQ(*host, fs::canonical(Prefix()) / "drive_c" / "windows" / "win.ini");
    char value[64] = {};
    // GetProfileString reads WIN.INI from the Windows folder, so it shows that file access takes
    // the same case-blind way as the path lookup above.
    win::GetProfileString("VURO", "AppPath", "", value, sizeof value);
    EXPECT_STREQ(value, "C:\\APP");
    // Drive 2 is C and drive 25 is Z, the link to the host root.
    EXPECT_EQ(win::GetDriveType(2), win::DRIVE_FIXED);
    EXPECT_EQ(win::GetDriveType(25), win::DRIVE_REMOTE);
}

TEST_F(SourcesTest, FoldersThatAreNoUsablePrefixAreRefused) {
    fs::create_directories(Root() / "plain");
    // Two stages of refusal: a folder without dosdevices is no prefix at all, and one with
    // dosdevices but only z: has no drive C.
    EXPECT_NE(ErrorOf(Root() / "plain").find("no dosdevices"), std::string::npos);
    fs::create_directories(Prefix() / "dosdevices");
    Link("z:", "/");
    EXPECT_NE(ErrorOf(Prefix()).find("no drive c:"), std::string::npos);
}

TEST_F(SourcesTest, PrefixWhoseDriveCLeadsNowhereIsRefused) {
    fs::create_directories(Prefix() / "dosdevices");
    Link("c:", "../drive_c");  // never made
    // The link exists but its target does not, which must give another message than a missing c:
    // link.
    EXPECT_NE(ErrorOf(Prefix()).find("c: leads to no folder"), std::string::npos);
}

// Registry files cut short or written by hand: what cannot be read is passed over, and what
// can still counts.
TEST_F(SourcesTest, DamagedRegistryFilesAreReadAsFarAsTheyGo) {
    MakePrefix();
    // All four folders exist inside the prefix, so a drive whose type cannot be read falls back to
    // Fixed.
    for (const std::string folder : {"d", "e", "f", "g"}) {
        fs::create_directories(Prefix() / folder);
        Link(folder + ":", "../" + folder);
    }
    // The escape \x72 is an 'r', so d: reads as "cdrom" and becomes Remote. The values of e: and
    // f: are cut short and give no type. For g: the first lines hold no value, but the key is
    // opened a second time and "floppy" there still counts in spite of the backslash after it. The
    // text ends inside an escape, which must not be read past.
    WriteHost(Prefix() / "system.reg",
              "WINE REGISTRY Version 2\n"
              "[Software\\\\Wine\\\\Drives\n"  // no closing bracket: still the key
              "\"d:\"=\"cd\\x72om\"\n"         // an escape inside the value
              "\"e:\"=\"floppy\n"              // the value is cut short
              "\"f\n"                          // the name is cut short
              "\"\"=\"cdrom\"\n"               // no name
              "\"g:\"\n\"g:\"=\n=\"cdrom\"\n"  // no value
              "[Software\\\\Wine\\\\Drives] 1\n"
              "\"g:\"=\"floppy\"\\\n"  // a trailing backslash
              "\"\\x");
    const win::MachineSpec machine = win::LoadMachineFile(Prefix());
    EXPECT_EQ(machine.drives.at('D').kind, win::DriveKind::Remote);
    EXPECT_EQ(machine.drives.at('E').kind, win::DriveKind::Fixed);
    EXPECT_EQ(machine.drives.at('F').kind, win::DriveKind::Fixed);
    EXPECT_EQ(machine.drives.at('G').kind, win::DriveKind::Removable);
}

TEST_F(SourcesTest, DosboxMountLinesAreTheDrives) {
    const fs::path home = Root() / "home";
    fs::create_directories(home / "games");
    fs::create_directories(Root() / "dos" / "drive_c");
    fs::create_directories(Root() / "dos" / "other");
    fs::create_directories(Root() / "dos" / "fd");
    fs::create_directories(Root() / "cd rom");
    // This folder exists so that mounting f succeeds and only the later unmount can remove it.
    fs::create_directories(Root() / "gone");
    HomeFolder homeSet(home);
    // Relative folders start at the configuration's own folder, "~" at HOME, and quotes keep a
    // blank in a path. The second mount of C does not replace the first, a bare "mount" and other
    // commands are passed over, and the new section header ends the list, so g is never mounted.
    const fs::path conf = Conf(
        "@echo off\r\n"
        "# mounts\r\n"
        "mount c drive_c\r\n"
        "MOUNT D \"" +
        (Root() / "cd rom").string() +
        "\" -t cdrom -label CD -usecd 0 -ioctl\r\n"
        "mount a: fd -t floppy\r\n"
        "mount e ~/games -freesize 1024\r\n"
        "mount f ../gone\r\n"
        "mount -u f\r\n"
        "mount c other\r\n"
        "mount\r\n"
        "c:\r\ncd \\windows\r\nwin\r\n"
        "[sdl]\nmount g /nowhere\n");
    const win::MachineSpec machine = win::LoadMachineFile(conf);
    // A, C, D and E remain: F was unmounted and G stands outside the section.
    ASSERT_EQ(machine.drives.size(), 4u);
    EXPECT_EQ(machine.drives.at('C').kind, win::DriveKind::Fixed);
    EXPECT_EQ(machine.drives.at('C').hostFolder, Root() / "dos" / "drive_c");
    EXPECT_EQ(machine.drives.at('D').kind, win::DriveKind::Remote);
    EXPECT_EQ(machine.drives.at('D').hostFolder, Root() / "cd rom");
    EXPECT_EQ(machine.drives.at('A').kind, win::DriveKind::Removable);
    EXPECT_EQ(machine.drives.at('A').hostFolder, Root() / "dos" / "fd");
    EXPECT_EQ(machine.drives.at('E').hostFolder, home / "games");
    EXPECT_EQ(machine.windowsDir, "C:\\WINDOWS");
    EXPECT_EQ(machine.file, conf);
    // D's folder lies outside the home, yet gives no notice here, unlike a link of a Wine prefix.
    EXPECT_TRUE(machine.notices.empty());
}

TEST_F(SourcesTest, DosboxLinesTheMachineCannotTakeAreRefusedNamingTheLine) {
    fs::create_directories(Root() / "dos" / "drive_c");
    // The folder x exists, so a line that mounts it fails for its own fault and not for a missing
    // folder.
    fs::create_directories(Root() / "dos" / "x");
    // Each line is paired with words its message must hold. They cover image mounts, types and
    // options that are not taken, missing folders, bad letters, wrong argument counts, an open
    // quote and an option without its value.
    const std::pair<const char*, const char*> cases[] = {
        {"imgmount d game.iso -t iso", "imgmount"},
        {"@imgmount c hdd.img", "imgmount"},
        {"mount d x -t overlay", "overlay"},
        {"mount d x -bogus", "-bogus"},
        {"mount d missing", "does not exist"},
        {"mount dd x", "\"dd\" is not a drive letter"},
        {"mount d", "a drive letter and a folder"},
        {"mount d x y", "a drive letter and a folder"},
        {"mount d \"x", "quote"},
        {"mount d x -t", "-t needs a value"},
    };
    for (const auto& [line, why] : cases) {
        const std::string message = ErrorOf(Conf("mount c drive_c\n\n" + std::string(line) + "\n"));
        EXPECT_NE(message.find("dosbox.conf line 11: "), std::string::npos)
            << line << ": " << message;
        EXPECT_NE(message.find(why), std::string::npos) << line << ": " << message;
        // The line is quoted in the message exactly as written, and the message itself stays on
        // one line.
        EXPECT_NE(message.find(std::string("\"") + line + "\""), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    // Each line here is valid, but a machine needs a drive C, so the configuration as a whole is
    // refused.
    EXPECT_NE(ErrorOf(Conf("mount d x\n")).find("mounts no drive C"), std::string::npos);
}

TEST_F(SourcesTest, MachineFileOverAPrefixOverridesWhatItSays) {
    MakePrefix();
    fs::create_directories(Prefix() / "cd");
    Link("d:", "../cd");
    // Both the base and D's folder are relative to this file's folder, not to the prefix. D
    // changes from an untyped link to remote, and Z from a link to the host root to fixed.
    WriteHost(Root() / "over.ini",
              "[machine]\nBase = prefix\n"
              "[drives]\nD = remote, prefix/cd\nZ = fixed, /\n"
              "[windows]\nTempDir = C:\\TMP\n"
              "[display]\nColors = 256\n");
    const win::MachineSpec machine = win::LoadMachineFile(Root() / "over.ini");
    EXPECT_EQ(machine.file, Root() / "over.ini");
    // C is taken over from the prefix with its resolved path, while D below has the path as the
    // machine file gives it.
    EXPECT_EQ(machine.drives.at('C').hostFolder, fs::canonical(Prefix()) / "drive_c");
    EXPECT_EQ(machine.drives.at('D').kind, win::DriveKind::Remote);
    EXPECT_EQ(machine.drives.at('D').hostFolder, Prefix() / "cd");
    // An explicit drive line outweighs the rule that keeps the host root from being a fixed drive.
    EXPECT_EQ(machine.drives.at('Z').kind, win::DriveKind::Fixed);
    EXPECT_TRUE(machine.notices.empty());  // Z: is the machine file's now
    // Values the file leaves out come from the base or its defaults; setting TempDir does not
    // touch the system folder.
    EXPECT_EQ(machine.systemDir, "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(machine.tempDir, "C:\\TMP");
    EXPECT_EQ(machine.display.colors, 256);
    EXPECT_EQ(machine.display.width, 640);

    // Over the prefix as it is, the root drive keeps its notice.
    WriteHost(Root() / "plain.ini", "[machine]\nBase = " + Prefix().string() + "\n");
    // This file says nothing about Z, so the notice comes through from the base. The base is given
    // as an absolute path this time.
    EXPECT_EQ(win::LoadMachineFile(Root() / "plain.ini").notices.size(), 1u);
}

TEST_F(SourcesTest, MachineFileOverADosboxConfiguration) {
    fs::create_directories(Root() / "dos" / "drive_c");
    Conf("mount c drive_c\n");
    WriteHost(Root() / "over.ini",
              "[machine]\nBase = dos/dosbox.conf\n[windows]\nWindowsDir = C:\\WIN31\n"
              "[running]\nModules = VURO.EXE\n");
    const win::MachineSpec machine = win::LoadMachineFile(Root() / "over.ini");
    // The mount's relative folder still starts at the configuration's folder, although the file
    // that was loaded lies one level higher.
    EXPECT_EQ(machine.drives.at('C').hostFolder, Root() / "dos" / "drive_c");
    EXPECT_EQ(machine.windowsDir, "C:\\WIN31");
    // The system folder is derived after the override. Taken from the base alone, it would still
    // be C:\WINDOWS\SYSTEM.
    EXPECT_EQ(machine.systemDir, "C:\\WIN31\\SYSTEM");
    EXPECT_EQ(machine.modules, std::vector<std::string>{"VURO.EXE"});
}

TEST_F(SourcesTest, BasesThatAreNoPrefixNorConfigurationAreRefused) {
    // A valid machine file, but not accepted as a base: only prefixes and DOSBox configurations
    // are.
    WriteHost(Root() / "other.ini", "[drives]\nC = fixed, c\n");
    // The folder drive_d is made by the fixture and has no dosdevices, so it is taken for a prefix
    // and then refused as one.
    const std::pair<const char*, const char*> cases[] = {
        {"[machine]\nBase = absent\n", "does not exist"},
        {"[machine]\nBase = other.ini\n", "neither a Wine prefix nor a DOSBox configuration"},
        {"[machine]\nBase = drive_d\n", "no dosdevices"},
    };
    for (const auto& [text, why] : cases) {
        WriteHost(Root() / "over.ini", text);
        const std::string message = ErrorOf(Root() / "over.ini");
        EXPECT_NE(message.find(why), std::string::npos) << text << ": " << message;
    }
}

// Compares the two machines field by field but leaves out their file path and notices: a written
// file has a path of its own, and its notices turn into comments. A field added to the machine
// needs a line here, or the round trip will not cover it.
void ExpectSameMachine(const win::MachineSpec& a, const win::MachineSpec& b) {
    ASSERT_EQ(a.drives.size(), b.drives.size());
    for (const auto& [letter, drive] : a.drives) {
        // With equal sizes, finding each letter of one map in the other proves the same set. The
        // check also stops the function before at() could throw.
        ASSERT_EQ(b.drives.count(letter), 1u) << letter;
        EXPECT_EQ(b.drives.at(letter).kind, drive.kind) << letter;
        EXPECT_EQ(b.drives.at(letter).hostFolder, drive.hostFolder) << letter;
    }
    EXPECT_EQ(a.windowsDir, b.windowsDir);
    EXPECT_EQ(a.systemDir, b.systemDir);
    EXPECT_EQ(a.tempDir, b.tempDir);
    EXPECT_EQ(a.display.bitsPerPixel, b.display.bitsPerPixel);
    EXPECT_EQ(a.display.planes, b.display.planes);
    EXPECT_EQ(a.display.colors, b.display.colors);
    EXPECT_EQ(a.display.width, b.display.width);
    EXPECT_EQ(a.display.height, b.display.height);
    EXPECT_EQ(a.modules, b.modules);
    EXPECT_EQ(a.windowClasses, b.windowClasses);
    ASSERT_EQ(a.disks.size(), b.disks.size());
    for (const auto& [letter, disk] : a.disks) {
        EXPECT_EQ(b.disks.at(letter).bytesPerSector, disk.bytesPerSector);
        EXPECT_EQ(b.disks.at(letter).sectorsPerCluster, disk.sectorsPerCluster);
        EXPECT_EQ(b.disks.at(letter).freeBytes, disk.freeBytes);
    }
    EXPECT_EQ(a.progman.running, b.progman.running);
    EXPECT_EQ(a.progman.minimized, b.progman.minimized);
    EXPECT_EQ(a.progman.refuse, b.progman.refuse);
    EXPECT_EQ(a.progman.secondServer, b.progman.secondServer);
    EXPECT_EQ(a.exec.result, b.exec.result);
    EXPECT_EQ(a.exec.command, b.exec.command);
}

TEST_F(SourcesTest, WrittenMachineFileReadsBackAsTheSameMachine) {
    MakePrefix();
    fs::create_directories(Root() / "dos" / "drive_c");
    Conf("mount c drive_c\nmount a drive_c -t floppy\n");
    // Holds values a writer could easily lose: a removable drive without a folder, sector size 0,
    // disk sections with only some keys, a program path with a blank, and an empty last argument.
    WriteHost(Root() / "full.ini",
              "[drives]\nA = removable\nC = fixed, drive_c\nE = remote, e\n"
              "[windows]\nWindowsDir = D:\\WIN\nTempDir = C:\\T\n"
              "[display]\nBitsPerPixel = 8\nColors = 256\nWidth = 800\n"
              "[running]\nModules = VURO.EXE, VSHARE.386\nWindows = NUV Frame\n"
              "[disk C]\nFreeBytes = 3000000\n[disk E]\nBytesPerSector = 0\nSectorsPerCluster = 4\n"
              "[progman]\nRunning = 0\nRefuse = CreateGroup\nSecondServer = 1\n"
              "[exec]\nResult = 2\nCommand = \"/opt/my tools/run\" %s \"\"\n");
    // One source of each kind: a Wine prefix, a DOSBox configuration and a plain machine file.
    for (const fs::path& source : {Prefix(), Root() / "dos" / "dosbox.conf", Root() / "full.ini"}) {
        const win::MachineSpec machine = win::LoadMachineFile(source);
        const std::string text = win::MachineFileText(machine);
        // The copy goes to another folder on purpose. Had the writer left "drive_c" relative, it
        // would now mean written/drive_c and the comparison would fail.
        WriteHost(Root() / "written" / "machine.ini", text);
        // Prints the written text with each failure below, including those inside the comparison
        // function.
        SCOPED_TRACE(text);
        ExpectSameMachine(machine, win::LoadMachineFile(Root() / "written" / "machine.ini"));
        for (const std::string& notice : machine.notices) {
            // Notices are kept as comment lines, so they stay readable without changing what is
            // loaded.
            EXPECT_NE(text.find("; " + notice + "\n"), std::string::npos);
        }
    }
}

TEST_F(SourcesTest, ValuesThatWouldReadBackOtherwiseAreNotWritten) {
    win::MachineSpec machine = win::LoadMachineFile(MachineFile());
    // A blank followed by ';' starts a comment, so this would read back as C:\A. The writer must
    // throw instead of storing a different value.
    machine.windowsDir = "C:\\A ;B";
    EXPECT_THROW(win::MachineFileText(machine), std::runtime_error);
    // Loaded afresh before each case, so that just one value is at fault.
    machine = win::LoadMachineFile(MachineFile());
    // A comma separates list entries, so this single name would come back as two modules, A and B.
    machine.modules = {"A,B"};
    EXPECT_THROW(win::MachineFileText(machine), std::runtime_error);
    machine = win::LoadMachineFile(MachineFile());
    // Quotes only group words and are removed on reading, so an argument that contains them cannot
    // be written.
    machine.exec.command = {"say \"hi\""};
    EXPECT_THROW(win::MachineFileText(machine), std::runtime_error);
    machine = win::LoadMachineFile(MachineFile());
    // Blanks at the end of a value are trimmed on reading, so the folder would come back under
    // another name.
    machine.drives['D'].hostFolder = "/srv/trailing ";
    EXPECT_THROW(win::MachineFileText(machine), std::runtime_error);
}

}  // namespace
}  // namespace platform_test
