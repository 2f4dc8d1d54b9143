// Whole setup runs on the machines people already have: a Wine prefix and a DOSBox
// configuration made in the scratch folder of a TempMachine, which also holds the package and
// the run's answers and transcript.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/machine.h"
#include "support/package.h"
#include "support/run.h"
#include "unit/destination/client_tree.h"

namespace sourcee2e {

namespace fs = std::filesystem;
using targettest::Day;
using targettest::Installation;
using targettest::MakeInstallationAt;

inline Installation At(support::DosTime stamp) {
    Installation how;
    how.stamp = stamp;
    return how;
}

inline std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The scratch folder of a TempMachine holds the machine under test, the package and the run's
// answers and transcript; SETUP_MACHINE names the machine under test.
class SourceRun : public ::testing::Test {
  protected:
    SourceRun() {
        package.AcceptedDbVersions = {0x6D};
        package.NotFoundText = "Halvana 2.5 for Windows";
        package.AddFile("README.TXT", "new readme");
        fs::create_directories(Home());
    }

    fs::path Root() const { return scratch.Root(); }
    fs::path Home() const { return Root() / "home"; }

    // A Windows folder as the machine keeps it: WIN.INI, SYSTEM.INI, SYSTEM and TEMP.
    static void MakeWindows(const fs::path& windows, const std::string& win,
                            const std::string& sys) {
        fs::create_directories(windows / "system");
        fs::create_directories(windows / "temp");
        support::WriteHostText(windows / win, "[windows]\r\nload=\r\nrun=\r\n");
        support::WriteHostText(windows / sys, "[boot]\r\nshell=progman.exe\r\n");
    }

    // dosdevices/ links, drive_c with a lower-case windows folder and lower-case INI files,
    // and the drive types in system.reg, as Wine keeps a prefix.
    fs::path MakePrefix(const std::vector<std::pair<std::string, fs::path>>& links,
                        const std::string& driveTypes) const {
        const fs::path prefix = Root() / "wine";
        fs::create_directories(prefix / "dosdevices");
        MakeWindows(prefix / "drive_c" / "windows", "win.ini", "system.ini");
        for (const auto& [name, target] : links) {
            fs::create_directories(target.is_absolute() ? target : prefix / "dosdevices" / target);
            fs::create_directory_symlink(target, prefix / "dosdevices" / name);
        }
        support::WriteHostText(prefix / "system.reg",
                               "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                               "#arch=win32\n\n[Software\\\\Wine\\\\Drives] 1700000000\n"
                               "#time=1da31c8e7f5a2b0\n" +
                                   driveTypes + "\n");
        support::WriteHostText(prefix / "user.reg", "WINE REGISTRY Version 2\n\n");
        return prefix;
    }

    fs::path MakeConf(const std::string& autoexec) const {
        const fs::path folder = Root() / "dosbox";
        MakeWindows(folder / "drive_c" / "WINDOWS", "WIN.INI", "SYSTEM.INI");
        support::WriteHostText(folder / "dosbox.conf",
                               "# This is the configuration file for DOSBox.\n[sdl]\n"
                               "fullscreen=false\noutput=surface\n\n[dosbox]\nmachine=svga_s3\n"
                               "memsize=16\n\n[autoexec]\n# Lines in this section will be run at "
                               "startup.\n" +
                                   autoexec);
        return folder / "dosbox.conf";
    }

    const support::RunResult& Run(const fs::path& machine, std::vector<std::string> args = {}) {
        support::RunOptions options;
        options.machine = machine;
        options.args = std::move(args);
        options.env["HOME"] = Home().string();
        result = support::RunPackage(scratch, package, options);
        return result;
    }

    // The folders the search dialog showed.
    std::vector<std::string> Shown() const {
        std::vector<std::string> folders;
        for (const auto& e : result.Of("text")) {
            if (e.Number("id") == 202 && e.Number("control") == 501) {
                folders.push_back(e["text"]);
            }
        }
        return folders;
    }

    bool SearchedDrive(char letter) const {
        const auto shown = Shown();
        return std::any_of(shown.begin(), shown.end(),
                           [&](const std::string& f) { return !f.empty() && f[0] == letter; });
    }

    static bool Installed(const fs::path& folder) {
        return fs::exists(folder / "README.TXT") &&
               support::ReadHostText(folder / "README.TXT") == "new readme";
    }

    static std::vector<std::string> Log(const fs::path& file) {
        return fs::exists(file) ? support::LogLines(support::ReadHostText(file))
                                : std::vector<std::string>{};
    }

    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    support::TempMachine scratch;
    support::PackageBuilder package;
    support::RunResult result;
};

}  // namespace sourcee2e
