#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "machine_fixture.h"
#include "platform/dos.h"
#include "platform/kernel.h"
#include "platform/machine.h"

namespace platform_test {
namespace {

class DosPathTest : public MachineTest {};

TEST_F(DosPathTest, ResolvesAgainstMixedCaseHostFolders) {
    fs::create_directories(C() / "Halvana" / "Idb");
    WriteHost(C() / "Halvana" / "Idb" / "Main.Idx", "x");
    EXPECT_EQ(win::ResolveDosPath("C:\\HALVANA\\IDB\\MAIN.IDX"),
              C() / "Halvana" / "Idb" / "Main.Idx");
    EXPECT_EQ(win::ResolveDosPath("c:\\halvana\\idb\\main.idx"),
              C() / "Halvana" / "Idb" / "Main.Idx");
    // Components that do not exist keep the case the program gave.
    EXPECT_EQ(win::ResolveDosPath("C:\\HALVANA\\New\\Sub\\File.Txt"),
              C() / "Halvana" / "New" / "Sub" / "File.Txt");
}

TEST_F(DosPathTest, OfTwoNamesDifferingInCaseTheFirstInSortOrderWins) {
    fs::create_directories(C() / "data");
    fs::create_directories(C() / "Data");
    fs::create_directories(C() / "DATA");
    EXPECT_EQ(win::ResolveDosPath("C:\\data"), C() / "DATA");
    fs::create_directories(C() / "two" / "b");
    fs::create_directories(C() / "two" / "B");
    EXPECT_EQ(win::ResolveDosPath("C:\\TWO\\b"), C() / "two" / "B");
}

TEST_F(DosPathTest, SeparatorsDrivesAndRoots) {
    fs::create_directories(C() / "Dir" / "Sub");
    fs::create_directories(D() / "Games");
    const struct {
        const char* dos;
        fs::path host;
    } cases[] = {
        {"C:/DIR/SUB", C() / "Dir" / "Sub"},
        {"C:\\\\DIR\\\\\\SUB\\", C() / "Dir" / "Sub"},
        {"C:\\DIR/SUB", C() / "Dir" / "Sub"},
        {"\\DIR\\SUB", C() / "Dir" / "Sub"},  // no drive: C:
        {"DIR\\SUB", C() / "Dir" / "Sub"},    // relative to C:\ .
        {"D:GAMES", D() / "Games"},           // "D:NAME" is in D's root
        {"d:\\games", D() / "Games"},
        {"C:\\", C()},
        {"C:", C()},
        {"C:\\DIR\\.\\SUB\\..\\SUB", C() / "Dir" / "Sub"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(win::ResolveDosPath(item.dos), item.host) << item.dos;
    }
}

// ".." climbs to the drive's root and no further: a DOS path never leaves its drive's folder.
TEST_F(DosPathTest, ParentStepsStopAtTheDriveRoot) {
    EXPECT_EQ(win::ResolveDosPath("C:\\..\\..\\etc\\passwd"), C() / "etc" / "passwd");
    EXPECT_EQ(win::ResolveDosPath("D:..\\..\\x"), D() / "x");
    EXPECT_EQ(win::ResolveDosPath("../../x"), C() / "x");
}

// A path that begins with "/" is no host path: "/" separates as "\\" does, and the path lies
// in the root of C: like any other path without a drive.
TEST_F(DosPathTest, SlashPathsAreDosPathsOnTheMachine) {
    const struct {
        std::string dos;
        fs::path host;
    } cases[] = {
        {"/usr/bin/Thing", C() / "usr" / "bin" / "Thing"},
        {"/etc/passwd", C() / "etc" / "passwd"},
        {"//srv//outside/EVIL.GRP", C() / "srv" / "outside" / "EVIL.GRP"},
        {"/../../etc/passwd", C() / "etc" / "passwd"},
        {(Root() / "outside.bin").string(), C() / Root().relative_path() / "outside.bin"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(win::ResolveDosPath(item.dos), item.host) << item.dos;
        EXPECT_EQ(win::DriveOfPath(item.dos), 'C') << item.dos;
    }
}

TEST_F(DosPathTest, MissingDrivesAndDrivesOfPaths) {
    EXPECT_FALSE(win::ResolveDosPath("A:\\SETUP.EXE"));  // no media
    EXPECT_FALSE(win::ResolveDosPath("Q:\\X"));          // no such drive
    EXPECT_EQ(win::DriveOfPath("d:\\x"), 'D');
    EXPECT_EQ(win::DriveOfPath("\\x"), 'C');
    EXPECT_EQ(win::DriveOfPath("x.txt"), 'C');
}

// A file made behind the layer's back after a folder was looked at is still found.
TEST_F(DosPathTest, SeesFilesCreatedOnTheHostAfterALookup) {
    fs::create_directories(C() / "Late");
    EXPECT_EQ(win::_lopen("C:\\LATE\\NEW.TXT", win::OF_READ), win::HFILE_ERROR);
    WriteHost(C() / "Late" / "New.txt", "hello");
    const win::HFILE file = win::_lopen("C:\\LATE\\NEW.TXT", win::OF_READ);
    ASSERT_NE(file, win::HFILE_ERROR);
    win::_lclose(file);
}

TEST_F(DosPathTest, CreatedNamesKeepTheCaseGiven) {
    ASSERT_EQ(win::_mkdir("C:\\MixedCase"), 0);
    const win::HFILE file = win::_lcreat("C:\\MIXEDCASE\\ReadMe.Txt", 0);
    ASSERT_NE(file, win::HFILE_ERROR);
    win::_lclose(file);
    EXPECT_TRUE(fs::exists(C() / "MixedCase" / "ReadMe.Txt"));
}

// A path resolved again after the layer changed a name on its way, or after a path on another
// drive or a search, names what its first resolution on a fresh machine names: each change is
// made through the path just resolved.
TEST_F(DosPathTest, ResolvingAgainAfterChangesOnTheWayMatchesAFreshResolution) {
    fs::create_directories(C() / "Top" / "Mid" / "Leaf");
    WriteHost(C() / "Top" / "Mid" / "Leaf" / "F.txt", "x");
    fs::create_directories(D() / "Top" / "Mid");
    const auto create = [](const char* path) {
        const win::HFILE file = win::_lcreat(path, 0);
        return file != win::HFILE_ERROR && win::_lclose(file) == 0;
    };
    const struct {
        const char* what;
        std::function<bool()> change;
        const char* path;  // resolved before and after the change
    } steps[] = {
        {"nothing", [] { return true; }, "C:\\TOP\\MID\\LEAF\\F.TXT"},
        {"the file deleted", [] { return win::_unlink("C:\\TOP\\MID\\LEAF\\F.TXT") == 0; },
         "C:\\TOP\\MID\\LEAF\\F.TXT\\X"},
        {"made again in another case", [create] { return create("C:\\TOP\\MID\\LEAF\\f.txt"); },
         "C:\\TOP\\MID\\LEAF\\F.TXT\\X"},
        {"renamed",
         [] { return win::_rename("C:\\TOP\\MID\\LEAF\\F.TXT", "C:\\TOP\\MID\\LEAF\\G.TXT") == 0; },
         "C:\\TOP\\MID\\LEAF\\F.TXT\\X"},
        {"the leaf emptied and removed",
         [] {
             return win::_unlink("C:\\TOP\\MID\\LEAF\\G.TXT") == 0 &&
                    win::_rmdir("C:\\TOP\\MID\\LEAF") == 0;
         },
         "C:\\TOP\\MID\\LEAF\\F.TXT"},
        {"made again in another case", [] { return win::_mkdir("C:\\TOP\\MID\\leaf") == 0; },
         "C:\\TOP\\MID\\LEAF\\F.TXT"},
        {"the middle folder renamed",
         [] { return win::_rename("C:\\TOP\\MID", "C:\\TOP\\GONE") == 0; },
         "C:\\TOP\\MID\\LEAF\\F.TXT"},
        {"a path on the other drive",
         [] { return win::ResolveDosPath("D:\\TOP\\MID\\X").has_value(); },
         "C:\\TOP\\GONE\\LEAF\\F.TXT"},
        {"a search of a folder on the way",
         [] {
             win::find_t record{};
             return win::_dos_findfirst("C:\\TOP\\GONE\\*.*", win::A_SUBDIR, &record) == 0;
         },
         "C:\\TOP\\GONE\\LEAF\\F.TXT"},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(win::ResolveDosPath(step.path)) << step.what;
        ASSERT_TRUE(step.change()) << step.what;
        const auto again = win::ResolveDosPath(step.path);
        Install("");
        EXPECT_EQ(again, win::ResolveDosPath(step.path)) << step.what;
    }
}

}  // namespace
}  // namespace platform_test
