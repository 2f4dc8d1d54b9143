// Runs of the real setup that install packages into a client at C:\HALVANA: the machine, the
// package, the log (crash mode writes it line by line to c:\update.log) and the copy dialog's
// transcript (range, positions, current-file texts).
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/machine.h"
#include "support/package.h"
#include "support/run.h"
#include "unit/destination/client_tree.h"

namespace installe2e {

inline constexpr const char* kDest = "C:\\HALVANA";

// The DOS date (high word) and time (low word) that the machine reports for a host file.
inline std::uint32_t HostStamp(const std::filesystem::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0)
        return 0;
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    std::uint32_t date = ((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday;
    std::uint32_t time = (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2);
    return (date << 16) | time;
}

inline std::uint32_t StampOf(support::DosTime t) {
    return (static_cast<std::uint32_t>(t.date) << 16) | t.time;
}

inline support::DosTime Stamp(int year, int month, int day, int hour, int minute, int second) {
    support::DosTime t;
    t.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    t.time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    return t;
}

// Every host file under a folder with its size and modification time, for "nothing else
// changed" checks.
inline std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> Snapshot(
    const std::filesystem::path& root) {
    std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file())
            continue;
        out[std::filesystem::relative(e.path(), root).generic_string()] = {
            e.file_size(), e.last_write_time().time_since_epoch().count()};
    }
    return out;
}

class InstallRun {
  public:
    InstallRun() {
        targettest::MakeInstallation(machine, kDest);
        machine.WriteFile("C:\\WINDOWS\\WIN.INI",
                          "[windows]\r\nload=\r\n\r\n[VURO]\r\nAppPath=C:\\HALVANA\r\n");
        package.AcceptedDbVersions = {0x6D};
    }

    // Runs the package attached to a copy of the setup, in crash mode.
    support::RunResult Run(const std::string& answers = "", std::vector<std::string> args = {}) {
        support::RunOptions options;
        options.args = {"-C"};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.answers = answers;
        result = support::RunPackage(machine, package, options);
        ReadLog();
        return result;
    }

    // Runs a setup program made elsewhere (mkpackage), in crash mode.
    support::RunResult RunProgram(const std::filesystem::path& program,
                                  const std::string& answers = "") {
        support::RunOptions options;
        options.args = {"-C"};
        options.answers = answers;
        result = support::RunSetup(machine, program, options);
        ReadLog();
        return result;
    }

    bool Logged(const std::string& line) const { return support::HasLine(log, line); }

    std::vector<std::string> LinesFrom(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const auto& line : log)
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }

    // The values of the copy dialog's gauge events of one kind ("range" or "pos").
    std::vector<long> Gauge(const std::string& kind, long dialog = 200) const {
        std::vector<long> values;
        for (const auto& e : result.Of(kind))
            if (e.Number("id") == dialog)
                values.push_back(e.Number("value"));
        return values;
    }

    // The copy dialog's current-file texts, in order.
    std::vector<std::string> CurrentFiles(long dialog = 200) const {
        std::vector<std::string> texts;
        for (const auto& e : result.Of("text"))
            if (e.Number("id") == dialog && e.Number("control") == 503)
                texts.push_back(e["text"]);
        return texts;
    }

    std::string Read(const std::string& dosPath) const { return machine.ReadFile(dosPath); }
    std::uint32_t DosStamp(const std::string& dosPath) const {
        return HostStamp(machine.Host(dosPath));
    }

    support::TempMachine machine;
    support::PackageBuilder package;
    support::RunResult result;
    std::vector<std::string> log;

  private:
    void ReadLog() {
        log = machine.Exists("C:\\update.log")
                  ? support::LogLines(machine.ReadFile("C:\\update.log"))
                  : std::vector<std::string>{};
    }
};

}  // namespace installe2e
