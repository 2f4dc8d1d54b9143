// The setup's own code run in a child process of the test: Boot and SetupMain as the setup
// binary runs them, with a watcher of the file layer's changes installed first, so that a test
// can list every change a run makes, or end the run with SIGKILL just before any one of them,
// as a power cut would. Other work that needs a fresh platform (reading a database the way the
// setup does) runs in a child too, so the test process itself never installs a machine.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "support/machine.h"

namespace support {

struct ChildResult {
    int exitStatus = -1;  // -1: ended by a signal or the time-out
    int signal = 0;       // the signal that ended it, 0 when it exited
    std::string output;   // what the child's body wrote to its output file
    std::string err;      // the child's standard error
};

// Runs body in a child process; body writes its results to the file it is given. The child
// ends with body's result.
ChildResult InChild(const std::function<int(const std::filesystem::path& output)>& body,
                    int timeoutSeconds = 120);

struct ChildRunOptions {
    std::vector<std::string> args;  // the setup's arguments
    std::string answers;            // the SETUP_ANSWERS file's text
    // 1-based: the run ends by SIGKILL just before its stopAt-th change; 0: runs to its end.
    unsigned long stopAt = 0;
    int timeoutSeconds = 120;
};

struct ChildRun {
    ChildResult result;
    // Every change the run made (or was about to make when it was stopped: the last one).
    std::vector<win::testing::FileChange> changes;
};

// Runs the setup in a child process against the machine (written first), with the script
// front end.
ChildRun RunSetupInChild(const TempMachine& machine, const ChildRunOptions& options);

}  // namespace support
