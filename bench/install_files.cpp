// Whole-run time of the setup installing a large package, as a ratio to `unzip -o -q`
// extracting one archive that holds the same files into an empty folder, measured side by
// side; and the setup's peak memory, for many small members and for few large ones.
//
//   bench_install_files [--members N] [--size BYTES] [--rounds R] [--folders F]
//
// With F folders the members are spread over subfolders D00..; with 1 they share the
// destination folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/machine.h"
#include "support/package.h"
#include "support/run.h"
#include "support/tempdir.h"
#include "unit/destination/client_tree.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Measure {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

// Runs argv with extra environment and returns its wall time, peak resident size and status.
// The peak comes from /usr/bin/time, whose own child starts from a small process: a child
// spawned straight from this one would count this process's memory as its own.
Measure Spawn(const std::vector<std::string>& command, const std::vector<std::string>& extraEnv,
              const fs::path& peakFile) {
    std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", peakFile.string()};
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e)
        envText.emplace_back(*e);
    envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& e : envText)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    Measure m;
    m.seconds = std::chrono::duration<double>(end - start).count();
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string peak = support::ReadHostText(peakFile);
    // A failing command makes time write a status line first; the figure is the last line.
    std::size_t last = peak.find_last_of("0123456789");
    std::size_t first = peak.find_last_not_of("0123456789", last);
    m.peakKb = std::atol(peak.c_str() + (first == std::string::npos ? 0 : first + 1));
    return m;
}

// Text-like content that compresses about as well as program data does.
support::Bytes Content(std::size_t size, unsigned seed) {
    support::Bytes out(size);
    unsigned x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        unsigned r = x >> 16;
        out[i] = (r & 3) == 0 ? static_cast<unsigned char>(r >> 4)
                              : static_cast<unsigned char>("etaoin shrdlu\r\n"[r % 15]);
    }
    return out;
}

struct Result {
    double setupSeconds = 0;
    double unzipSeconds = 0;
    long setupPeakKb = 0;
    long unzipPeakKb = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The member's relative name: F00017.DAT, or D03\F00017.DAT when spread over folders.
std::string MemberName(int i, int folders) {
    char name[32];
    if (folders > 1)
        std::snprintf(name, sizeof name, "D%02d\\F%05d.DAT", i % folders, i);
    else
        std::snprintf(name, sizeof name, "F%05d.DAT", i);
    return name;
}

std::string HostName(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

Result RunCase(int members, std::size_t size, int rounds, int folders) {
    support::TempMachine machine;
    targettest::MakeInstallation(machine, "C:\\HALVANA");
    machine.WriteFile("C:\\WINDOWS\\WIN.INI",
                      "[windows]\r\nload=\r\n\r\n[VURO]\r\nAppPath=C:\\HALVANA\r\n");

    support::PackageBuilder package;
    package.AcceptedDbVersions = {0x6D};
    support::TempDir work("nuvbench");
    fs::path files = work.path() / "files";
    fs::create_directories(files);
    for (int i = 0; i < folders; ++i) {
        char sub[16];
        std::snprintf(sub, sizeof sub, "D%02d", i);
        if (folders > 1)
            package.DestSubdirs.push_back(sub);
    }
    for (int i = 0; i < members; ++i) {
        const std::string name = MemberName(i, folders);
        support::Bytes content = Content(size, static_cast<unsigned>(i));
        fs::path host = files / HostName(name);
        fs::create_directories(host.parent_path());
        support::WriteHostFile(host, content);
        package.AddFile(name, content);
    }
    // The same files in one archive, deflated at the same level as the package's members.
    fs::path archive = work.path() / "all.zip";
    const fs::path peakFile = work.path() / "peak.txt";
    Measure made = Spawn(
        {"sh", "-c", "cd '" + files.string() + "' && zip -q -9 '" + archive.string() + "' -r ."},
        {}, peakFile);
    if (made.status != 0)
        throw std::runtime_error("zip failed");

    fs::path program = machine.Root() / "SETUP.EXE";
    support::AttachPackage(support::SetupBinary(), package.Build(), program);
    machine.Write();
    fs::path answers = work.path() / "answers.txt";
    support::WriteHostText(answers, "");
    const std::vector<std::string> env = {"SETUP_MACHINE=" + machine.MachineFile().string(),
                                          "SETUP_UI=script", "SETUP_ANSWERS=" + answers.string()};

    std::vector<double> setupTimes, unzipTimes;
    Result result;
    for (int round = 0; round < rounds; ++round) {
        Measure s = Spawn({program.string()}, env, peakFile);
        if (s.status != 0)
            throw std::runtime_error("setup run failed: " + std::to_string(s.status));
        setupTimes.push_back(s.seconds);
        result.setupPeakKb = std::max(result.setupPeakKb, s.peakKb);

        fs::path out = work.path() / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        Measure u =
            Spawn({"unzip", "-o", "-q", archive.string(), "-d", out.string()}, {}, peakFile);
        if (u.status != 0)
            throw std::runtime_error("unzip failed");
        unzipTimes.push_back(u.seconds);
        result.unzipPeakKb = std::max(result.unzipPeakKb, u.peakKb);
    }
    // Every member arrived whole.
    for (int i = 0; i < members; i += std::max(1, members / 10)) {
        const std::string name = MemberName(i, folders);
        if (support::ReadHostFile(machine.Host("C:\\HALVANA\\" + name)) !=
            Content(size, static_cast<unsigned>(i)))
            throw std::runtime_error("installed file differs: " + name);
    }
    result.setupSeconds = Median(setupTimes);
    result.unzipSeconds = Median(unzipTimes);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int members = 2000;
    std::size_t size = 100000;
    int rounds = 3;
    int folders = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        if (key == "--members")
            members = std::atoi(argv[i + 1]);
        if (key == "--size")
            size = static_cast<std::size_t>(std::atol(argv[i + 1]));
        if (key == "--folders")
            folders = std::max(1, std::atoi(argv[i + 1]));
        if (key == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    try {
        Result many = RunCase(members, size, rounds, folders);
        std::printf("members=%d size=%zu total=%.1f MB folders=%d rounds=%d\n", members, size,
                    members * static_cast<double>(size) / 1e6, folders, rounds);
        std::printf("setup   %.3f s  peak %ld KB\n", many.setupSeconds, many.setupPeakKb);
        std::printf("unzip   %.3f s  peak %ld KB\n", many.unzipSeconds, many.unzipPeakKb);
        std::printf("ratio   %.3f (aim <= 1.3)\n", many.setupSeconds / many.unzipSeconds);

        // The same total in members a hundred times larger: peak memory must not follow.
        int fewMembers = std::max(1, members / 100);
        Result few = RunCase(fewMembers, size * 100, 1, 1);
        std::printf("members=%d size=%zu: setup %.3f s peak %ld KB (unzip %.3f s)\n", fewMembers,
                    size * 100, few.setupSeconds, few.setupPeakKb, few.unzipSeconds);
        std::printf("peak memory, large members / small members: %.2f\n",
                    static_cast<double>(few.setupPeakKb) / static_cast<double>(many.setupPeakKb));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_install_files: %s\n", e.what());
        return 1;
    }
    return 0;
}
