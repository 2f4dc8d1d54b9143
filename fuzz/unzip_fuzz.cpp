// The decompression component on any archive. Whatever the archive holds, nothing is written
// outside the extraction folder, the archive itself is left alone, a failure leaves the folder
// empty, and a success leaves exactly one file there.
#include <string>

#include "harness.h"
#include "platform/dos.h"
#include "platform/kernel.h"
#include "platform/testing.h"
#include "platform/unzip.h"

namespace {

constexpr const char* kArchive = "C:\\WINDOWS\\TEMP\\~DEC0001.TMP";
constexpr const char* kOut = "C:\\OUT";

// Stores the low byte first: 80 at offset 0 becomes 0x50, 0x00. Nothing checks the offset, so the
// caller must keep at + 1 inside the block.
void PutWord(win::BYTE* command, int at, win::WORD value) {
    command[at] = static_cast<win::BYTE>(value);
    command[at + 1] = static_cast<win::BYTE>(value >> 8);
}
// The low word goes first, so a value put at 0x12 fills bytes 0x12 to 0x15.
void PutDword(win::BYTE* command, int at, win::DWORD value) {
    PutWord(command, at, static_cast<win::WORD>(value));
    PutWord(command, at + 2, static_cast<win::WORD>(value >> 16));
}

// Lists what a DOS search sees in the folder; A_SUBDIR makes it report subfolders as well as
// files.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    win::find_t found{};
    const std::string pattern = folder + "\\*.*";
    for (unsigned r = win::_dos_findfirst(pattern.c_str(), win::A_SUBDIR, &found); r == 0;
         r = win::_dos_findnext(&found)) {
        const std::string name = found.name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    support::TempMachine& machine = fuzz::Machine();
    // The folder must start empty, since the checks below count whatever is in it after the call.
    fuzz::RemoveTree(kOut);
    win::_mkdir(kOut);
    if (!fuzz::PutFile(kArchive, data, size)) {
        return 0;
    }
    // Only names an 8.3 search cannot see would escape the check of the folder's entries, so
    // every change the component makes is watched as well.
    const std::string outHost = machine.Host(kOut).string() + "/";
    std::string outside;
    // Set only after the archive is in place, so that the harness's own write is not reported. The
    // callback holds references to locals and must be taken off before they go.
    win::testing::WatchFileChanges([&](const win::testing::FileChange& change) {
        for (const std::string& path : {change.host, change.to}) {
            // The slash that ends outHost keeps a sibling such as OUT2 from passing as inside.
            // Only the first change outside is kept for the message.
            if (!path.empty() && path.rfind(outHost, 0) != 0 && outside.empty()) {
                outside = std::string(win::testing::FileChangeKindName(change.kind)) + " " + path;
            }
        }
    });

    // Fields not set below stay zero, the callback pointers among them.
    win::BYTE command[80] = {};
    const win::DWORD archiveFar = win::MakeFarPointer(kArchive);
    const win::DWORD folderFar = win::MakeFarPointer(kOut);
    PutWord(command, 0x00, sizeof command);
    PutWord(command, 0x02, 8);
    PutDword(command, 0x04, archiveFar);
    PutDword(command, 0x12, folderFar);
    const win::WORD result = win::unzip::dunzip(command);
    // Released only after the call, as the command block refers to both texts through these
    // pointers.
    win::ReleaseFarPointer(folderFar);
    win::ReleaseFarPointer(archiveFar);
    win::testing::WatchFileChanges(nullptr);

    fuzz::Check(outside.empty(), "the component changed a file outside its folder: " + outside);
    const auto left = Entries(kOut);
    // Counted on the host, where names that the DOS search misses still show.
    const auto hostLeft = std::distance(std::filesystem::directory_iterator(machine.Host(kOut)),
                                        std::filesystem::directory_iterator());
    if (result != 0) {
        fuzz::Check(hostLeft == 0, "the component failed with " + std::to_string(result) +
                                       " and left a file in its folder");
    } else {
        // The DOS search may list no entry here, because the one file can have a name it cannot
        // see.
        fuzz::Check(hostLeft == 1 && left.size() <= 1,
                    "the component succeeded and left " + std::to_string(hostLeft) + " entries");
    }
    std::string archive;
    fuzz::Check(fuzz::GetFile(kArchive, &archive) &&
                    archive == std::string(reinterpret_cast<const char*>(data), size),
                "the component changed the archive");
    return 0;
}
