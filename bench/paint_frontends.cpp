// Whole-run time of the setup with the window front end (under a virtual X server) as a ratio
// to the same run with the script front end, installing one package of many members.
//
//   bench_paint_frontends [--members N] [--size BYTES] [--rounds R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/gui_display.h"
#include "support/machine.h"
#include "support/package.h"
#include "support/run.h"
#include "unit/destination/client_tree.h"

namespace {

namespace fs = std::filesystem;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int members = 400, size = 20000, rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        int value = std::atoi(argv[i + 1]);
        if (flag == "--members") {
            members = value;
        } else if (flag == "--size") {
            size = value;
        } else if (flag == "--rounds") {
            rounds = value;
        }
    }
    guitest::VirtualDisplay display;  // started once: its start is not timed
    if (display.Name().empty()) {
        std::fprintf(stderr, "no virtual X server (Xvfb) here\n");
        return 1;
    }
    support::TempMachine machine;
    targettest::MakeInstallation(machine, "C:\\HALVANA");
    machine.WriteFile("C:\\WINDOWS\\WIN.INI",
                      "[windows]\r\nload=\r\n\r\n[VURO]\r\nAppPath=C:\\HALVANA\r\n");
    support::PackageBuilder package;
    package.AcceptedDbVersions = {0x6D};
    std::string content;
    for (int i = 0; i < size; ++i) {
        content += static_cast<char>('a' + (i * 7919 % 26));
    }
    for (int i = 0; i < members; ++i) {
        package.AddFile("F" + std::to_string(i) + ".DAT", content);
    }
    auto program = machine.Root() / "setup-bench";
    support::AttachPackage(support::SetupBinary(), package.Build(), program);
    auto input = machine.Root() / "gui-input.txt";
    support::WriteHostText(input, "wait 201\nclick 401\nwait 213\nkey Return\n");

    std::vector<double> script, gui;
    for (int r = 0; r < rounds; ++r) {
        for (bool window : {false, true}) {
            support::RunOptions options;
            options.ui = window ? "gui" : "script";
            options.answers = "201 401\n213 408\n";
            if (window) {
                options.env["DISPLAY"] = display.Name();
                options.env["SETUP_GUI_INPUT"] = input.string();
            }
            auto start = std::chrono::steady_clock::now();
            support::RunResult result = support::RunSetup(machine, program, options);
            double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (result.exitStatus != 0) {
                std::fprintf(stderr, "%s run ended with %d: %s\n", options.ui.c_str(),
                             result.exitStatus, result.err.c_str());
                return 1;
            }
            (window ? gui : script).push_back(seconds);
        }
    }
    double s = Median(script), g = Median(gui);
    std::printf("members %d x %d bytes, %d rounds\n", members, size, rounds);
    std::printf("script front end: %.3f s (median)\n", s);
    std::printf("window front end: %.3f s (median)\n", g);
    std::printf("ratio window / script: %.3f\n", g / s);
    return 0;
}
