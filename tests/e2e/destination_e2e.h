// Runs of the real setup for the client search and the destination checks: a machine with
// several kinds of drives, a small package, and the log that crash mode writes to c:\update.log.
#pragma once

#include <string>
#include <vector>

#include "support/machine.h"
#include "support/package.h"
#include "support/run.h"
#include "unit/destination/client_tree.h"

namespace targete2e {

class TargetRun {
  public:
    // A: removable, C: and D: fixed, E: remote, F: missing, G: fixed.
    TargetRun() {
        machine.AddDrive('A', "removable");
        machine.AddDrive('D', "fixed");
        machine.AddDrive('E', "remote");
        machine.AddDrive('G', "fixed");
        package.AcceptedDbVersions = {0x6D};
        package.NotFoundText = "Halvana 2.5 for Windows";
        package.AddFile("README.TXT", "new readme");
    }

    void AppPath(const std::string& folder) {
        machine.WriteFile("C:\\WINDOWS\\WIN.INI",
                          "[windows]\r\nload=\r\n\r\n[VURO]\r\nAppPath=" + folder + "\r\n");
    }

    // Runs the setup in crash mode (the log is written line by line to c:\update.log).
    support::RunResult Run(const std::string& answers, std::vector<std::string> args = {}) {
        support::RunOptions options;
        options.args = {"-C"};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.answers = answers;
        result = support::RunPackage(machine, package, options);
        log = machine.Exists("C:\\update.log")
                  ? support::LogLines(machine.ReadFile("C:\\update.log"))
                  : std::vector<std::string>{};
        return result;
    }

    // The folders the search dialog showed, in order.
    std::vector<std::string> Shown() const {
        std::vector<std::string> folders;
        for (const auto& e : result.Of("text")) {
            if (e.Number("id") == 202 && e.Number("control") == 501) {
                folders.push_back(e["text"]);
            }
        }
        return folders;
    }

    bool Logged(const std::string& line) const { return support::HasLine(log, line); }

    // The lines that begin with prefix, in order.
    std::vector<std::string> LinesFrom(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const auto& line : log) {
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // What the run left in WIN.INI's AppPath: the destination it installed into.
    std::string RecordedAppPath() const {
        const std::string ini = machine.ReadFile("C:\\WINDOWS\\WIN.INI");
        const auto at = ini.find("AppPath=");
        if (at == std::string::npos) {
            return "";
        }
        const auto end = ini.find_first_of("\r\n", at);
        return ini.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
    }

    bool Installed(const std::string& folder) const {
        return machine.Exists(folder + "\\README.TXT") &&
               machine.ReadFile(folder + "\\README.TXT") == "new readme";
    }

    support::TempMachine machine;
    support::PackageBuilder package;
    support::RunResult result;
    std::vector<std::string> log;
};

inline std::string Verdict(const std::string& folder, const std::string& build, bool yes) {
    return "IAB:Verdict for " + folder + "\\IDB\\MAIN.IDX (build " + build +
           ") = " + (yes ? "yes" : "no");
}

inline std::string TimeLine(const std::string& folder, support::DosTime t) {
    return "CFA:Time for " + folder + "\\IDB\\MAIN.IDX = " + std::to_string(targettest::StampOf(t));
}

}  // namespace targete2e
