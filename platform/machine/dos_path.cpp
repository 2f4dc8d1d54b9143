// DOS paths on the host: the drive map and case-insensitive resolution, component by
// component, over the cached folder listings.
#include <sys/stat.h>

#include <cctype>

#include "platform/machine.h"
#include "platform/machine/host.h"

namespace win {
namespace host {

bool ModeReadOnly(mode_t mode) {
    return (mode & S_IWUSR) == 0;
}

std::optional<Resolved> Resolve(const std::string& dosPath, bool listing) {
    BeginLookup();
    // Whatever a path comes from, it names a place on the machine's drives: a leading "/" is a
    // separator like "\\", never the host's root.
    char drive = 'C';
    std::size_t start = 0;
    if (dosPath.size() >= 2 && dosPath[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(dosPath[0]))) {
        drive = static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0])));
        start = 2;
    }
    const MachineSpec& machine = CurrentMachine();
    auto found = machine.drives.find(drive);
    if (found == machine.drives.end() || found->second.hostFolder.empty()) {
        return std::nullopt;
    }

    std::vector<std::string> parts;
    std::size_t begin = start;
    while (begin <= dosPath.size()) {
        std::size_t end = dosPath.find_first_of("\\/", begin);
        if (end == std::string::npos) {
            end = dosPath.size();
        }
        std::string part = dosPath.substr(begin, end - begin);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        begin = end + 1;
    }

    std::string current = found->second.hostFolder.string();
    bool exists = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const DirEntry* entry = nullptr;
        if (exists) {
            // The folder the lookup ends in is confirmed even when the name is found in it.
            const bool last = i + 1 == parts.size() && !listing;
            auto folder = ListDirectory(current, last);
            const std::string upper = UpperAscii(part);
            if (folder) {
                entry = folder->Find(upper);
                if (entry == nullptr && !last) {
                    folder = ListDirectory(current, true);
                    entry = folder ? folder->Find(upper) : nullptr;
                }
            }
            if (entry != nullptr) {
                if (current.back() != '/') {
                    current += '/';
                }
                current += entry->name;
                continue;
            }
            exists = false;
        }
        if (current.back() != '/') {
            current += '/';
        }
        current += part;
    }
    if (listing && exists && !ListDirectory(current, true)) {
        exists = false;
    }
    return Resolved{current, drive, exists};
}

bool FolderWritable(const std::string& hostPath) {
    const std::size_t slash = hostPath.rfind('/');
    std::string parent = ".";
    if (slash == 0) {
        parent = "/";
    } else if (slash != std::string::npos) {
        parent = hostPath.substr(0, slash);
    }
    struct stat info {};
    return stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && !ModeReadOnly(info.st_mode);
}

}  // namespace host

std::optional<std::filesystem::path> ResolveDosPath(const std::string& dosPath) {
    auto resolved = host::Resolve(dosPath);
    if (!resolved) {
        return std::nullopt;
    }
    return std::filesystem::path(resolved->host);
}

char DriveOfPath(const std::string& dosPath) {
    if (dosPath.size() >= 2 && dosPath[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(dosPath[0]))) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0])));
    }
    return 'C';
}

}  // namespace win
