/*
 * Runs programs as child processes and gathers their exit status, output and, for the setup, its
 * transcript. RunPackage makes a program and hands it to RunSetup, which writes the machine and
 * answers files, fills the environment and calls RunProgram to fork, wait and read the output. One
 * shared counter numbers the files of the runs, so repeated runs in the same machine folder keep
 * theirs apart.
 */
#include "support/run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace support {

namespace {

std::atomic<int> runCounter{0};

}  // namespace

std::vector<long> RunResult::DialogIds() const {
    std::vector<long> ids;
    for (const auto& e : Of("dialog")) {
        ids.push_back(e.Number("id"));
    }
    return ids;
}

std::vector<std::string> RunResult::BoxTexts(const std::string& kind) const {
    std::vector<std::string> texts;
    for (const auto& e : Of("box")) {
        if (kind.empty() || e["kind"] == kind) {
            texts.push_back(e["text"]);
        }
    }
    return texts;
}

std::filesystem::path SetupBinary() {
#ifdef SETUP_BINARY
    return SETUP_BINARY;
#else
    throw std::runtime_error("SETUP_BINARY is not defined for this test build");
#endif
}

std::filesystem::path ToolBinary(const std::string& name) {
#ifdef MKPACKAGE_BINARY
    // A tool is known just when the build defines its path macro; otherwise its name falls through
    // to the exception at the end.
    if (name == "mkpackage")
        return MKPACKAGE_BINARY;
#endif
#ifdef IDBTOOL_BINARY
    if (name == "idbtool")
        return IDBTOOL_BINARY;
#endif
#ifdef GRPDUMP_BINARY
    if (name == "grpdump")
        return GRPDUMP_BINARY;
#endif
#ifdef MKMACHINE_BINARY
    if (name == "mkmachine")
        return MKMACHINE_BINARY;
#endif
    throw std::runtime_error("no binary known for tool " + name);
}

RunResult RunProgram(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env, int timeoutSeconds,
                     const std::filesystem::path& cwd) {
    // Output goes to files rather than pipes, so a child that writes a lot cannot block on a full
    // pipe while the parent is only polling. The folder goes when this function returns, so both
    // files are read before that.
    TempDir io("nuvrun");
    auto outPath = io.path() / "out";
    auto errPath = io.path() / "err";
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // These are added to the environment inherited from the test and replace variables of the
        // same name.
        for (const auto& [key, value] : env) {
            setenv(key.c_str(), value.c_str(), 1);
        }
        // Status 126 means the folder could not be entered and 127 that execv failed. _exit is
        // used so that the child does not run the test process's exit handlers or flush its copied
        // buffers.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        // execv needs the closing null pointer. It takes the first argument as a path without
        // searching PATH, so argv must hold at least the program.
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        // WNOHANG returns at once while the child runs, which leaves room to check the deadline
        // between sleeps of 5 ms.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed child. The status then reports the signal, giving
            // -1 below, unless the child had just ended by itself.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadHostText(outPath);
    result.err = ReadHostText(errPath);
    return result;
}

RunResult RunSetup(const TempMachine& machine, const std::filesystem::path& program,
                   const RunOptions& options) {
    machine.Write();
    int n = ++runCounter;
    auto answers = machine.Root() / ("answers-" + std::to_string(n) + ".txt");
    auto transcript = machine.Root() / ("transcript-" + std::to_string(n) + ".jsonl");
    WriteHostText(answers, options.answers);
    std::error_code ignored;
    // A transcript found after the run must come from this run, so one left under the same name is
    // removed; it is no error if there is none.
    std::filesystem::remove(transcript, ignored);

    std::map<std::string, std::string> env = options.env;
    // Set after options.env is copied, so these four win over entries of the same name there.
    env["SETUP_MACHINE"] =
        options.machine.empty() ? machine.MachineFile().string() : options.machine.string();
    env["SETUP_UI"] = options.ui;
    env["SETUP_ANSWERS"] = answers.string();
    env["SETUP_TRANSCRIPT"] = transcript.string();

    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    RunResult result = RunProgram(argv, env, options.timeoutSeconds, options.cwd);
    // A run that ends before it makes a transcript leaves the text and events empty, where reading
    // the file would throw.
    if (std::filesystem::exists(transcript)) {
        result.transcriptText = ReadHostText(transcript);
        result.events = ParseTranscript(result.transcriptText);
    }
    return result;
}

RunResult RunPackage(const TempMachine& machine, const PackageBuilder& package,
                     const RunOptions& options, const std::string& locatorText) {
    // RunSetup takes the next number for itself: from a fresh counter the program is setup-1 and
    // its answers file answers-2.txt.
    int n = ++runCounter;
    auto program = machine.Root() / ("setup-" + std::to_string(n));
    AttachPackage(SetupBinary(), package.Build(), program, locatorText);
    return RunSetup(machine, program, options);
}

std::vector<std::string> LogLines(const std::string& logText) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < logText.size()) {
        // Only CR LF ends a line. Empty lines inside are kept, but a final CR LF adds none:
        // "a\r\n\r\nb\r\n" gives "a", "" and "b".
        auto end = logText.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(logText.substr(start));
            break;
        }
        lines.push_back(logText.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace support
