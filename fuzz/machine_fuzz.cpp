// The machine file on any text, then DOS paths resolved on the machine it describes. The input
// is a 16-bit little-endian length, that many bytes of machine file, and DOS paths one a line.
// A DOS path resolves inside the host folder of its own drive, whatever ".." and separators it
// holds, a path that begins with "/" among them.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "harness.h"
#include "platform/machine.h"
#include "support/tempdir.h"

namespace {

bool Inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto normal = path.lexically_normal();
    const auto base = folder.lexically_normal();
    auto a = normal.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++a) {
        if (b->empty()) {
            continue;  // a trailing separator
        }
        if (a == normal.end() || *a != *b) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    support::TempMachine& machine = fuzz::Machine();
    fuzz::Fields fields(data, size);
    const std::string text = fields.Next();
    const std::string paths = fields.Rest();
    const std::filesystem::path file = machine.Root() / "fuzzed.ini";
    support::WriteHostText(file, text);
    win::MachineSpec described;
    try {
        described = win::LoadMachineFile(file);
    } catch (const std::runtime_error&) {
        return 0;
    }
    // Drives elsewhere on the host are kept off: their folders become the machine's own C:.
    for (auto& [letter, drive] : described.drives) {
        if (!drive.hostFolder.empty() && !Inside(drive.hostFolder, machine.Root())) {
            drive.hostFolder = machine.Host("C:\\");
        }
    }
    win::InstallMachine(described);
    std::size_t at = 0;
    while (at < paths.size()) {
        std::size_t end = paths.find('\n', at);
        if (end == std::string::npos) {
            end = paths.size();
        }
        const std::string dos = paths.substr(at, end - at);
        at = end + 1;
        if (dos.find('\0') != std::string::npos) {
            continue;
        }
        const auto resolved = win::ResolveDosPath(dos);
        if (!resolved) {
            continue;
        }
        const char drive = win::DriveOfPath(dos);
        const auto it = described.drives.find(drive);
        fuzz::Check(it != described.drives.end(),
                    "\"" + fuzz::Shown(dos) + "\" resolved on a drive the machine does not have");
        fuzz::Check(Inside(*resolved, it->second.hostFolder),
                    "\"" + fuzz::Shown(dos) + "\" resolved to " + resolved->string() +
                        ", outside drive " + std::string(1, drive) + ":");
    }
    return 0;
}
