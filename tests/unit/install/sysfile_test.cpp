// System files: stamps decide replacement, modules in use hold it up, new files go to the
// SYSTEM folder of the Windows folder, and the sharing driver goes with its SYSTEM.INI line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/filehelpers.h"
#include "core/runstate.h"
#include "fixture.h"
#include "install/sysfile.h"

namespace {

using installtest::InstallTest;

// Runs InstallSystemFile on a file extracted into the destination and checks which content ends up
// in the SYSTEM folder, whether the extracted file is gone, and whether RestartNeeded or UserStop
// was set. Prepare() lays out both files, starts the machine and stamps them. Ordinary files are
// decided by comparing stamps, while VSHARE.386 is decided by what SYSTEM.INI already loads. The
// file contents differ on purpose, so a read of the target tells which one won.
constexpr FileStamp kOld = (((40u << 9) | (1u << 5) | 1u) << 16) | ((8u << 11) | (0u << 5));
// Stamps hold the DOS date in the high word and the time in the low word, so a plain number
// comparison orders them. Seconds count in twos: this one is 07:59:58, a single step before kOld
// at 08:00:00 on the same day.
constexpr FileStamp kOlder =
    (((40u << 9) | (1u << 5) | 1u) << 16) | ((7u << 11) | (59u << 5) | 29u);
constexpr FileStamp kNew = (((44u << 9) | (6u << 5) | 15u) << 16) | ((12u << 11) | (30u << 5));

// Compared whole with the recorded box texts, so a change of wording in the program must be made
// here too.
const char* const kInUseText =
    "Setup needs to install a new version of a system file that is currently in use.\n\nPlease "
    "close any open applications, then select 'Retry' below to continue.";

class SystemFileTest : public InstallTest {
  protected:
    // The extracted member in the destination and, optionally, the file it would replace.
    void Prepare(const std::string& name, FileStamp install, const char* existing = nullptr,
                 FileStamp current = 0) {
        extracted_ = "C:\\HALVANA\\" + name;
        machine_.WriteFile(extracted_, "new " + name);
        // Both files are written before Start(), which installs the machine as the test has set it
        // up; the stamps follow it because they are set through the program's own helper.
        if (existing != nullptr)
            machine_.WriteFile("C:\\WINDOWS\\SYSTEM\\" + name, existing);
        Start();
        ASSERT_TRUE(SetFileStamp(extracted_.c_str(), install));
        if (existing != nullptr) {
            std::string path = "C:\\WINDOWS\\SYSTEM\\" + name;
            ASSERT_TRUE(SetFileStamp(path.c_str(), current));
        }
    }

    std::string extracted_;
};

TEST_F(SystemFileTest, NotNewerFileIsRetained) {
    // An equal stamp and one two seconds older both keep the current file, so only a strictly
    // newer one replaces it. Prepare() rewrites and restamps both files on each pass.
    for (FileStamp install : {kOld, kOlder}) {
        Prepare("FOO.DLL", install, "current", kOld);
        EXPECT_TRUE(InstallSystemFile(extracted_.c_str()));
        EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM\\FOO.DLL"), "current");
        EXPECT_EQ(GetFileStamp("C:\\WINDOWS\\SYSTEM\\FOO.DLL"), kOld);
        // The extracted copy is deleted even though it was not used.
        EXPECT_FALSE(machine_.Exists(extracted_));
        EXPECT_FALSE(RestartNeeded);
        auto log = Log();
        // The log gives both stamps as decimal numbers, current first.
        EXPECT_TRUE(Has(log, "System file C:\\WINDOWS\\SYSTEM\\FOO.DLL exists (current=" +
                                 std::to_string(kOld) + ", install=" + std::to_string(install) +
                                 ")"));
        EXPECT_TRUE(Has(log, "Retaining existing"));
        EXPECT_FALSE(Has(log, "Replacing existing"));
    }
}

TEST_F(SystemFileTest, NewerFileReplacesAndAsksForARestart) {
    Prepare("FOO.DLL", kNew, "current", kOld);
    EXPECT_TRUE(InstallSystemFile(extracted_.c_str()));
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM\\FOO.DLL"), "new FOO.DLL");
    // The copy carries the stamp of the new file; with a fresh time instead, later comparisons
    // would go wrong.
    EXPECT_EQ(GetFileStamp("C:\\WINDOWS\\SYSTEM\\FOO.DLL"), kNew);
    EXPECT_FALSE(machine_.Exists(extracted_));
    EXPECT_TRUE(RestartNeeded);
    auto log = Log();
    EXPECT_TRUE(Has(log, "Replacing existing"));
    EXPECT_TRUE(Has(log, "Copy C:\\HALVANA\\FOO.DLL -> C:\\WINDOWS\\SYSTEM\\FOO.DLL"));
    // No module is in use here, so nothing may be asked.
    EXPECT_TRUE(frontend_->boxTexts.empty());
}

TEST_F(SystemFileTest, NewFileGoesToTheWindowsSystemFolderWithoutRestart) {
    // The reported system folder is elsewhere; new files still go to WINDOWS\SYSTEM.
    machine_.MakeDir("C:\\WINDOWS\\SYS2");
    machine_.Set("windows", "SystemDir", "C:\\WINDOWS\\SYS2");
    Prepare("NEW.DLL", kNew);
    EXPECT_TRUE(InstallSystemFile(extracted_.c_str()));
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM\\NEW.DLL"), "new NEW.DLL");
    EXPECT_EQ(GetFileStamp("C:\\WINDOWS\\SYSTEM\\NEW.DLL"), kNew);
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\SYS2\\NEW.DLL"));
    EXPECT_FALSE(RestartNeeded);
    auto log = Log();
    EXPECT_TRUE(Has(log, "Copy C:\\HALVANA\\NEW.DLL -> C:\\WINDOWS\\SYSTEM\\NEW.DLL"));
    // With no file to replace there is nothing to compare, so the line with the two stamps must
    // not appear.
    for (const auto& line : log)
        EXPECT_EQ(line.find("exists (current="), std::string::npos);
}

TEST_F(SystemFileTest, ModuleInUsePromptsOnEveryRetryUntilCancel) {
    // Set before Prepare(), since that starts the machine.
    machine_.Set("running", "Modules", "FOO.DLL");
    Prepare("FOO.DLL", kNew, "current", kOld);
    // The module never leaves, so each Retry asks again: two retries and the Cancel make three
    // boxes.
    frontend_->answers = {win::IDRETRY, win::IDRETRY, win::IDCANCEL};
    // A cancel still returns true; the caller learns of it from UserStop.
    EXPECT_TRUE(InstallSystemFile(extracted_.c_str()));
    EXPECT_EQ(frontend_->boxTexts, std::vector<std::string>(3, kInUseText));
    EXPECT_TRUE(UserStop);
    EXPECT_FALSE(RestartNeeded);
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM\\FOO.DLL"), "current");
    // Unlike the retained case, the extracted file stays when the user stops.
    EXPECT_TRUE(machine_.Exists(extracted_));
    int prompts = 0;
    for (const auto& line : Log())
        prompts += line == "In use; prompt";
    EXPECT_EQ(prompts, 3);
}

TEST_F(SystemFileTest, FailedCopyOfAnOrdinaryFileIsAFailure) {
    Prepare("FOO.DLL", kNew, "current", kOld);
    // Taken away after Prepare(), which still has to write and stamp this file.
    std::filesystem::permissions(machine_.Host("C:\\WINDOWS\\SYSTEM\\FOO.DLL"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    EXPECT_FALSE(InstallSystemFile(extracted_.c_str()));
    EXPECT_TRUE(Logged("Copy failed"));
    // A failed copy keeps the extracted file, so the new version is not lost.
    EXPECT_TRUE(machine_.Exists(extracted_));
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM\\FOO.DLL"), "current");
}

TEST_F(SystemFileTest, SharingDriverIsAddedWhateverTheStamps) {
    // Older than the file already there, and still copied: SYSTEM.INI lacks the driver.
    Prepare("VSHARE.386", kOld, "present", kNew);
    const std::string before = machine_.ReadFile("C:\\WINDOWS\\SYSTEM.INI");
    EXPECT_TRUE(InstallSystemFile(extracted_.c_str()));
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM\\VSHARE.386"), "new VSHARE.386");
    EXPECT_TRUE(RestartNeeded);
    EXPECT_FALSE(machine_.Exists(extracted_));
    // The INI as it was before the line was added is kept as SYSTEM.NUV.
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM.NUV"), before);
    // The line ends on both sides make this match a whole line, not part of a longer one.
    EXPECT_NE(machine_.ReadFile("C:\\WINDOWS\\SYSTEM.INI").find("\r\ndevice=vshare.386\r\n"),
              std::string::npos);
    auto log = Log();
    EXPECT_TRUE(Has(log, "No vshare.386 found"));
    EXPECT_TRUE(Has(log, "Successfully added sharing"));
    // The driver skips the stamp comparison, so its log line must be missing.
    for (const auto& line : log)
        EXPECT_EQ(line.find("exists (current="), std::string::npos);
}

TEST_F(SystemFileTest, SharingDriverAlreadyLoadedIsDiscardedEvenWhenNewer) {
    // Replaces the machine's own SYSTEM.INI, which lacks the driver line. With the line there,
    // even a newer file is dropped.
    machine_.WriteFile("C:\\WINDOWS\\SYSTEM.INI", "[386Enh]\r\ndevice=vshare.386\r\n");
    Prepare("VSHARE.386", kNew, "present", kOld);
    EXPECT_TRUE(InstallSystemFile(extracted_.c_str()));
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM\\VSHARE.386"), "present");
    EXPECT_FALSE(machine_.Exists(extracted_));
    EXPECT_FALSE(RestartNeeded);
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM.INI"), "[386Enh]\r\ndevice=vshare.386\r\n");
    EXPECT_TRUE(Logged("Found vshare.386"));
}

TEST_F(SystemFileTest, SharingDriverWithoutReadableIniIsDiscarded) {
    // An INI that can't be opened counts as having the driver, so the file is deleted and not
    // installed.
    std::filesystem::remove(machine_.Host("C:\\WINDOWS\\SYSTEM.INI"));
    Prepare("VSHARE.386", kNew);
    EXPECT_TRUE(InstallSystemFile(extracted_.c_str()));
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\SYSTEM\\VSHARE.386"));
    EXPECT_FALSE(machine_.Exists(extracted_));
    EXPECT_FALSE(RestartNeeded);
}

TEST_F(SystemFileTest, FailedCopyOfTheSharingDriverLeavesTheIniAlone) {
    Prepare("VSHARE.386", kNew, "present", kOld);
    const std::string before = machine_.ReadFile("C:\\WINDOWS\\SYSTEM.INI");
    std::filesystem::permissions(machine_.Host("C:\\WINDOWS\\SYSTEM\\VSHARE.386"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    // For the driver a failed copy is no failure of the setup, in contrast to an ordinary file.
    // The INI is left untouched, so it never names a driver that was not copied, and the extracted
    // file is still deleted.
    EXPECT_TRUE(InstallSystemFile(extracted_.c_str()));
    EXPECT_TRUE(Logged("Copy failed"));
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM.INI"), before);
    EXPECT_FALSE(RestartNeeded);
    EXPECT_FALSE(machine_.Exists(extracted_));
}

}  // namespace
