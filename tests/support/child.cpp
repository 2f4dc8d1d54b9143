/*
 * Forks a child to run a callback, then gathers its exit status, output file and standard error
 * through a temporary folder. RunSetupInChild builds on this: the child's output file serves as a
 * trace, one line per file change, which the parent parses back into records once the child has
 * ended. The environment and the change watcher are set after the fork, so the test process keeps
 * its own.
 */
#include "support/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/boot.h"
#include "res/register.h"
#include "setup/driver.h"
#include "support/tempdir.h"

namespace support {
namespace {

// A change as one line of the trace: fields separated by tabs (host paths hold no tab here).
std::string TraceLine(const win::testing::FileChange& c) {
    std::ostringstream line;
    // Kind and drive go out as numbers, so drive 'C' is written as 67 and read back with stoi. The
    // "-" keeps an unset freeBefore apart from a drive with 0 bytes free.
    line << static_cast<int>(c.kind) << '\t' << c.host << '\t' << c.to << '\t'
         << static_cast<int>(c.drive) << '\t' << c.offset << '\t' << c.count << '\t' << c.sizeBefore
         << '\t' << (c.freeBefore ? std::to_string(*c.freeBefore) : "-") << '\n';
    return line.str();
}

// Reverses TraceLine, so field order and count must change in both. Empty fields are kept: two
// adjacent tabs yield an empty "to", and seven tabs make the eight fields.
win::testing::FileChange ParseTraceLine(const std::string& line) {
    std::vector<std::string> f;
    std::size_t at = 0;
    while (true) {
        std::size_t tab = line.find('\t', at);
        f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos)
            break;
        at = tab + 1;
    }
    if (f.size() != 8)
        throw std::runtime_error("bad trace line: " + line);
    win::testing::FileChange c;
    c.kind = static_cast<win::testing::FileChange::Kind>(std::stoi(f[0]));
    c.host = f[1];
    c.to = f[2];
    c.drive = static_cast<char>(std::stoi(f[3]));
    c.offset = std::stoll(f[4]);
    c.count = std::stoll(f[5]);
    c.sizeBefore = std::stoll(f[6]);
    if (f[7] != "-")
        c.freeBefore = std::stoull(f[7]);
    return c;
}

// write may take only part of the text, so the loop carries on from the first unwritten byte.
void WriteAllTo(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put <= 0)
            return;
        done += static_cast<std::size_t>(put);
    }
}

}  // namespace

ChildResult InChild(const std::function<int(const std::filesystem::path& output)>& body,
                    int timeoutSeconds) {
    TempDir io("nuvchild");
    const auto outputPath = io.path() / "output";
    const auto errPath = io.path() / "err";
    // The file must exist before the fork: RunSetupInChild opens it without O_CREAT, and the
    // parent reads it even if body wrote nothing.
    WriteHostText(outputPath, "");
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        // Both streams share one open file and its offset, so their output does not overwrite each
        // other.
        dup2(err, 1);
        dup2(err, 2);
        // Stays 125 when body throws a std::exception.
        int status = 125;
        try {
            status = body(outputPath);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        }
        std::fflush(nullptr);
        // Skips the exit handlers and static destructors inherited from the test process; stdio is
        // not flushed either, hence the fflush before it.
        _exit(status);
    }
    ChildResult result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child and fills status, so a time-out reports exitStatus -1 and
            // signal SIGKILL.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.output = ReadHostText(outputPath);
    result.err = ReadHostText(errPath);
    return result;
}

ChildRun RunSetupInChild(const TempMachine& machine, const ChildRunOptions& options) {
    machine.Write();
    const auto answers = machine.Root() / "child-answers.txt";
    WriteHostText(answers, options.answers);
    ChildRun run;
    run.result = InChild(
        [&](const std::filesystem::path& output) {
            setenv("SETUP_MACHINE", machine.MachineFile().c_str(), 1);
            setenv("SETUP_UI", "script", 1);
            setenv("SETUP_ANSWERS", answers.c_str(), 1);
            unsetenv("SETUP_TRANSCRIPT");
            unsetenv("SETUP_SNAPSHOTS");
            // Each change is on disk in the trace before it is made, so a stop loses none.
            const int trace = open(output.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            unsigned long count = 0;
            const unsigned long stopAt = options.stopAt;
            // The mutable lambda keeps its own count between calls. With stopAt 3, the third line
            // is written and the child dies before that change; count is 1 at the first
            // comparison, so 0 does not stop the first change.
            win::testing::WatchFileChanges([=](const win::testing::FileChange& change) mutable {
                WriteAllTo(trace, TraceLine(change));
                if (++count == stopAt)
                    kill(getpid(), SIGKILL);
            });
            std::vector<std::string> words{"SETUP"};
            words.insert(words.end(), options.args.begin(), options.args.end());
            // These pointers refer into the strings of words, which must not grow or change from
            // here on. The closing null is not counted in argc.
            std::vector<char*> argv;
            for (auto& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            RegisterSetupResources();
            win::ProgramInfo program;
            program.name = "setup";
            return win::Boot(static_cast<int>(words.size()), argv.data(), SetupMain, program);
        },
        options.timeoutSeconds);
    std::istringstream lines(run.result.output);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            run.changes.push_back(ParseTraceLine(line));
    return run;
}

}  // namespace support
