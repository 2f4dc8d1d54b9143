// Runs the real setup binary against a TempMachine with the script front end.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/machine.h"
#include "support/package.h"
#include "support/transcript.h"

namespace support {

struct RunOptions {
    std::vector<std::string> args;           // the setup's arguments
    std::string answers;                     // the SETUP_ANSWERS file's text
    std::map<std::string, std::string> env;  // more environment (e.g. SETUP_SNAPSHOTS)
    std::string ui = "script";
    int timeoutSeconds = 120;
    // What SETUP_MACHINE names instead of the TempMachine's file (a Wine prefix, a DOSBox
    // configuration, another machine file); the TempMachine still holds the run's files.
    std::filesystem::path machine;
    std::filesystem::path cwd;  // the folder the user is in; empty: the test's own
};

struct RunResult {
    int exitStatus = -1;  // -1: killed (time-out or signal)
    std::string out, err;
    std::string transcriptText;
    std::vector<Event> events;

    std::vector<Event> Of(const std::string& kind) const { return EventsOf(events, kind); }
    std::vector<Event> Dialogs(long id) const { return EventsOf(events, "dialog", id); }
    // The ids of the modal dialogs in the order they ended.
    std::vector<long> DialogIds() const;
    std::vector<std::string> BoxTexts(const std::string& kind = "") const;
};

// The setup binary of this build.
std::filesystem::path SetupBinary();
// "mkpackage", "mkmachine", "idbtool", "grpdump"
std::filesystem::path ToolBinary(const std::string& name);

// Runs program (a setup binary, usually one made by AttachPackage) with SETUP_MACHINE set to
// the machine's file (written first), SETUP_UI, SETUP_ANSWERS and SETUP_TRANSCRIPT.
RunResult RunSetup(const TempMachine& machine, const std::filesystem::path& program,
                   const RunOptions& options);

// Attaches the package to a copy of the setup binary inside the machine's folder and runs it.
RunResult RunPackage(const TempMachine& machine, const PackageBuilder& package,
                     const RunOptions& options, const std::string& locatorText = "");

// Runs any program with arguments (in cwd when given); returns its exit status (-1 when
// killed) and output.
RunResult RunProgram(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env = {}, int timeoutSeconds = 120,
                     const std::filesystem::path& cwd = {});

// Splits a log's text into its lines (without CR LF).
std::vector<std::string> LogLines(const std::string& logText);
bool HasLine(const std::vector<std::string>& lines, const std::string& line);

}  // namespace support
