// The drive search of a whole setup run over a generated tree of about 100,000 folders, timed
// against `find DIR -iname VURO.EXE` over the same tree in the same run. Not a test: it prints
// the times and their ratio.
//
//   bench_search [fan-out [depth]]      default 10 and 5: 111,110 folders
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "destination/locate.h"
#include "support/machine.h"
#include "support/package.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;

long MakeTree(const std::filesystem::path& folder, int fanOut, int depth) {
    if (depth == 0) {
        return 0;
    }
    long made = 0;
    for (int i = 0; i < fanOut; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "DIR%02d", i);
        const auto sub = folder / name;
        std::filesystem::create_directory(sub);
        made += 1 + MakeTree(sub, fanOut, depth - 1);
    }
    return made;
}

double Seconds(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               int* status) {
    const auto start = Clock::now();
    const support::RunResult result = support::RunProgram(argv, env, 3600);
    const std::chrono::duration<double> took = Clock::now() - start;
    *status = result.exitStatus;
    return took.count();
}

// The walk alone, in this process, with no search dialog to show the folders in.
double WalkSeconds(const support::TempMachine& machine) {
    machine.Install();  // a fresh machine: nothing listed yet
    ResetTargetState();
    const auto start = Clock::now();
    SearchTree("D:\\", "VURO.EXE");
    const std::chrono::duration<double> took = Clock::now() - start;
    return took.count();
}

double Best(int rounds, const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& env, int* status) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const double s = Seconds(argv, env, status);
        best = s < best ? s : best;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int fanOut = argc > 1 ? std::atoi(argv[1]) : 10;
    const int depth = argc > 2 ? std::atoi(argv[2]) : 5;
    const int rounds = 3;

    support::TempMachine machine;
    machine.AddDrive('D', "fixed");
    const auto tree = machine.Host("D:\\");
    const auto start = Clock::now();
    const long folders = MakeTree(tree, fanOut, depth);
    // One program file deep in the tree, without a database: both walks meet it, neither stops.
    std::string deepest = "D:";
    for (int i = 0; i < depth; ++i) {
        deepest += "\\DIR00";
    }
    machine.WriteFile(deepest + "\\VURO.EXE", "MZ");
    const std::chrono::duration<double> made = Clock::now() - start;
    std::printf("tree: %ld folders under %s (made in %.1f s)\n", folders, tree.c_str(),
                made.count());

    support::PackageBuilder package;
    package.AcceptedDbVersions = {0x6D};
    package.AddFile("README.TXT", "readme");
    const auto program = machine.Root() / "setup-bench";
    support::AttachPackage(support::SetupBinary(), package.Build(), program);
    machine.Write();
    const auto answers = machine.Root() / "answers.txt";
    support::WriteHostText(answers, "");  // the defaults: nothing found, leave at dialog 215

    std::map<std::string, std::string> env = {{"SETUP_MACHINE", machine.MachineFile().string()},
                                              {"SETUP_UI", "script"},
                                              {"SETUP_ANSWERS", answers.string()}};
    int status = 0;
    const double find =
        Best(rounds, {"/usr/bin/find", tree.string(), "-iname", "VURO.EXE"}, {}, &status);
    std::printf("find -iname VURO.EXE:          %8.3f s (status %d)\n", find, status);
    const double search = Best(rounds, {program.string()}, env, &status);
    std::printf("setup search, no transcript:   %8.3f s (status %d)  ratio %.2f\n", search, status,
                search / find);
    auto withTranscript = env;
    withTranscript["SETUP_TRANSCRIPT"] = (machine.Root() / "transcript.jsonl").string();
    const double traced = Best(rounds, {program.string()}, withTranscript, &status);
    std::printf("setup search, with transcript: %8.3f s (status %d)  ratio %.2f\n", traced, status,
                traced / find);
    double walk = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const double s = WalkSeconds(machine);
        walk = s < walk ? s : walk;
    }
    std::printf("walk of D: alone, no dialog:   %8.3f s               ratio %.2f\n", walk,
                walk / find);
    return 0;
}
