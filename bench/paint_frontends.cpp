// A whole setup run with the window front end (under a virtual X server of its own) against the
// same run with the script front end, installing one package of many members; each run on a
// fresh copy of the machine.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "e2e/gui_display.h"
#include "support/compare.h"
#include "support/machine.h"
#include "support/package.h"
#include "support/run.h"
#include "support/tempdir.h"
#include "unit/destination/client_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: bench_paint_frontends [--members N] [--size BYTES] [--name CASE]\n"
    "                             [--pairs P] [--warmups W]\n"
    "A whole setup run with the window front end (Xvfb) against one with the script front\n"
    "end, installing N members of BYTES each (default 400 of 20000).\n";

}  // namespace

int main(int argc, char** argv) {
    bench::Flags flags(argc, argv, kUsage);
    const long members = flags.Number("members", 400);
    const long size = flags.Number("size", 20000);
    const std::string name = flags.Text("name", "window front end against script front end");
    const bench::Options options = flags.Common();
    flags.Done();

    // Declared outside the try block, so the server stays up until every run has ended.
    guitest::VirtualDisplay display;  // started once: its start is not timed
    // An empty name means that no server came up; leaving here saves building a package that could
    // not be used.
    if (display.Name().empty()) {
        std::fprintf(stderr, "bench_paint_frontends: no virtual X server (Xvfb) here\n");
        return 1;
    }
    try {
        support::TempDir work("nuvbench");
        support::TempMachine machine;
        targettest::MakeInstallation(machine, "C:\\HALVANA");
        machine.WriteFile("C:\\WINDOWS\\WIN.INI",
                          "[windows]\r\nload=\r\n\r\n[VURO]\r\nAppPath=C:\\HALVANA\r\n");
        machine.Write();
        support::PackageBuilder package;
        package.AcceptedDbVersions = {0x6D};
        std::string content;
        for (long i = 0; i < size; ++i) {
            // 7919 % 26 is 15, so the text starts a, p, e, t and repeats after 26 letters. Every
            // member gets this same text, which lets the check compare against one string.
            content += static_cast<char>('a' + (i * 7919 % 26));
        }
        for (long i = 0; i < members; ++i) {
            package.AddFile("F" + std::to_string(i) + ".DAT", content);
        }
        const fs::path program = work.path() / "SETUP.EXE";
        support::AttachPackage(support::SetupBinary(), package.Build(), program);
        const fs::path input = work.path() / "gui-input.txt";
        // The window run follows this list and the script run follows the answers below. Both go
        // through 201 with 401 and then 213, which one ends with the Return key and the other with
        // 408. A change to one list needs the same change in the other, or the two runs no longer
        // do the same work.
        support::WriteHostText(input, "wait 201\nclick 401\nwait 213\nkey Return\n");
        const fs::path answers = work.path() / "answers.txt";
        support::WriteHostText(answers, "201 401\n213 408\n");
        // With 400 members this is F399.DAT, the last one added. The path is relative, so it can
        // be looked up in each run's copy.
        const fs::path last = fs::relative(
            machine.Host("C:\\HALVANA\\F" + std::to_string(members - 1) + ".DAT"), machine.Root());

        const auto side = [&](bool window) {
            return bench::Side{
                window ? "window" : "script",
                [&, window](const fs::path& fresh) {
                    bench::CopyTree(machine.Root(), fresh);
                    bench::Command command =
                        bench::SetupCommand(program, fresh / "machine.ini", answers);
                    if (window) {
                        // SetupCommand has already chosen the script front end; this replaces the
                        // choice. The answers file stays set for both sides.
                        command.env["SETUP_UI"] = "gui";
                        command.env["DISPLAY"] = display.Name();
                        command.env["SETUP_GUI_INPUT"] = input.string();
                    }
                    return command;
                },
                [&](const fs::path& fresh, const bench::Timed&) {
                    // Compares the whole text, so a member cut short fails as well as a missing
                    // one.
                    if (support::ReadHostText(fresh / last) != content) {
                        throw std::runtime_error("the last member is missing after the run");
                    }
                }};
        };
        // The window side is passed first, so a ratio above 1 means that the window front end took
        // longer.
        bench::Report(bench::Compare(name, side(true), side(false), options));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_paint_frontends: %s\n", e.what());
        return 1;
    }
    return 0;
}
