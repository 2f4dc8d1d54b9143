// A Wine prefix as the machine: dosdevices/ links are the drives, the registry says their types.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/machine/host.h"
#include "platform/machine/sources.h"

namespace win::host {
namespace {

namespace fs = std::filesystem;

// A quoted registry string from text[at] (the opening quote) on; at ends past the closing one.
// Wine escapes backslash, quote and control characters, and writes others as \xHHHH.
bool ReadQuoted(const std::string& text, std::size_t& at, std::string& out) {
    out.clear();
    if (at >= text.size() || text[at] != '"') {
        return false;
    }
    for (++at; at < text.size(); ++at) {
        char c = text[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c != '\\' || at + 1 >= text.size()) {
            out += c;
            continue;
        }
        c = text[++at];
        switch (c) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '0':
                out += '\0';
                break;
            case 'x': {
                unsigned value = 0;
                int digits = 0;
                while (digits < 4 && at + 1 < text.size() &&
                       std::isxdigit(static_cast<unsigned char>(text[at + 1]))) {
                    const char digit = static_cast<char>(std::tolower(text[++at]));
                    value = value * 16 +
                            static_cast<unsigned>(digit <= '9' ? digit - '0' : digit - 'a' + 10);
                    ++digits;
                }
                out += static_cast<char>(value <= 0xFF ? value : '?');
                break;
            }
            default:
                out += c;  // \\ and \" stand for themselves
        }
    }
    return false;
}

// The string values of the key Software\Wine\Drives in one registry file: "d:" -> "cdrom".
std::map<char, std::string> DriveTypes(const fs::path& registryFile) {
    std::map<char, std::string> types;
    std::ifstream in(registryFile, std::ios::binary);
    if (!in) {
        return types;
    }
    bool inDrives = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] == '[') {
            // "[Software\\Wine\\Drives] 1700000000": the name ends at the first bracket that
            // no backslash escapes.
            std::string name;
            for (std::size_t i = 1; i < line.size() && line[i] != ']'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    ++i;
                }
                name += line[i];
            }
            inDrives = SameAscii(name, "Software\\Wine\\Drives");
            continue;
        }
        if (!inDrives || line.empty() || line[0] != '"') {
            continue;
        }
        std::size_t at = 0;
        std::string name;
        std::string value;
        if (!ReadQuoted(line, at, name) || at >= line.size() || line[at] != '=') {
            continue;
        }
        ++at;
        if (!ReadQuoted(line, at, value)) {
            continue;  // not a plain string (dword:, hex:, str(2):)
        }
        if (name.size() == 2 && name[1] == ':' &&
            std::isalpha(static_cast<unsigned char>(name[0]))) {
            const char letter =
                static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
            types.emplace(letter, UpperAscii(value));
        }
    }
    return types;
}

DriveKind KindOf(const std::string& wineType) {
    // CD-ROM drives report as network drives under Windows 3.1, as under MSCDEX.
    if (wineType == "CDROM" || wineType == "NETWORK") {
        return DriveKind::Remote;
    }
    if (wineType == "FLOPPY") {
        return DriveKind::Removable;
    }
    return DriveKind::Fixed;
}

std::optional<fs::path> HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return std::nullopt;
    }
    fs::path real = RealFolder(home);
    if (real == "/") {
        return std::nullopt;  // a home of "/" would hold the whole host
    }
    return real;
}

}  // namespace

fs::path RealFolder(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    return error ? path.lexically_normal() : real;
}

bool IsInside(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty()) {
            continue;  // the empty last element of a path that ends in a separator
        }
        if (p == path.end() || *p != *b) {
            return false;
        }
    }
    return true;
}

bool IsWinePrefix(const fs::path& path, bool isFolder) {
    std::error_code error;
    return isFolder && fs::is_directory(path / "dosdevices", error);
}

WinePrefix ReadWinePrefix(const fs::path& prefixPath) {
    WinePrefix result;
    const fs::path prefix = RealFolder(fs::absolute(prefixPath));
    result.machine.file = fs::absolute(prefixPath).lexically_normal();

    // The machine's registry says which drives are what; the user's fills in what it leaves.
    std::map<char, std::string> types = DriveTypes(prefix / "system.reg");
    types.merge(DriveTypes(prefix / "user.reg"));

    std::map<std::string, fs::path> entries;  // by name, so the order is the same on every host
    std::error_code error;
    for (fs::directory_iterator it(prefix / "dosdevices", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() == 2 && name[1] == ':' &&
            std::isalpha(static_cast<unsigned char>(name[0]))) {
            entries.emplace(name, it->path());
        }
    }
    if (error) {
        throw std::runtime_error("Wine prefix " + prefix.string() + ": dosdevices cannot be read");
    }

    const std::optional<fs::path> home = HomeFolder();
    for (const auto& [name, entry] : entries) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        if (result.machine.drives.count(letter) != 0) {
            continue;
        }
        DriveSpec drive;
        auto type = types.find(letter);
        drive.kind = type == types.end() ? DriveKind::Fixed : KindOf(type->second);
        std::error_code missing;
        const fs::path target = fs::canonical(entry, missing);
        // A link to nothing (a CD-ROM drive without its disc mounted) is a drive without media.
        if (!missing && fs::is_directory(target, missing) && !missing) {
            drive.hostFolder = target;
            const bool outside =
                target == "/" || (!IsInside(target, prefix) && !(home && IsInside(target, *home)));
            if (outside) {
                drive.kind = DriveKind::Remote;
                result.outside.push_back(letter);
            }
        }
        result.machine.drives[letter] = drive;
    }
    auto c = result.machine.drives.find('C');
    if (c == result.machine.drives.end()) {
        throw std::runtime_error("Wine prefix " + prefix.string() +
                                 " has no drive c: in dosdevices");
    }
    if (c->second.hostFolder.empty()) {
        throw std::runtime_error("Wine prefix " + prefix.string() +
                                 ": dosdevices/c: leads to no folder");
    }
    return result;
}

std::string OutsideNotice(const WinePrefix& prefix, const MachineSpec& machine) {
    std::string list;
    int count = 0;
    for (char letter : prefix.outside) {
        auto now = machine.drives.find(letter);
        const DriveSpec& was = prefix.machine.drives.at(letter);
        if (now == machine.drives.end() || now->second.kind != was.kind ||
            now->second.hostFolder != was.hostFolder) {
            continue;  // the machine file says otherwise
        }
        list +=
            std::string(count == 0 ? "" : ", ") + letter + ": (" + was.hostFolder.string() + ")";
        ++count;
    }
    if (count == 0) {
        return "";
    }
    return "Wine prefix " + prefix.machine.file.string() + ": " +
           (count == 1 ? "drive " + list + " lies" : "drives " + list + " lie") +
           " outside the prefix and the home folder: not searched";
}

}  // namespace win::host
