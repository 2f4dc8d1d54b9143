// Runs of the real setup for the driver, the options and the package reader: a client at
// C:\HALVANA that WIN.INI names, a small package, the transcript and both possible logs.
#pragma once

#include <string>
#include <vector>

#include "support/machine.h"
#include "support/package.h"
#include "support/run.h"
#include "unit/destination/client_tree.h"

namespace spinee2e {

inline constexpr const char* kDest = "C:\\HALVANA";

inline std::string FatalText(unsigned code) {
    return "An error (#" + std::to_string(code) +
           ") has occurred, and Setup is unable to continue.\n\nThis problem could be caused by "
           "a corrupted copy of the Setup program or by a bad disk.  It might be helpful to "
           "reset your system and try again.  If the problem persists, please contact Halvana "
           "Customer Relations at 1-800-555-0148 for assistance.";
}

class SpineRun {
  public:
    SpineRun() {
        targettest::MakeInstallation(machine, kDest);
        machine.WriteFile("C:\\WINDOWS\\WIN.INI",
                          "[windows]\r\nload=\r\n\r\n[VURO]\r\nAppPath=C:\\HALVANA\r\n");
        package.AcceptedDbVersions = {0x6D};
        package.WelcomeText = "Welcome to the update.";
        package.AddFile("README.TXT", "the update's readme\r\n");
    }

    // Runs the package attached to a copy of the setup.
    const support::RunResult& Run(std::vector<std::string> args = {},
                                  const std::string& answers = "") {
        support::RunOptions options;
        options.args = std::move(args);
        options.answers = answers;
        result = support::RunPackage(machine, package, options);
        ReadLogs();
        return result;
    }

    // Runs a given program (a setup without a package, or one made elsewhere).
    const support::RunResult& RunProgram(const std::filesystem::path& program,
                                         std::vector<std::string> args = {},
                                         const std::string& answers = "") {
        support::RunOptions options;
        options.args = std::move(args);
        options.answers = answers;
        result = support::RunSetup(machine, program, options);
        ReadLogs();
        return result;
    }

    // Attaches raw package bytes (a damaged package) to a copy of the setup and runs it.
    const support::RunResult& RunBytes(const support::Bytes& bytes,
                                       std::vector<std::string> args = {}) {
        auto program = machine.Root() / "setup-damaged";
        support::AttachPackage(support::SetupBinary(), bytes, program);
        return RunProgram(program, std::move(args));
    }

    bool Installed() const { return machine.Exists("C:\\HALVANA\\README.TXT"); }
    bool DialogShown(long id) const { return !result.Dialogs(id).empty(); }
    bool Opened(long id) const { return !support::EventsOf(result.events, "open", id).empty(); }

    support::TempMachine machine;
    support::PackageBuilder package;
    support::RunResult result;
    std::vector<std::string> rootLog;  // c:\update.log
    std::vector<std::string> destLog;  // C:\HALVANA\update.log

  private:
    void ReadLogs() {
        rootLog = machine.Exists("C:\\update.log")
                      ? support::LogLines(machine.ReadFile("C:\\update.log"))
                      : std::vector<std::string>{};
        destLog = machine.Exists("C:\\HALVANA\\update.log")
                      ? support::LogLines(machine.ReadFile("C:\\HALVANA\\update.log"))
                      : std::vector<std::string>{};
    }
};

}  // namespace spinee2e
