// DOS paths on the host: the drive map and case-insensitive resolution, component by
// component, over the cached folder listings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "platform/machine.h"
#include "platform/machine/host.h"

namespace win {
namespace host {

namespace {

// The DOS current directory: a drive and the folder names below its root.
char g_currentDrive = 'C';
// Kept in upper case and already free of "." and "..", since SetDosCurrentDirectory stores only
// cleaned parts.
std::vector<std::string> g_currentFolders;

bool HasDriveLetter(const std::string& dosPath) {
    return dosPath.size() >= 2 && dosPath[1] == ':' &&
           std::isalpha(static_cast<unsigned char>(dosPath[0]));
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Appends the components of text to parts: "." is passed over, ".." climbs but never above
// the root, repeated separators count as one.
template <typename Part>
void AppendComponents(const std::string& text, std::size_t begin, std::vector<Part>* parts) {
    const std::size_t size = text.size();
    while (begin <= size) {
        std::size_t end = begin;
        while (end < size && !IsSeparator(text[end])) {
            ++end;
        }
        const std::size_t length = end - begin;
        if (length == 2 && text[begin] == '.' && text[begin + 1] == '.') {
            if (!parts->empty()) {
                parts->pop_back();
            }
        } else if (length != 0 && !(length == 1 && text[begin] == '.')) {
            parts->emplace_back(std::string_view(text).substr(begin, length));
        }
        begin = end + 1;
    }
}

}  // namespace

void ResetCurrentDirectory() {
    g_currentDrive = 'C';
    g_currentFolders.clear();
}

// Looks at the owner's write bit alone, so the answer does not depend on which user runs the
// process.
bool ModeReadOnly(mode_t mode) {
    return (mode & S_IWUSR) == 0;
}

namespace {

// What the last resolution found, component by component, so that the next one, which mostly
// shares a leading part of its path, takes those components as they were found. A component is
// taken only while the listing it was found in is still cached unchanged: then looking it up
// again would find the same name in the same listing.
struct FoundLevel {
    std::string upper;    // the DOS name, upper-cased
    ListingMark folder;   // the listing it was found in
    std::size_t end = 0;  // where its host name ends in Found::host
    bool isDir = false;   // it is listed as a folder
};

struct Found {
    char drive = 0;
    std::string root;  // the drive's host folder
    std::string host;  // the host path of the last resolution
    std::vector<FoundLevel> levels;
};

Found g_found;

void UpperInPlace(std::string* text) {
    for (char& c : *text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
}

// Whether name upper-cased is upper.
bool SameUpper(const std::string& upper, std::string_view name) {
    if (upper.size() != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != upper[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Resolved> Resolve(const std::string& dosPath, bool listing,
                                std::shared_ptr<const DirListing>* listed) {
    BeginLookup();
    // Whatever a path comes from, it names a place on the machine's drives: a leading "/" is a
    // separator like "\\", never the host's root.
    char drive = g_currentDrive;
    // The components, in dosPath or the current directory's names; kept from one resolution
    // to the next for its room: resolution never nests.
    static std::vector<std::string_view> parts;
    parts.clear();
    if (HasDriveLetter(dosPath)) {
        drive = static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0])));
        AppendComponents(dosPath, 2, &parts);
    } else {
        if (dosPath.empty() || !IsSeparator(dosPath[0])) {
            parts.assign(g_currentFolders.begin(), g_currentFolders.end());
        }
        AppendComponents(dosPath, 0, &parts);
    }
    const MachineSpec& machine = CurrentMachine();
    auto found = machine.drives.find(drive);
    if (found == machine.drives.end() || found->second.hostFolder.empty()) {
        return std::nullopt;
    }
    const std::string& root = found->second.hostFolder.native();

    // The components the last resolution found, as far as this path shares them. The folder
    // the lookup ends in is confirmed, so its name is always looked up.
    std::size_t taken = 0;
    std::string upper;
    if (g_found.drive == drive && g_found.root == root) {
        const std::size_t unconfirmed = listing || parts.empty() ? parts.size() : parts.size() - 1;
        const std::size_t shared = std::min(unconfirmed, g_found.levels.size());
        for (; taken < shared; ++taken) {
            const FoundLevel& level = g_found.levels[taken];
            if (!SameUpper(level.upper, parts[taken]) || ListingStill(level.folder) == nullptr) {
                break;
            }
        }
    } else {
        g_found.drive = drive;
        g_found.root = root;
        g_found.levels.clear();
    }
    g_found.levels.resize(taken);
    std::string current = taken == 0 ? root : g_found.host.substr(0, g_found.levels[taken - 1].end);

    bool exists = true;
    bool absent = false;
    // A drive's root is a folder; a component taken from the last resolution is what it was.
    bool lastIsDir = parts.empty() || (taken == parts.size() && g_found.levels[taken - 1].isDir);
    for (std::size_t i = taken; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const DirEntry* entry = nullptr;
        if (exists) {
            // The folder the lookup ends in is confirmed even when the name is found in it.
            const bool last = i + 1 == parts.size() && !listing;
            ListingMark mark;
            auto folder = ListDirectory(current, last, &mark);
            upper = part;
            UpperInPlace(&upper);
            if (folder) {
                entry = folder->Find(upper);
                if (entry == nullptr && !last) {
                    folder = ListDirectory(current, true, &mark);
                    entry = folder ? folder->Find(upper) : nullptr;
                }
            }
            if (entry != nullptr) {
                if (current.back() != '/') {
                    current += '/';
                }
                current += entry->name;
                g_found.levels.push_back(FoundLevel{upper, mark, current.size(), entry->isDir});
                lastIsDir = entry->isDir;
                continue;
            }
            exists = false;
            absent = folder != nullptr;
        }
        if (current.back() != '/') {
            current += '/';
        }
        current += part;
    }
    g_found.host = current;
    if (listing && exists) {
        auto folder = ListDirectory(current, true);
        if (!folder) {
            exists = false;
        } else if (listed != nullptr) {
            *listed = std::move(folder);
        }
    }
    return Resolved{std::move(current), drive, exists, exists && lastIsDir, absent};
}

bool FolderWritable(const std::string& hostPath) {
    const std::size_t slash = hostPath.rfind('/');
    std::string parent = ".";
    if (slash == 0) {
        parent = "/";
    } else if (slash != std::string::npos) {
        parent = hostPath.substr(0, slash);
    }
    // The folder a lookup just confirmed is not statted again.
    const EntryFacts facts = FolderFacts(parent);
    return facts.known && S_ISDIR(facts.mode) && !ModeReadOnly(facts.mode);
}

}  // namespace host

// Drops the mark for existence, so a path returned here may name nothing on disk yet.
std::optional<std::filesystem::path> ResolveDosPath(const std::string& dosPath) {
    auto resolved = host::Resolve(dosPath);
    if (!resolved) {
        return std::nullopt;
    }
    return std::filesystem::path(resolved->host);
}

char DriveOfPath(const std::string& dosPath) {
    if (host::HasDriveLetter(dosPath)) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0])));
    }
    return host::g_currentDrive;
}

// Wants a full path such as "c:\work\..\tmp", which sets drive C and the folder TMP. A refused
// path leaves the current directory as it was; whether the drive or folder exists is not checked.
bool SetDosCurrentDirectory(const std::string& dosFolder) {
    if (!host::HasDriveLetter(dosFolder) || dosFolder.size() < 3 ||
        !host::IsSeparator(dosFolder[2])) {
        return false;
    }
    std::vector<std::string> parts;
    host::AppendComponents(dosFolder, 2, &parts);
    for (std::string& part : parts) {
        part = host::UpperAscii(part);
    }
    host::g_currentDrive =
        static_cast<char>(std::toupper(static_cast<unsigned char>(dosFolder[0])));
    host::g_currentFolders = std::move(parts);
    return true;
}

// The root keeps its trailing separator, "C:\", while deeper folders have none, as in "C:\A\B".
std::string DosCurrentDirectory() {
    std::string folder = std::string(1, host::g_currentDrive) + ":\\";
    for (std::size_t i = 0; i < host::g_currentFolders.size(); ++i) {
        folder += (i == 0 ? "" : "\\") + host::g_currentFolders[i];
    }
    return folder;
}

namespace {

// The folder with every link and dot resolved, as weakly_canonical gives it. An existing folder
// is asked of the kernel by one descriptor rather than a readlink per component.
std::filesystem::path CanonicalFolder(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        char link[32];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t n = readlink(link, target, sizeof target);
        close(fd);
        const std::string_view text(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (n > 0 && static_cast<std::size_t>(n) < sizeof target && text.front() == '/' &&
            !text.ends_with(" (deleted)")) {
            return std::filesystem::path(std::string(text));
        }
    }
    return std::filesystem::weakly_canonical(folder, error);
}

// Whether a path has no "." or ".." among its names: lexically, the folder it names.
bool WithoutDots(const std::filesystem::path& path) {
    return std::none_of(path.begin(), path.end(), [](const std::filesystem::path& name) {
        return name == "." || name == "..";
    });
}

std::optional<std::string> DosFolderOfWanted(const std::filesystem::path& wanted) {
    // The deepest drive folder that holds it: a drive may lie inside another's folder.
    char bestDrive = 0;
    std::vector<std::string> bestNames;
    std::size_t bestDepth = 0;
    for (const auto& [letter, drive] : CurrentMachine().drives) {
        if (drive.hostFolder.empty()) {
            continue;
        }
        // Every folder above a canonical path is canonical: a drive folder named on the way
        // to it needs no resolving.
        const auto Inside = [&wanted](const std::filesystem::path& root, auto* w,
                                      std::size_t* depth) {
            *w = wanted.begin();
            *depth = 0;
            for (auto r = root.begin(); r != root.end(); ++r, ++*w, ++*depth) {
                if (r->empty()) {
                    continue;  // the empty name a trailing separator leaves
                }
                if (*w == wanted.end() || **w != *r) {
                    return false;
                }
            }
            return true;
        };
        auto w = wanted.begin();
        std::size_t depth = 0;
        bool inside = false;
        if (drive.hostFolder.is_absolute() && WithoutDots(drive.hostFolder)) {
            inside = Inside(drive.hostFolder, &w, &depth);
        }
        if (!inside) {
            std::error_code error;
            const std::filesystem::path root = CanonicalFolder(drive.hostFolder, error);
            if (error) {
                continue;
            }
            inside = Inside(root, &w, &depth);
        }
        if (!inside || (bestDrive != 0 && depth <= bestDepth)) {
            continue;
        }
        std::vector<std::string> names;
        for (; w != wanted.end(); ++w) {
            if (!w->empty()) {
                names.push_back(w->string());
            }
        }
        bestDrive = letter;
        bestNames = std::move(names);
        bestDepth = depth;
    }
    if (bestDrive == 0) {
        return std::nullopt;
    }
    std::string dos = std::string(1, bestDrive) + ":\\";
    for (std::size_t i = 0; i < bestNames.size(); ++i) {
        if (!host::FitsDos83(bestNames[i])) {
            return std::nullopt;
        }
        dos += (i == 0 ? "" : "\\") + host::UpperAscii(bestNames[i]);
    }
    // Names that differ only in case: DOS reaches the one that sorts first, maybe not this one.
    auto back = host::Resolve(dos, true);
    if (!back || !back->known) {
        return std::nullopt;
    }
    // Reached by the very names asked for, from the drive's folder: the canonical folder itself.
    std::string same = CurrentMachine().drives.at(bestDrive).hostFolder.native();
    for (const std::string& name : bestNames) {
        if (same.back() != '/') {
            same += '/';
        }
        same += name;
    }
    if (back->host != same) {
        std::error_code error;
        if (std::filesystem::weakly_canonical(back->host, error) != wanted || error) {
            return std::nullopt;
        }
    }
    return dos;
}

}  // namespace

std::optional<std::string> DosFolderOfHost(const std::filesystem::path& hostFolder) {
    std::error_code error;
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(hostFolder, error);
    if (error) {
        return std::nullopt;
    }
    return DosFolderOfWanted(wanted);
}

std::optional<std::string> DosFolderOfCanonicalHost(const std::filesystem::path& hostFolder) {
    return DosFolderOfWanted(hostFolder);
}

// Returns a message for the first drive that fails, or an empty string when none does. Drives
// without a host folder are passed over here; Resolve gives no path on them.
std::string CheckDriveFolders(const MachineSpec& machine) {
    for (const auto& [letter, drive] : machine.drives) {
        if (drive.hostFolder.empty()) {
            continue;
        }
        std::error_code error;
        // The form with an error code does not throw on a host error, so a missing folder ends in
        // the message below.
        const auto status = std::filesystem::status(drive.hostFolder, error);
        if (!std::filesystem::exists(status)) {
            return std::string("drive ") + letter + ": its host folder " +
                   drive.hostFolder.string() + " does not exist";
        }
        if (!std::filesystem::is_directory(status)) {
            return std::string("drive ") + letter + ": its host folder " +
                   drive.hostFolder.string() + " is not a folder";
        }
    }
    return {};
}

}  // namespace win
