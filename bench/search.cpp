// The drive search of a whole setup run that finds the client in the last folder it visits of
// a generated tree (111,110 folders by default), against `find TREE -iname VURO.EXE` over the
// same tree. The tree is made once and only read by both; the setup starts each run on a fresh
// copy of its machine, with the client's folder put back as it was.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/compare.h"
#include "support/machine.h"
#include "support/package.h"
#include "support/run.h"
#include "support/tempdir.h"
#include "unit/destination/client_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: bench_search [--fan-out F] [--depth D] [--transcript 0|1] [--name CASE]\n"
    "                    [--pairs P] [--warmups W]\n"
    "A tree of F subfolders a folder, D levels deep (default 10 and 5: 111,110 folders), with\n"
    "the client in the last folder of all; a whole setup run that searches drive D: for it\n"
    "(with a transcript when asked), against find -iname over the same tree.\n";

// Two digits make names up to DIR99 sort in number order: DIR2 would sort after DIR10, but DIR02
// does not. The choice of the last folder in main relies on this.
std::string FolderName(long i) {
    char name[32];
    std::snprintf(name, sizeof name, "DIR%02ld", i);
    return name;
}

// Returns the number of folders made below the given one, which must exist and is not counted
// itself. Each subfolder adds 1 and whatever lies under it: fan-out 10 and depth 5 give 10 + 100 +
// 1000 + 10000 + 100000 = 111110.
long MakeTree(const fs::path& folder, long fanOut, long depth) {
    if (depth == 0) {
        return 0;
    }
    long made = 0;
    for (long i = 0; i < fanOut; ++i) {
        const fs::path sub = folder / FolderName(i);
        fs::create_directory(sub);
        made += 1 + MakeTree(sub, fanOut, depth - 1);
    }
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Flags flags(argc, argv, kUsage);
    const long fanOut = std::max(1L, flags.Number("fan-out", 10));
    const long depth = std::max(1L, flags.Number("depth", 5));
    // Every flag takes a value, so this switch is given as 0 or 1.
    const bool transcript = flags.Number("transcript", 0) != 0;
    const std::string name = flags.Text("name", transcript ? "search, with transcript" : "search");
    const bench::Options options = flags.Common();
    flags.Done();

    try {
        support::TempDir work("nuvbench");
        const fs::path tree = work.path() / "tree";
        fs::create_directories(tree);
        const long folders = MakeTree(tree, fanOut, depth);
        // The walk goes through each folder's subfolders in name order: the last folder it
        // visits is the last one at every level.
        std::string lastDos = "D:";
        fs::path last = tree;
        // Builds the same place in two spellings: lastDos as the setup logs it, last as the host
        // knows it. The defaults give D:\DIR09\DIR09\DIR09\DIR09\DIR09.
        for (long i = 0; i < depth; ++i) {
            lastDos += "\\" + FolderName(fanOut - 1);
            last /= FolderName(fanOut - 1);
        }
        std::printf("tree: %ld folders; the client in %s\n", folders, lastDos.c_str());

        // This machine only supplies an installation to copy from; no setup runs on it. The one
        // the setup runs on gets no installation on its own drives, so the client is to be found
        // only in the tree.
        support::TempMachine client;
        targettest::MakeInstallation(client, "C:\\HALVANA");
        const fs::path clientFiles = client.Host("C:\\HALVANA");

        support::TempMachine machine;
        machine.Write();
        std::string machineText = support::ReadHostText(machine.MachineFile());
        const std::string drives = "[drives]\n";
        // Adds the drive directly under its heading, which must already be in the file; that is
        // why Write comes first. The tree lies outside the machine's root and is named by its full
        // path, so every copy of the machine sees the same tree and CopyTree does not have to copy
        // it.
        machineText.insert(machineText.find(drives) + drives.size(),
                           "D = fixed, " + tree.string() + "\n");
        support::WriteHostText(machine.MachineFile(), machineText);

        support::PackageBuilder package;
        package.AcceptedDbVersions = {0x6D};
        package.AddFile("README.TXT", "readme");
        const fs::path program = work.path() / "SETUP.EXE";
        support::AttachPackage(support::SetupBinary(), package.Build(), program);
        const fs::path answers = work.path() / "answers.txt";
        support::WriteHostText(answers, "");

        bench::Side setup{
            "setup",
            [&](const fs::path& fresh) {
                bench::CopyTree(machine.Root(), fresh);
                // The setup writes into the client's folder, so it is emptied and filled again
                // before each run. Otherwise the update.log of an earlier run could satisfy the
                // check below. The copy creates the folder anew.
                fs::remove_all(last);
                bench::CopyTree(clientFiles, last);
                bench::Command command =
                    bench::SetupCommand(program, fresh / "machine.ini", answers);
                if (transcript) {
                    // Lies in the fresh folder, so each run writes a transcript of its own.
                    command.env["SETUP_TRANSCRIPT"] = (fresh / "transcript.jsonl").string();
                }
                return command;
            },
            [&](const fs::path&, const bench::Timed&) {
                // The log is read from the shared tree, not from the fresh folder, because the
                // setup keeps it beside the client it found. The line has to name the last folder,
                // which shows that the search got that far.
                const fs::path log = last / "update.log";
                const std::string found = "Most recent = " + lastDos;
                if (!fs::exists(log) ||
                    !support::HasLine(support::LogLines(support::ReadHostText(log)), found)) {
                    throw std::runtime_error("the setup did not log \"" + found + "\"");
                }
            }};
        bench::Side find{"find",
                         [&](const fs::path& fresh) {
                             bench::Command command =
                                 bench::MakeCommand({"find", tree.string(), "-iname", "VURO.EXE"});
                             // Without a file here the launcher would send the output to
                             // /dev/null, and the check would have nothing to read.
                             command.output = fresh / "found.txt";
                             return command;
                         },
                         [&](const fs::path& fresh, const bench::Timed&) {
                             const std::string found = support::ReadHostText(fresh / "found.txt");
                             // The whole output must be this one line, so a missing match fails
                             // and so does a second one.
                             if (found != (last / "VURO.EXE").string() + "\n") {
                                 throw std::runtime_error("find printed: " + found);
                             }
                         }};
        // The setup has to be the first side. Only its preparation puts VURO.EXE into the tree,
        // and Compare lets the first side lead in the first pair, so find has something to find
        // from its first run on.
        bench::Report(bench::Compare(name, setup, find, options));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_search: %s\n", e.what());
        return 1;
    }
    return 0;
}
