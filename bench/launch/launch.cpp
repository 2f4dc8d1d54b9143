// Times one whole process from outside: from just before it is started to just after it is
// reaped, and its peak resident size as the kernel accounts it. Kept tiny and free of the
// project's libraries, because a child's peak can never read below the peak of the process that
// started it.
//
//   bench_launch [--in FILE] [--out FILE] [--err FILE] -- PROGRAM [ARG ...]
//
// Prints "seconds peak-KB exit-status floor-KB cpu-seconds" on one line (exit status -1: ended
// by a signal; the floor is this launcher's own peak, below which no peak can read; cpu is user
// and system time together).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

void Usage(FILE* to) {
    std::fputs(
        "usage: bench_launch [--in FILE] [--out FILE] [--err FILE] -- PROGRAM [ARG ...]\n"
        "Runs PROGRAM once (standard input and outputs /dev/null unless given) and prints\n"
        "its wall seconds, peak resident KB, exit status, the launcher's own peak KB and\n"
        "its user + system seconds.\n",
        to);
}

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long PeakKb() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return 0;
    }
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kb = std::atol(line + 6);
        }
    }
    std::fclose(status);
    return kb;
}

}  // namespace

int main(int argc, char** argv) {
    std::string in = "/dev/null", out = "/dev/null", err = "/dev/null";
    int first = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        }
        if (arg == "--") {
            first = i + 1;
            break;
        }
        if ((arg == "--in" || arg == "--out" || arg == "--err") && i + 1 < argc) {
            (arg == "--in" ? in : arg == "--out" ? out : err) = argv[++i];
            continue;
        }
        std::fprintf(stderr, "bench_launch: unknown argument %s\n", argv[i]);
        Usage(stderr);
        return 2;
    }
    if (first < 0 || first >= argc) {
        Usage(stderr);
        return 2;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    // The child starts inside this process's memory, whose peak it inherits. (getrusage would
    // also count the peak of whatever started this launcher, which the child does not.)
    const long floorKb = PeakKb();
    const double start = Now();
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[first], &actions, nullptr, argv + first, environ);
    if (failed != 0) {
        std::fprintf(stderr, "bench_launch: cannot start %s: %s\n", argv[first],
                     std::strerror(failed));
        return 2;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::fprintf(stderr, "bench_launch: lost %s\n", argv[first]);
        return 2;
    }
    const double end = Now();
    posix_spawn_file_actions_destroy(&actions);

    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    std::printf("%.6f %ld %d %ld %.6f\n", end - start, usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1, floorKb,
                seconds(usage.ru_utime) + seconds(usage.ru_stime));
    return 0;
}
