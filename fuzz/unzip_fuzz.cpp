// The decompression component on any archive. Whatever the archive holds, nothing is written
// outside the extraction folder, the archive itself is left alone, a failure leaves the folder
// empty, and a success leaves exactly one file there. The archive's bytes offered as it is
// written, as the install engine offers them, give the same code and the same file.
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

// The archive written through the file calls, its bytes offered to the component before the
// file is closed.
bool PutAndOffer(const std::uint8_t* data, std::size_t size) {
    win::_dos_setfileattr(kArchive, win::A_NORMAL);
    const win::HFILE file = win::_lcreat(kArchive, 0);
    if (file == win::HFILE_ERROR) {
        return false;
    }
    const auto wrote = win::_hwrite(file, data, static_cast<win::LONG>(size));
    win::unzip::OfferArchive(kArchive, file, data, size);
    return (win::_lclose(file) == 0) & (wrote == static_cast<win::LONG>(size));
}

// What an extraction left: its code, and the folder's one file with its bytes and stamp.
struct Outcome {
    win::WORD result = 0;
    std::string file;
    bool operator==(const Outcome&) const = default;
};

Outcome Extract(bool offered, const std::uint8_t* data, std::size_t size) {
    support::TempMachine& machine = fuzz::Machine();
    fuzz::RemoveTree(kOut);
    win::_mkdir(kOut);
    if (!(offered ? PutAndOffer(data, size) : fuzz::PutFile(kArchive, data, size))) {
        win::unzip::WithdrawArchive();
        return {};
    }
    // Only names an 8.3 search cannot see would escape the check of the folder's entries, so
    // every change the component makes is watched as well.
    const std::string outHost = machine.Host(kOut).string() + "/";
    std::string outside;
    win::testing::WatchFileChanges([&](const win::testing::FileChange& change) {
        for (const std::string& path : {change.host, change.to}) {
            if (!path.empty() && path.rfind(outHost, 0) != 0 && outside.empty()) {
                outside = std::string(win::testing::FileChangeKindName(change.kind)) + " " + path;
            }
        }
    });

    win::BYTE command[80] = {};
    const win::DWORD archiveFar = win::MakeFarPointer(kArchive);
    const win::DWORD folderFar = win::MakeFarPointer(kOut);
    PutWord(command, 0x00, sizeof command);
    PutWord(command, 0x02, 8);
    PutDword(command, 0x04, archiveFar);
    PutDword(command, 0x12, folderFar);
    const win::WORD result = win::unzip::dunzip(command);
    win::ReleaseFarPointer(folderFar);
    win::ReleaseFarPointer(archiveFar);
    win::testing::WatchFileChanges(nullptr);
    win::unzip::WithdrawArchive();

    fuzz::Check(outside.empty(), "the component changed a file outside its folder: " + outside);
    const auto left = Entries(kOut);
    const auto hostLeft = std::distance(std::filesystem::directory_iterator(machine.Host(kOut)),
                                        std::filesystem::directory_iterator());
    if (result != 0) {
        fuzz::Check(hostLeft == 0, "the component failed with " + std::to_string(result) +
                                       " and left a file in its folder");
    } else {
        fuzz::Check(hostLeft == 1 && left.size() <= 1,
                    "the component succeeded and left " + std::to_string(hostLeft) + " entries");
    }
    std::string archive;
    fuzz::Check(fuzz::GetFile(kArchive, &archive) &&
                    archive == std::string(reinterpret_cast<const char*>(data), size),
                "the component changed the archive");
    Outcome outcome;
    outcome.result = result;
    if (left.size() == 1) {
        const std::string path = std::string(kOut) + "\\" + left[0];
        const win::HFILE file = win::_lopen(path.c_str(), win::OF_READ);
        unsigned date = 0;
        unsigned time = 0;
        if (file != win::HFILE_ERROR) {
            win::_dos_getftime(file, &date, &time);
            win::_lclose(file);
        }
        fuzz::GetFile(path, &outcome.file);
        outcome.file =
            left[0] + " " + std::to_string(date) + "." + std::to_string(time) + " " + outcome.file;
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Outcome fromFile = Extract(false, data, size);
    const Outcome fromOffer = Extract(true, data, size);
    fuzz::Check(fromFile == fromOffer,
                "the offered archive gave " + std::to_string(fromOffer.result) + " [" +
                    fromOffer.file.substr(0, 40) + "], its file " +
                    std::to_string(fromFile.result) + " [" + fromFile.file.substr(0, 40) + "]");
    return 0;
}
