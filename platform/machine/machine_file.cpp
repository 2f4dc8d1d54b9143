// Reading the machine (a machine file, a Wine prefix or a DOSBox configuration, or a machine
// file over one of those) and keeping the machine in force.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/machine.h"
#include "platform/machine/host.h"
#include "platform/machine/sources.h"

namespace win {
namespace {

using Section = std::vector<std::pair<std::string, std::string>>;

// A ";" at the start of the value or after a blank starts a comment.
std::string CutComment(const std::string& value) {
    // The blank before the ";" stays in the result, so the caller trims after cutting: "a;b ;c"
    // gives "a;b ". Testing i == 0 first keeps value[i - 1] from reaching before the start.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == ';' && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t')) {
            return value.substr(0, i);
        }
    }
    return value;
}

// Sections and keys stay in file order with duplicates kept; the lookups return the first match,
// and Apply applies the same rule to drives and disks.
struct MachineText {
    std::vector<std::pair<std::string, Section>> sections;

    // The first section of that name, as the profile rules read it.
    const Section* Find(const std::string& name) const {
        for (const auto& [sectionName, keys] : sections) {
            if (host::SameAscii(sectionName, name)) {
                return &keys;
            }
        }
        return nullptr;
    }
    // nullopt means the key is absent, while an empty string means it stands there with nothing
    // after the "=". Apply relies on the difference: an empty "Modules =" clears a list taken from
    // a base, an empty "WindowsDir =" changes nothing.
    std::optional<std::string> Value(const std::string& section, const std::string& key) const {
        const Section* keys = Find(section);
        if (keys == nullptr) {
            return std::nullopt;
        }
        for (const auto& [name, value] : *keys) {
            if (host::SameAscii(name, key)) {
                return value;
            }
        }
        return std::nullopt;
    }
};

[[noreturn]] void Fail(const std::filesystem::path& file, int line, const std::string& what) {
    std::ostringstream text;
    text << "machine file " << file.string();
    if (line > 0) {
        text << " line " << line;
    }
    text << ": " << what;
    throw std::runtime_error(text.str());
}

MachineText ParseText(const std::filesystem::path& file, const std::string& content) {
    MachineText result;
    // Editors on the host may start the file with a UTF-8 byte order mark.
    const bool bom = content.rfind("\xEF\xBB\xBF", 0) == 0;
    // Left in place, the mark's three bytes would stand before the first "[", and that line would
    // not be taken for a section name.
    std::size_t at = bom ? 3 : 0;
    int number = 0;
    while (at < content.size()) {
        // A last line without a newline makes find return npos; min turns that into the content's
        // end, and at then moves past it and ends the loop.
        const std::size_t end = std::min(content.find('\n', at), content.size());
        std::string line = content.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string text = host::TrimBlanks(line);
        if (text.empty() || text[0] == ';') {
            continue;
        }
        if (text[0] == '[') {
            // What follows the "]" is dropped, so "[disk C] ; note" names the section "disk C".
            std::size_t close = text.find(']');
            if (close == std::string::npos) {
                Fail(file, number, "section name without ']'");
            }
            result.sections.emplace_back(host::TrimBlanks(text.substr(1, close - 1)), Section{});
            continue;
        }
        // Splitting at the first "=" lets the value hold more of them: "a = b=c" is key "a" with
        // value "b=c".
        std::size_t equals = text.find('=');
        if (equals == std::string::npos) {
            Fail(file, number, "expected key = value");
        }
        if (result.sections.empty()) {
            Fail(file, number, "key outside any section");
        }
        result.sections.back().second.emplace_back(
            host::TrimBlanks(text.substr(0, equals)),
            host::TrimBlanks(CutComment(text.substr(equals + 1))));
    }
    return result;
}

// Items that are blank after trimming are dropped, so "a, ,b" gives two items and an empty text
// gives an empty list.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        item = host::TrimBlanks(item);
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

// The whole text has to be the number: for "12x" stoll stops with used at 2 while the size is 3,
// and the value is refused. What stoll throws ends in the same message through used = 0; the
// separate test for an empty text is needed because there 0 equals the size.
long long ParseNumber(const std::filesystem::path& file, const std::string& key,
                      const std::string& text, long long low, long long high) {
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || value < low || value > high) {
        Fail(file, 0, key + " is not a number in range: \"" + text + "\"");
    }
    return value;
}

// [exec] Command split into words once, when the machine is read.
std::vector<std::string> CommandWords(const std::filesystem::path& file, const std::string& text) {
    bool unterminated = false;
    std::vector<std::string> words = host::SplitWords(text, &unterminated);
    if (unterminated) {
        Fail(file, 0, "[exec] Command has an unterminated quote");
    }
    return words;
}

std::string WithoutTrailingSeparator(std::string dosPath) {
    // The limit of 3 keeps the separator of a root: "C:\" stays whole, while "C:\WIN\" becomes
    // "C:\WIN", ready for Finish to append "\SYSTEM".
    while (dosPath.size() > 3 && (dosPath.back() == '\\' || dosPath.back() == '/')) {
        dosPath.pop_back();
    }
    return dosPath;
}

// Empty until the first InstallMachine, the one place that sets it.
std::optional<MachineSpec> g_machine;

// What the machine file says, put over what machine holds already (its defaults, or its base):
// each drive and each key the file gives takes the place of the one before.
void Apply(const std::filesystem::path& file, const MachineText& text, MachineSpec& machine) {
    // Relative host folders count from the machine file's own folder, so machine.file has to name
    // that file, not its base, before Apply runs.
    const std::filesystem::path base = machine.file.parent_path();

    if (const Section* drives = text.Find("drives")) {
        // Tracks the letters of this file alone. Testing machine.drives instead would let a drive
        // from the base block the entry meant to replace it.
        std::set<char> given;
        for (const auto& [key, value] : *drives) {
            if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0]))) {
                Fail(file, 0, "[drives] key is not a drive letter: \"" + key + "\"");
            }
            const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
            if (!given.insert(letter).second) {
                continue;  // the first entry wins
            }
            // Only the first comma separates, so a folder name may hold commas. Without one, comma
            // is npos and the whole value is the type.
            const std::size_t comma = value.find(',');
            const std::string type = host::TrimBlanks(value.substr(0, comma));
            // Starts from defaults and replaces the drive whole: an entry that names just a type
            // does not keep the folder the base gave that letter.
            DriveSpec drive;
            if (host::SameAscii(type, "removable")) {
                drive.kind = DriveKind::Removable;
            } else if (host::SameAscii(type, "fixed")) {
                drive.kind = DriveKind::Fixed;
            } else if (host::SameAscii(type, "remote")) {
                drive.kind = DriveKind::Remote;
            } else {
                Fail(file, 0, "drive " + key + " has an unknown type: \"" + type + "\"");
            }
            if (comma != std::string::npos) {
                const std::string folder = host::TrimBlanks(value.substr(comma + 1));
                // A NUL would end the name at the host and make every path the same folder.
                for (char c : folder) {
                    // Where char is signed, the bytes of a UTF-8 name would be negative and count
                    // as below 0x20 without this cast.
                    const auto byte = static_cast<unsigned char>(c);
                    if (byte < 0x20 || byte == 0x7F) {
                        Fail(file, 0,
                             "drive " + key + ": its host folder holds a control character");
                    }
                }
                if (!folder.empty()) {
                    std::filesystem::path host(folder);
                    if (host.is_relative()) {
                        host = base / host;
                    }
                    // Normalizing keeps a trailing separator, which the loop then removes, except
                    // for the root "/". With the file in /home/m, "../c/" becomes "/home/c/" and
                    // then "/home/c". OutsideNotice compares this path with the prefix's resolved
                    // one, and a trailing separator would make the two differ.
                    host = host.lexically_normal();
                    std::string hostText = host.string();
                    while (hostText.size() > 1 && hostText.back() == '/') {
                        hostText.pop_back();
                    }
                    drive.hostFolder = hostText;
                }
            }
            machine.drives[letter] = drive;
        }
    }

    if (auto v = text.Value("windows", "WindowsDir"); v && !v->empty()) {
        machine.windowsDir = WithoutTrailingSeparator(*v);
        // A new WindowsDir drops the system and temp folders that came with the base, so that
        // Finish derives them from the new one. This has to come before the SystemDir and TempDir
        // keys are read, or it would wipe what they set.
        machine.systemDir.clear();
        machine.tempDir.clear();
    }
    if (auto v = text.Value("windows", "SystemDir"); v && !v->empty()) {
        machine.systemDir = WithoutTrailingSeparator(*v);
    }
    if (auto v = text.Value("windows", "TempDir"); v && !v->empty()) {
        machine.tempDir = WithoutTrailingSeparator(*v);
    }

    // An absent or empty key leaves target as it was, which is how values from the base or the
    // defaults survive. decltype(target) is a reference type here, hence the remove_reference_t
    // for the cast.
    const auto number = [&](const char* section, const char* key, long long low, long long high,
                            auto& target) {
        if (auto v = text.Value(section, key); v && !v->empty()) {
            target = static_cast<std::remove_reference_t<decltype(target)>>(
                ParseNumber(file, std::string("[") + section + "] " + key, *v, low, high));
        }
    };
    number("display", "BitsPerPixel", 1, 32, machine.display.bitsPerPixel);
    number("display", "Planes", 1, 8, machine.display.planes);
    number("display", "Colors", -1, 1LL << 31, machine.display.colors);
    number("display", "Width", 1, 32767, machine.display.width);
    number("display", "Height", 1, 32767, machine.display.height);

    // No test for an empty value here: "Modules =" replaces the inherited list with an empty one.
    if (auto v = text.Value("running", "Modules")) {
        machine.modules = SplitList(*v);
    }
    if (auto v = text.Value("running", "Windows")) {
        machine.windowClasses = SplitList(*v);
    }

    std::set<char> disksGiven;
    for (const auto& [name, keys] : text.sections) {
        const std::string upper = host::UpperAscii(name);
        if (upper.rfind("DISK", 0) != 0 || upper.size() < 5) {
            continue;
        }
        // "[disk c]" becomes "DISK C" and yields the letter C. "[diskc]" also leaves a single
        // letter after the trim, so the test of upper[4] is what rules it out. Names that do not
        // fit are passed over without an error.
        const std::string letterText = host::TrimBlanks(upper.substr(4));
        if (letterText.size() != 1 || letterText[0] < 'A' || letterText[0] > 'Z' ||
            (upper[4] != ' ' && upper[4] != '\t')) {
            continue;
        }
        const char letter = letterText[0];
        if (!disksGiven.insert(letter).second) {
            continue;
        }
        // Like a drive, a disk replaces the base's entry whole; values this section leaves out do
        // not carry over.
        DiskSpec disk;
        // Looking the section up by name leads back to this one: an earlier section of the same
        // name would have had the same letter and been taken already.
        const std::string section = name;
        if (auto v = text.Value(section, "BytesPerSector"); v && !v->empty()) {
            disk.bytesPerSector =
                static_cast<unsigned>(ParseNumber(file, "BytesPerSector", *v, 0, 65535));
        }
        if (auto v = text.Value(section, "SectorsPerCluster"); v && !v->empty()) {
            disk.sectorsPerCluster =
                static_cast<unsigned>(ParseNumber(file, "SectorsPerCluster", *v, 0, 65535));
        }
        // Leaving the key out differs from 0: ResetSpace simulates free space just for disks that
        // have a value, so 0 means a full disk and no key means no simulation.
        if (auto v = text.Value(section, "FreeBytes"); v && !v->empty()) {
            disk.freeBytes =
                static_cast<unsigned long long>(ParseNumber(file, "FreeBytes", *v, 0, 1LL << 50));
        }
        machine.disks[letter] = disk;
    }

    int flag = 0;
    // The int starts from the field's present value, so a missing key writes the same value back.
    // The range 0 to 1 refuses other numbers.
    flag = machine.progman.running ? 1 : 0;
    number("progman", "Running", 0, 1, flag);
    machine.progman.running = flag != 0;
    flag = machine.progman.minimized ? 1 : 0;
    number("progman", "Minimized", 0, 1, flag);
    machine.progman.minimized = flag != 0;
    flag = machine.progman.secondServer ? 1 : 0;
    number("progman", "SecondServer", 0, 1, flag);
    machine.progman.secondServer = flag != 0;
    if (auto v = text.Value("progman", "Refuse")) {
        machine.progman.refuse = SplitList(*v);
    }

    number("exec", "Result", 0, 65535, machine.exec.result);
    if (auto v = text.Value("exec", "Command")) {
        machine.exec.command = CommandWords(file, *v);
    }
}

// The folders that follow from WindowsDir where nothing named them.
void Finish(MachineSpec& machine) {
    // Runs after Apply, when WindowsDir is final: "C:\WINDOWS" gives "C:\WINDOWS\SYSTEM" and
    // "C:\WINDOWS\TEMP".
    if (machine.systemDir.empty()) {
        machine.systemDir = machine.windowsDir + "\\SYSTEM";
    }
    if (machine.tempDir.empty()) {
        machine.tempDir = machine.windowsDir + "\\TEMP";
    }
}

std::string ReadWhole(const std::filesystem::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail(file, 0, "cannot be read");
    }
    std::string content;
    char chunk[8192];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        // A signal can interrupt read before it delivers anything; that is no failure, so the call
        // is repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Fail throws and nothing else owns the descriptor, so it is closed first.
            close(fd);
            Fail(file, 0, "cannot be read");
        }
        if (got == 0) {
            break;
        }
        content.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return content;
}

// A Wine prefix or a DOSBox configuration; what its machine cannot say stays at the defaults.
struct Source {
    MachineSpec machine;
    // Set for a Wine prefix alone. It keeps the machine as the prefix described it, which
    // OutsideNotice later compares with the finished one.
    std::optional<host::WinePrefix> prefix;
};

// folder: what the caller already learnt of whether path is a folder (content is then given
// for a file).
std::optional<Source> ReadSource(const std::filesystem::path& path, const std::string* content,
                                 std::optional<bool> folder = std::nullopt) {
    Source source;
    std::error_code error;
    if (!folder) {
        folder = std::filesystem::is_directory(path, error);
    }
    // The folder cases come first because what remains is read as text. nullopt at the end means a
    // file that is no DOSBox configuration; the caller decides whether that is a machine file or
    // an error.
    if (host::IsWinePrefix(path, *folder)) {
        source.prefix = host::ReadWinePrefix(path);
        source.machine = source.prefix->machine;
        return source;
    }
    if (*folder) {
        throw std::runtime_error(path.string() +
                                 " is a folder but not a Wine prefix: it has no dosdevices folder");
    }
    const std::string text = content != nullptr ? *content : ReadWhole(path);
    if (host::IsDosboxConfiguration(text)) {
        source.machine = host::ReadDosboxConfiguration(path, text);
        return source;
    }
    return std::nullopt;
}

}  // namespace

MachineSpec LoadMachineFile(const std::filesystem::path& file) {
    std::error_code error;
    std::string content;
    // A missing path gives false here rather than throwing, and ReadWhole then reports that it
    // cannot be read.
    const bool folder = std::filesystem::is_directory(file, error);
    if (!folder) {
        content = ReadWhole(file);
    }
    std::optional<Source> source = ReadSource(file, &content, folder);
    MachineSpec machine;
    if (source) {
        machine = source->machine;
    } else {
        const MachineText text = ParseText(file, content);
        machine.file = std::filesystem::absolute(file).lexically_normal();
        if (auto base = text.Value("machine", "Base"); base && !base->empty()) {
            std::filesystem::path basePath(*base);
            if (basePath.is_relative()) {
                basePath = machine.file.parent_path() / basePath;
            }
            basePath = basePath.lexically_normal();
            if (!std::filesystem::exists(basePath, error)) {
                Fail(file, 0, "[machine] Base " + basePath.string() + " does not exist");
            }
            // ReadSource does not recognise a machine file, so one cannot serve as the base of
            // another and bases never form a chain.
            source = ReadSource(basePath, nullptr);
            if (!source) {
                Fail(file, 0,
                     "[machine] Base " + basePath.string() +
                         " is neither a Wine prefix nor a DOSBox configuration");
            }
            // Taking over the base's machine also overwrites machine.file; the own path is put
            // back because Apply resolves relative folders against it.
            const std::filesystem::path own = machine.file;
            machine = source->machine;
            machine.file = own;
        }
        Apply(file, text, machine);
    }
    Finish(machine);
    if (source && source->prefix) {
        // Has to wait until Apply is done: a drive the machine file redefined or redirected is
        // left out of the notice.
        if (std::string notice = host::OutsideNotice(*source->prefix, machine); !notice.empty()) {
            machine.notices.push_back(notice);
        }
    }
    return machine;
}

MachineSpec LoadMachineToRun(const std::string& name) {
    MachineSpec machine = LoadMachineFile(name);
    // LoadMachineFile does not check the drive folders itself; here a problem with them stops the
    // run before the machine is installed.
    if (std::string problem = CheckDriveFolders(machine); !problem.empty()) {
        throw std::runtime_error("machine file " + name + ": " + problem);
    }
    return machine;
}

void InstallMachine(MachineSpec machine) {
    host::ResetFiles();
    host::ResetSearches();
    host::ForgetAllListings();
    host::ResetCurrentDirectory();
    g_machine = std::move(machine);
    // Has to follow the assignment, since ResetSpace reads the disks through CurrentMachine. It
    // also discards what writes had used up, so free space starts again from the FreeBytes values.
    host::ResetSpace();
}

const MachineSpec& CurrentMachine() {
    if (!g_machine) {
        // Before the first install callers get a machine of defaults instead of an error;
        // HaveMachine tells the two cases apart. A reference taken then stays with this object and
        // does not show a machine installed later.
        static const MachineSpec empty;
        return empty;
    }
    return *g_machine;
}

bool HaveMachine() {
    return g_machine.has_value();
}

}  // namespace win
