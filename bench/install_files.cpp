// A whole setup run installing a package into a client, against `unzip -o -q` extracting one
// archive of the same files into an empty folder; both start from a fresh folder every run.
// The start-up case is one member of 10 bytes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/compare.h"
#include "support/machine.h"
#include "support/package.h"
#include "support/run.h"
#include "support/tempdir.h"
#include "unit/destination/client_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: bench_install_files [--members N] [--size BYTES] [--folders F] [--name CASE]\n"
    "                           [--pairs P] [--warmups W]\n"
    "A whole setup run installing N members of BYTES each (default 2000 of 100000), spread\n"
    "over F subfolders (default 1: all in the destination), against unzip of one archive of\n"
    "the same files; P counted pairs (default 5) after W not counted (default 1).\n";

// The member's relative name: F00017.DAT, or D03\F00017.DAT when spread over folders.
std::string MemberName(long i, long folders) {
    // Members go round the folders in turn: with 7 folders, member 17 gets D03, since 17 % 7 = 3.
    // The widths are minimums, so a number above 99999 only makes the name longer, and 64 bytes
    // have room for that.
    char name[64];
    if (folders > 1) {
        std::snprintf(name, sizeof name, "D%02ld\\F%05ld.DAT", i % folders, i);
    } else {
        std::snprintf(name, sizeof name, "F%05ld.DAT", i);
    }
    return name;
}

// Package names use backslashes, which a POSIX host takes as ordinary characters of one long file
// name. D03\F00017.DAT has to become D03/F00017.DAT before it can name a file in a folder.
std::string HostName(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Ten members spread over the package, read back from where a run put them.
void CheckMembers(const fs::path& folder, long members, long folders, std::size_t size) {
    // 2000 members give a step of 200, so 0, 200 and so on up to 1800 are read. Fewer than 10
    // would give a step of 0 and a loop without end, hence the lower limit of 1.
    for (long i = 0; i < members; i += std::max(1L, members / 10)) {
        const std::string name = MemberName(i, folders);
        const fs::path file = folder / HostName(name);
        // The expected bytes are made again from the size and the member's index, the same seed
        // main used, so no copy of the content is kept.
        if (!fs::exists(file) ||
            support::ReadHostFile(file) != bench::Content(size, static_cast<unsigned>(i))) {
            throw std::runtime_error("missing or different after the run: " + file.string());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::Flags flags(argc, argv, kUsage);
    // Number refuses negative values, so the only value raised here is 0.
    const long members = std::max(1L, flags.Number("members", 2000));
    const auto size = static_cast<std::size_t>(flags.Number("size", 100000));
    const long folders = std::max(1L, flags.Number("folders", 1));
    char defaultName[96];
    std::snprintf(defaultName, sizeof defaultName, "install %ld members of %zu bytes", members,
                  size);
    const std::string name = flags.Text("name", defaultName);
    const bench::Options options = flags.Common();
    // Done ends the program at a flag that was not asked for, so it has to follow the last Number
    // or Text call.
    flags.Done();

    try {
        support::TempDir work("nuvbench");
        support::TempMachine machine;
        targettest::MakeInstallation(machine, "C:\\HALVANA");
        // AppPath names the folder given to MakeInstallation, and destination below is the same
        // one: change the three together.
        machine.WriteFile("C:\\WINDOWS\\WIN.INI",
                          "[windows]\r\nload=\r\n\r\n[VURO]\r\nAppPath=C:\\HALVANA\r\n");
        support::PackageBuilder package;
        package.AcceptedDbVersions = {0x6D};
        // With one folder the loop does not run at all, matching MemberName, which then adds no
        // folder part. The names must be spelled as MemberName spells them.
        for (long i = 0; i < folders && folders > 1; ++i) {
            char sub[32];
            std::snprintf(sub, sizeof sub, "D%02ld", i);
            package.DestSubdirs.push_back(sub);
        }
        const fs::path files = work.path() / "files";
        fs::create_directories(files);
        for (long i = 0; i < members; ++i) {
            const std::string member = MemberName(i, folders);
            const support::Bytes content = bench::Content(size, static_cast<unsigned>(i));
            const fs::path host = files / HostName(member);
            // The first member of a subfolder creates it; for later ones the call finds it there
            // and does nothing.
            fs::create_directories(host.parent_path());
            support::WriteHostFile(host, content);
            package.AddFile(member, content);
        }
        // The same files in one archive, deflated at the same level as the package's members.
        const fs::path archive = work.path() / "all.zip";
        // The shell gets the two paths as $0 and $1, so they need no quoting inside the script.
        // The cd makes the stored names relative to the files folder, so that unzip puts each
        // member where CheckMembers looks.
        const support::RunResult zipped =
            support::RunProgram({"/bin/sh", "-c", "cd \"$0\" && exec zip -q -9 -r \"$1\" .",
                                 files.string(), archive.string()},
                                {}, 3600);
        if (zipped.exitStatus != 0) {
            throw std::runtime_error("zip failed: " + zipped.err);
        }
        const fs::path program = work.path() / "SETUP.EXE";
        support::AttachPackage(support::SetupBinary(), package.Build(), program);
        machine.Write();
        const fs::path answers = work.path() / "answers.txt";
        support::WriteHostText(answers, "");
        // Kept relative to the machine's root, so that it can be appended to the fresh copy each
        // run works on.
        const fs::path destination = fs::relative(machine.Host("C:\\HALVANA"), machine.Root());

        bench::Side setup{"setup",
                          [&](const fs::path& fresh) {
                              // Compare calls this before the clock starts, so the copying is not
                              // charged to the setup.
                              bench::CopyTree(machine.Root(), fresh);
                              return bench::SetupCommand(program, fresh / "machine.ini", answers);
                          },
                          [&](const fs::path& fresh, const bench::Timed&) {
                              CheckMembers(fresh / destination, members, folders, size);
                          }};
        bench::Side unzip{"unzip",
                          [&](const fs::path& fresh) {
                              // The out folder is left for unzip to create, so its run starts from
                              // nothing.
                              return bench::MakeCommand({"unzip", "-o", "-q", archive.string(),
                                                         "-d", (fresh / "out").string()});
                          },
                          [&](const fs::path& fresh, const bench::Timed&) {
                              CheckMembers(fresh / "out", members, folders, size);
                          }};
        bench::Report(bench::Compare(name, setup, unzip, options));
    } catch (const std::exception& e) {
        // A failed run or check ends with 1; wrong flags have already ended the program with 2.
        std::fprintf(stderr, "bench_install_files: %s\n", e.what());
        return 1;
    }
    return 0;
}
