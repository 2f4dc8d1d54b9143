// What every tool shares on its command line: --version, and exit statuses that mean the same
// in each of them.
#pragma once

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "nuv_version.h"

namespace tool {

inline constexpr int kExitDone = 0;
inline constexpr int kExitDamaged = 1;  // the input is damaged, or the check or the work failed
inline constexpr int kExitUsage = 2;    // wrong arguments

// Arguments that parse but do not fit together: reported as a parse error is.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline std::string VersionText(const std::string& name) {
    return name + " " + kNuvVersion;
}

inline void AddVersion(CLI::App& app, const std::string& name) {
    app.set_version_flag("--version", VersionText(name), "Print the version and exit");
}

// One line on standard error naming the fault; the status for wrong arguments.
inline int Usage(const std::string& name, const std::string& what) {
    std::cerr << name << ": " << what << " (see --help)\n";
    return kExitUsage;
}

// Parses the command line. nullopt to go on; otherwise the status to exit with: 0 once --help
// or --version has printed on standard output, 2 for wrong arguments (whatever code the
// argument library gives them), with one line on standard error.
inline std::optional<int> Parse(CLI::App& app, const std::string& name, int argc, char** argv) {
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            app.exit(e);
            return kExitDone;
        }
        return Usage(name, e.what());
    }
}

}  // namespace tool
