// Process start: the host's arguments, the machine, the transcript, the instance lock, the
// front end, the services that run beside the program, the program's entry point, and the
// report of how the run ended.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/boot.h"
#include "platform/frontend.h"
#include "platform/gdi.h"
#include "platform/machine.h"
#include "platform/progman.h"
#include "platform/transcript.h"
#include "platform/unzip.h"

namespace win {
namespace {

constexpr int kCannotStart = 64;

struct RunEnd {
    int status = 0;
    unsigned code = 0;
    std::string reason;
    std::string summary;
    bool everyFrontend = false;
};

std::string g_programName = "setup";
// Whether the front end in force is one that ends its run with a summary line.
bool g_summaryFrontend = false;
std::optional<RunEnd> g_end;

std::string EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string(fallback) : std::string(value);
}

bool HaveEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// The one line a run that cannot start leaves; once the transcript is open it also ends it.
int Refuse(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", g_programName.c_str(), text.c_str());
    transcript::End(kCannotStart, 0, text);
    transcript::Close();
    return kCannotStart;
}

// Arguments that begin with "--" are the host's. Returns the exit status when they end the
// process, nullopt when the run goes on.
std::optional<int> HostArguments(int argc, char** argv, const ProgramInfo& program) {
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            continue;
        }
        if (arg == "--help") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else {
            return Refuse("unknown argument " + arg + " (the host's arguments are --help and " +
                          "--version; the program's options begin with - or /)");
        }
    }
    if (help) {
        std::fputs(program.usage, stdout);
        return 0;
    }
    if (version) {
        std::printf("%s %s\n", g_programName.c_str(), program.version);
        return 0;
    }
    return std::nullopt;
}

// The snapshot folder is made when it is missing; either way the run must be able to write
// into it, or its pictures would be lost without a word.
std::string CheckSnapshotFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return "SETUP_SNAPSHOTS: the folder " + folder + " cannot be made: " + error.message();
    }
    if (!fs::is_directory(folder, error)) {
        return "SETUP_SNAPSHOTS: " + folder + " is not a folder";
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        return "SETUP_SNAPSHOTS: the folder " + folder +
               " cannot be written: " + std::strerror(errno);
    }
    return {};
}

void WriteSummary(const RunEnd& end) {
    if (!end.summary.empty() && (g_summaryFrontend || end.everyFrontend)) {
        std::fprintf(stderr, "%s\n", end.summary.c_str());
        std::fflush(stderr);
    }
}

}  // namespace

const std::string& ProgramName() {
    return g_programName;
}

void ReportRunEnd(int status, unsigned code, const std::string& reason, const std::string& summary,
                  bool everyFrontend) {
    g_end = RunEnd{status, code, reason, summary, everyFrontend};
}

void ReportFatalExit(const std::string& message) {
    RunEnd end{1, 0, message, g_programName + ": fatal exit, exit status 1: " + message, false};
    transcript::End(end.status, end.code, end.reason);
    WriteSummary(end);
}

int Boot(int argc, char** argv, WinMainProc entry, const ProgramInfo& program) {
    if (program.name != nullptr && program.name[0] != '\0') {
        g_programName = program.name;
    }
    if (std::optional<int> status = HostArguments(argc, argv, program)) {
        return *status;
    }

    const char* machineFile = std::getenv("SETUP_MACHINE");
    if (machineFile == nullptr || machineFile[0] == '\0') {
        return Refuse("SETUP_MACHINE is not set: it must name the machine file");
    }

    // Opened first, so that whatever refuses the run from here on ends this run's transcript
    // and no earlier run's transcript is left behind as if it were this one.
    if (const char* file = std::getenv("SETUP_TRANSCRIPT"); file != nullptr && file[0] != '\0') {
        std::string why;
        if (!transcript::Open(file, &why)) {
            return Refuse(std::string("SETUP_TRANSCRIPT: ") + file + " cannot be written: " + why);
        }
    }

    MachineSpec machine;
    try {
        machine = LoadMachineToRun(machineFile);
    } catch (const std::exception& error) {
        return Refuse(error.what());
    }

    std::string ui = EnvOr("SETUP_UI", "");
    if (!ui.empty() && ui != "script" && ui != "console" && ui != "gui") {
        return Refuse("SETUP_UI must be script, console or gui, not \"" + ui + "\"");
    }
    const bool haveDisplay = HaveEnv("DISPLAY") || HaveEnv("WAYLAND_DISPLAY");
    if (ui == "gui" && !haveDisplay && !HaveEnv("SDL_VIDEODRIVER")) {
        return Refuse("SETUP_UI=gui needs a display, and there is none: DISPLAY is not set");
    }
    if (const char* folder = std::getenv("SETUP_SNAPSHOTS"); folder != nullptr && folder[0]) {
        if (std::string problem = CheckSnapshotFolder(folder); !problem.empty()) {
            return Refuse(problem);
        }
    }

    InstallMachine(machine);
    // Relative DOS names are the user's: they start from the folder the user is in.
    std::error_code cwdError;
    const std::filesystem::path here = std::filesystem::current_path(cwdError);
    if (!cwdError) {
        // The host hands out its current directory canonical already.
        if (std::optional<std::string> dos = DosFolderOfCanonicalHost(here)) {
            SetDosCurrentDirectory(*dos);
        }
    }

    // One setup at a time per machine: the lock lasts as long as the descriptor stays open.
    HINSTANCE previous = 0;
    const int lock = open(machineFile, O_RDONLY | O_CLOEXEC);
    if (lock < 0) {
        return Refuse(std::string("machine file ") + machineFile + " cannot be opened");
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        previous = 1;
    }

    std::unique_ptr<Frontend> frontend;
    if (ui.empty()) {
        if (haveDisplay) {
            frontend = MakeFrontend("gui");
            ui = frontend ? "gui" : "";
        }
        if (!frontend) {
            ui = isatty(STDIN_FILENO) ? "console" : "script";
        }
    }
    if (!frontend) {
        frontend = MakeFrontend(ui);
    }
    if (!frontend) {
        close(lock);
        const std::string& why = FrontendRefusal();
        return Refuse(why.empty() ? "the " + ui + " front end is not built into this program"
                                  : why);
    }
    g_summaryFrontend = ui == "script" || ui == "console";
    InstallFrontend(gdi::WithSnapshotsFromEnvironment(std::move(frontend)));

    // Said once, when the run is sure to start.
    for (const std::string& notice : CurrentMachine().notices) {
        std::fprintf(stderr, "setup: %s\n", notice.c_str());
    }

    unzip::RegisterDunzip();
    progman::Start();

    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    g_end.reset();
    const int result = entry(1, previous, commandLine.c_str(), 1);

    progman::Stop();
    RunEnd end = g_end.value_or(RunEnd{result, 0, "", "", false});
    end.status = result;
    transcript::End(end.status, end.code, end.reason);
    transcript::Close();
    WriteSummary(end);
    close(lock);
    return result;
}

}  // namespace win
