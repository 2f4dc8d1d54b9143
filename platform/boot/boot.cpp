// Process start: the machine, the instance lock, the transcript, the front end, the services
// that run beside the program, and the program's entry point.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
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

int Refuse(const std::string& text) {
    std::fprintf(stderr, "setup: %s\n", text.c_str());
    return kCannotStart;
}

std::string EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string(fallback) : std::string(value);
}

}  // namespace

int Boot(int argc, char** argv, WinMainProc entry) {
    const char* machineFile = std::getenv("SETUP_MACHINE");
    if (machineFile == nullptr || machineFile[0] == '\0') {
        return Refuse("SETUP_MACHINE is not set: it must name the machine file");
    }
    MachineSpec machine;
    try {
        machine = LoadMachineFile(machineFile);
    } catch (const std::exception& error) {
        return Refuse(error.what());
    }

    std::string ui = EnvOr("SETUP_UI", "");
    if (!ui.empty() && ui != "script" && ui != "console" && ui != "gui") {
        return Refuse("SETUP_UI must be script, console or gui, not \"" + ui + "\"");
    }

    InstallMachine(machine);

    // One setup at a time per machine: the lock lasts as long as the descriptor stays open.
    HINSTANCE previous = 0;
    const int lock = open(machineFile, O_RDONLY | O_CLOEXEC);
    if (lock < 0) {
        return Refuse(std::string("machine file ") + machineFile + " cannot be opened");
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        previous = 1;
    }

    const char* transcriptFile = std::getenv("SETUP_TRANSCRIPT");
    if (transcriptFile != nullptr && transcriptFile[0] != '\0') {
        transcript::Open(transcriptFile);
    }

    std::unique_ptr<Frontend> frontend;
    if (ui.empty()) {
        const char* display = std::getenv("DISPLAY");
        if (display != nullptr && display[0] != '\0') {
            frontend = MakeFrontend("gui");
        }
        if (!frontend) {
            ui = isatty(STDIN_FILENO) ? "console" : "script";
        }
    }
    if (!frontend) {
        frontend = MakeFrontend(ui);
    }
    if (!frontend) {
        transcript::Close();
        close(lock);
        const std::string& why = FrontendRefusal();
        return Refuse(why.empty() ? "the " + ui + " front end is not available" : why);
    }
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
    const int result = entry(1, previous, commandLine.c_str(), 1);

    progman::Stop();
    transcript::Close();
    close(lock);
    return result;
}

}  // namespace win
