// A machine in a fresh temporary folder for the platform's own tests: drive folders on the
// host, a machine file, and plain host helpers to set up and inspect files behind the layer.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/machine.h"

namespace platform_test {

namespace fs = std::filesystem;

inline fs::path MakeTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/platform-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    return fs::path(pattern);
}

inline void WriteHost(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadHost(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void SetReadOnly(const fs::path& path, bool readOnly) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    mode_t mode = info.st_mode & 07777;
    mode = readOnly ? mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Drives C (fixed) and D (fixed) with folders, A removable without media, E remote.
class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = MakeTempFolder();
        fs::create_directories(root_ / "drive_c" / "WINDOWS" / "TEMP");
        fs::create_directories(root_ / "drive_d");
        Install("");
    }

    void TearDown() override {
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(root_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
        }
        fs::permissions(root_, fs::perms::owner_write, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    // Writes the machine file with the standard drives plus extra text, and installs it.
    void Install(const std::string& extra) {
        WriteHost(MachineFile(),
                  "[drives]\nA = removable\nC = fixed, drive_c\nD = fixed, drive_d\nE = remote\n" +
                      extra);
        win::InstallMachine(win::LoadMachineFile(MachineFile()));
    }

    fs::path MachineFile() const { return root_ / "machine.ini"; }
    fs::path C() const { return root_ / "drive_c"; }
    fs::path D() const { return root_ / "drive_d"; }
    const fs::path& Root() const { return root_; }

  private:
    fs::path root_;
};

}  // namespace platform_test
