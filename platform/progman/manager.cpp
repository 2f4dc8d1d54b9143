/*
 * Carries out Program Manager's text commands by changing group files and the [Groups] section of
 * PROGMAN.INI. ExecuteString parses a text and hands the commands one by one to ExecuteCommand,
 * which picks CreateGroup, AddItem or ShowGroup. These load a group file into a GroupFile or build
 * a new one, change it in memory and write the file back whole. They share the active group:
 * CreateGroup and ShowGroup set it, AddItem adds to it and falls back on the stored order when
 * none was chosen, and ResetGroups forgets it.
 */
#include "platform/progman/manager.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/dos.h"
#include "platform/kernel.h"
#include "platform/machine.h"

namespace win::progman {

namespace {

// Group numbers run from 1 to this; ListGroups and the search for a free number in CreateGroup
// must agree on it.
constexpr int kMaxGroups = 40;
constexpr int kPathBytes = 260;

// The group file that AddItem adds to; empty until a group is made or chosen.
std::string activeGroupPath;
// Kept apart from the path because a search that found no group also counts as done: true with an
// empty path means there was nothing to choose.
bool activeChosen = false;

std::string Upper(std::string s) {
    for (char& c : s) {
        // toupper is undefined for negative values, which a plain char above 127 may have, hence
        // the unsigned cast.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

bool SameText(const std::string& a, const std::string& b) {
    return Upper(a) == Upper(b);
}

std::string TrimBlanks(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    // For two blanks, A.GRP and one more blank, begin is 2 and the last character is at 6, so the
    // length is 6 - 2 + 1 = 5.
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::string WindowsFolder() {
    char buffer[kPathBytes] = {};
    GetWindowsDirectory(buffer, sizeof buffer);
    return buffer;
}

// A missing key and an empty one both give an empty string, and callers take either as no entry.
std::string Profile(const char* section, const char* key) {
    char buffer[kPathBytes] = {};
    GetPrivateProfileString(section, key, "", buffer, sizeof buffer, IniPath().c_str());
    return buffer;
}

std::string GroupKey(int number) {
    return "Group" + std::to_string(number);
}

// A group file named without a folder lies in the Windows folder.
std::string FullGroupPath(const std::string& path) {
    // A colon counts as a folder part, so a path with only a drive letter is left as it is.
    if (path.find_first_of("\\/:") == std::string::npos) {
        return WindowsFolder() + "\\" + path;
    }
    return path;
}

bool WriteDosFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Written beside the target first, so a full disk never costs the old group file.
    const std::size_t slash = path.find_last_of("\\/");
    // Keeps the trailing slash, so the temporary name can simply be appended and the final rename
    // stays within one folder.
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string temp = folder + "PMGROUP.$$$";
    const HFILE file = _lcreat(temp.c_str(), 0);
    if (file == HFILE_ERROR) {
        return false;
    }
    const LONG written = _hwrite(file, bytes.data(), static_cast<LONG>(bytes.size()));
    const bool closed = _lclose(file) == 0;
    // A full disk shows as a short count, and the close can fail as well. In both cases only the
    // temporary file is removed and the old group file is untouched.
    if (written != static_cast<LONG>(bytes.size()) || !closed) {
        _unlink(temp.c_str());
        return false;
    }
    // The rename does not replace an existing file under DOS, so the target has to go first. If it
    // cannot be deleted, it stays and the new version is dropped.
    if (_access(path.c_str(), 0) == 0 && _unlink(path.c_str()) != 0) {
        _unlink(temp.c_str());
        return false;
    }
    return _rename(temp.c_str(), path.c_str()) == 0;
}

bool WriteGroup(const std::string& path, const GroupFile& group) {
    const auto bytes = EncodeGroupFile(group);
    return bytes && WriteDosFile(path, *bytes);
}

std::optional<GroupFile> LoadGroup(const std::string& path) {
    const auto bytes = ReadDosFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    return DecodeGroupFile(*bytes);
}

std::vector<int> OrderOf(const std::string& order) {
    std::vector<int> numbers;
    std::size_t at = 0;
    while (at < order.size()) {
        while (at < order.size() && order[at] == ' ') {
            ++at;
        }
        std::size_t end = at;
        while (end < order.size() && order[end] != ' ') {
            ++end;
        }
        int n = 0;
        // Words that do not start with a number are skipped: 2 5 x 3 gives 2, 5, 3.
        if (end > at &&
            std::from_chars(order.data() + at, order.data() + end, n).ec == std::errc()) {
            numbers.push_back(n);
        }
        at = end;
    }
    return numbers;
}

// Without a choice made in this session, the active group is the one on top when Program
// Manager started: the last one of [Groups] Order.
void ChooseStartingGroup() {
    if (activeChosen) {
        return;
    }
    // Set before the search, so a search without result is not repeated by each AddItem.
    activeChosen = true;
    const std::vector<GroupEntry> groups = ListGroups();
    std::vector<int> order = OrderOf(Profile("Groups", "Order"));
    // Without a stored order the groups stand in order of their numbers, so the highest readable
    // one wins below.
    if (order.empty()) {
        for (const GroupEntry& g : groups) {
            order.push_back(g.number);
        }
    }
    // Walks from the top group down and passes over numbers whose group is gone or unreadable:
    // with order 1 3 2 and group 2 damaged, group 3 is chosen.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        for (const GroupEntry& g : groups) {
            if (g.number == *it && g.group) {
                activeGroupPath = g.path;
                return;
            }
        }
    }
}

// The result points into the caller's vector and is valid only as long as that is. Unreadable
// groups have no name to compare, and of two equal names the lower number wins.
const GroupEntry* FindGroup(const std::vector<GroupEntry>& groups, const std::string& name) {
    for (const GroupEntry& g : groups) {
        if (g.group && SameText(g.group->name, name)) {
            return &g;
        }
    }
    return nullptr;
}

// An 8.3 name from the group's name that no listed group and no existing file uses.
std::string NewGroupFileName(const std::string& groupName, const std::vector<GroupEntry>& groups) {
    std::string stem;
    // Characters other than letters, digits, underscore and hyphen are dropped: My Tools 2 becomes
    // MYTOOLS2.
    for (char c : groupName) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-') {
            stem += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (stem.size() == 8) {
            break;
        }
    }
    if (stem.empty()) {
        stem = "GROUP";
    }
    // A listed path counts as taken even when its file is missing, because its entry still points
    // there.
    auto taken = [&](const std::string& path) {
        for (const GroupEntry& g : groups) {
            if (SameText(g.path, path)) {
                return true;
            }
        }
        return _access(path.c_str(), 0) == 0;
    };
    // The plain stem is tried first, then numbers replace its end so that it stays within 8
    // characters: MYTOOLS2, MYTOOLS1, and at 10 MYTOOL10. An empty result means all 1000 names are
    // taken.
    for (int n = 0; n < 1000; ++n) {
        std::string name = stem;
        if (n > 0) {
            const std::string suffix = std::to_string(n);
            name = stem.substr(0, 8 - suffix.size()) + suffix;
        }
        const std::string path = WindowsFolder() + "\\" + name + ".GRP";
        if (!taken(path)) {
            return path;
        }
    }
    return {};
}

// The whole text must be a decimal number: -1 passes, while 12a, an empty text or a leading blank
// fails.
bool Number(const std::string& text, int* value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The first word of the command line, without leading blanks; a line of blanks gives an empty
// string.
std::string ProgramOf(const std::string& commandLine) {
    std::size_t start = 0;
    while (start < commandLine.size() && commandLine[start] == ' ') {
        ++start;
    }
    const std::size_t end = commandLine.find(' ', start);
    return commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string StemOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/:");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    // A dot in first place is part of the name, so .RC stays whole while EDIT.COM becomes EDIT.
    if (dot != std::string::npos && dot > 0) {
        base.resize(dot);
    }
    return base;
}

bool CreateGroup(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2 || args[0].empty()) {
        return false;
    }
    const std::vector<GroupEntry> groups = ListGroups();
    // A name already in use is a success, not an error: that group becomes the active one and
    // nothing is written.
    if (const GroupEntry* existing = FindGroup(groups, args[0])) {
        activeGroupPath = existing->path;
        activeChosen = true;
        return true;
    }
    int number = 0;
    // Takes the lowest number without an entry, so a gap is reused. With all 40 in use the command
    // fails.
    for (int n = 1; n <= kMaxGroups && number == 0; ++n) {
        if (Profile("Groups", GroupKey(n).c_str()).empty()) {
            number = n;
        }
    }
    if (number == 0) {
        return false;
    }
    // Blanks at either end name no other file, and the profile would not give them back.
    const std::string fileArg = args.size() == 2 ? TrimBlanks(args[1]) : std::string();
    const std::string path =
        !fileArg.empty() ? FullGroupPath(fileArg) : NewGroupFileName(args[0], groups);
    if (path.empty()) {
        return false;
    }
    GroupFile group;
    group.name = args[0];
    group.showCommand = 1;
    // New group windows cascade down Program Manager's client area.
    const int step = 24 * ((number - 1) % 8);
    // Group 3 has a step of 48 and spans 64 to 444 across; group 9 starts again at 16.
    group.normalLeft = 16 + step;
    group.normalTop = 16 + step;
    group.normalRight = 16 + step + 380;
    group.normalBottom = 16 + step + 200;
    group.minX = -1;
    group.minY = -1;
    // The file comes before its profile entry, so a failed write leaves no entry behind.
    if (!WriteGroup(path, group)) {
        return false;
    }
    if (!WritePrivateProfileString("Groups", GroupKey(number).c_str(), path.c_str(),
                                   IniPath().c_str())) {
        return false;
    }
    // The end of the list is the top, so the new group would be the starting one next time: 1 2
    // becomes 1 2 3. The blank before a first number does no harm, as OrderOf skips it.
    std::string order = Profile("Groups", "Order");
    order += " " + std::to_string(number);
    WritePrivateProfileString("Groups", "Order", order.c_str(), IniPath().c_str());
    activeGroupPath = path;
    activeChosen = true;
    return true;
}

// AddItem(command line [, name [, icon path [, icon index [, x, y [, folder [, key [, min]]]]]]])
bool AddItem(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 9 || args[0].empty()) {
        return false;
    }
    ChooseStartingGroup();
    if (activeGroupPath.empty()) {
        return false;
    }
    std::optional<GroupFile> group = LoadGroup(activeGroupPath);
    if (!group) {
        return false;
    }
    // From here on only memory changes until the last line, so a bad argument leaves the group
    // file as it was.
    GroupItem item;
    item.command = args[0];
    const std::string program = ProgramOf(args[0]);
    // An empty argument counts as left out, so a caller can skip one and still give those after
    // it.
    item.name = args.size() > 1 && !args[1].empty() ? args[1] : StemOf(program);
    item.iconPath = args.size() > 2 && !args[2].empty() ? args[2] : program;
    if (args.size() > 3 && !args[3].empty()) {
        int index = 0;
        if (!Number(args[3], &index) || index < 0 || index > 0xFFFF) {
            return false;
        }
        item.iconIndex = static_cast<std::uint16_t>(index);
    }
    // Without a place of its own the item takes the next cell of the group's grid.
    const int cell = static_cast<int>(group->items.size());
    // The grid has five columns: the eighth item is cell 7 and lands at x = 16 + 2 * 72 = 160, y =
    // 48 + 64 = 112.
    item.x = 16 + (cell % 5) * 72;
    item.y = 48 + (cell / 5) * 64;
    // With later arguments present, leaving either coordinate empty keeps the grid cell.
    if (args.size() > 5 && !args[4].empty() && !args[5].empty()) {
        int x = 0;
        int y = 0;
        // Positions are stored as signed words, so the range is checked here; a larger value would
        // come back changed from the file.
        if (!Number(args[4], &x) || !Number(args[5], &y) || x < -32768 || x > 32767 || y < -32768 ||
            y > 32767) {
            return false;
        }
        // Only the pair -1, -1 asks for the grid cell; -1 with another value is a real position.
        if (x != -1 || y != -1) {
            item.x = x;
            item.y = y;
        }
    } else if (args.size() == 5) {
        return false;  // a position needs both coordinates
    }
    if (args.size() > 6 && !args[6].empty()) {
        item.workingDir = args[6];
    }
    if (args.size() > 7 && !args[7].empty()) {
        int key = 0;
        if (!Number(args[7], &key) || key < 0 || key > 0xFFFF) {
            return false;
        }
        item.hotKey = static_cast<std::uint16_t>(key);
    }
    if (args.size() > 8 && !args[8].empty()) {
        int minimized = 0;
        if (!Number(args[8], &minimized)) {
            return false;
        }
        item.minimized = minimized != 0;
    }
    // Drawn in the colour format of the group, which has one format for all its items. The icon
    // path and index are only recorded.
    item.icon = MakePlainIcon(group->bitsPerPixel, group->planes);
    group->items.push_back(std::move(item));
    return WriteGroup(activeGroupPath, *group);
}

bool ShowGroup(const std::vector<std::string>& args) {
    if (args.size() != 2 || args[0].empty()) {
        return false;
    }
    int show = 0;
    if (!Number(args[1], &show) || show < 1 || show > 8) {
        return false;
    }
    const std::vector<GroupEntry> groups = ListGroups();
    const GroupEntry* entry = FindGroup(groups, args[0]);
    if (entry == nullptr) {
        return false;
    }
    activeGroupPath = entry->path;
    activeChosen = true;
    // The window state is what the group file keeps of its window.
    const std::uint16_t state = show == 2 || show == 6 || show == 7 ? 2 : show == 3 ? 3 : 1;
    // Here 2, 6 and 7 have become 2, 3 has stayed, and the other values are 1. An unchanged state
    // needs no write, but the group has become active all the same.
    if (entry->group->showCommand == state) {
        return true;
    }
    GroupFile group = *entry->group;
    group.showCommand = state;
    return WriteGroup(entry->path, group);
}

}  // namespace

void ResetGroups() {
    activeGroupPath.clear();
    activeChosen = false;
}

std::string IniPath() {
    return WindowsFolder() + "\\PROGMAN.INI";
}

std::optional<std::vector<std::uint8_t>> ReadDosFile(const std::string& path) {
    const HFILE file = _lopen(path.c_str(), OF_READ);
    if (file == HFILE_ERROR) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    for (;;) {
        const UINT got = _lread(file, chunk, sizeof chunk);
        // Tested before the count is used, since the error value taken as unsigned would be a huge
        // length.
        if (got == static_cast<UINT>(HFILE_ERROR)) {
            _lclose(file);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        // Checked after each chunk, so memory stays within the limit plus 4096 bytes.
        if (bytes.size() > 0x20000) {  // far beyond any group file
            _lclose(file);
            return std::nullopt;
        }
    }
    _lclose(file);
    return bytes;
}

// Gaps in the numbering are skipped and the numbers kept. A group whose file cannot be read stays
// in the list without contents, so its path still counts as taken.
std::vector<GroupEntry> ListGroups() {
    std::vector<GroupEntry> groups;
    for (int n = 1; n <= kMaxGroups; ++n) {
        const std::string path = Profile("Groups", GroupKey(n).c_str());
        if (path.empty()) {
            continue;
        }
        GroupEntry entry;
        entry.number = n;
        entry.path = FullGroupPath(path);
        entry.group = LoadGroup(entry.path);
        groups.push_back(std::move(entry));
    }
    return groups;
}

bool ExecuteCommand(const Command& command) {
    // Asked before the name is matched, so a machine can refuse commands that exist. A refused
    // command and an unknown one both return false.
    for (const std::string& refused : CurrentMachine().progman.refuse) {
        if (SameText(refused, command.name)) {
            return false;
        }
    }
    if (SameText(command.name, "CreateGroup")) {
        return CreateGroup(command.args);
    }
    if (SameText(command.name, "AddItem")) {
        return AddItem(command.args);
    }
    if (SameText(command.name, "ShowGroup")) {
        return ShowGroup(command.args);
    }
    return false;
}

bool ExecuteString(const std::string& text) {
    const auto commands = ParseCommands(text);
    if (!commands) {
        return false;
    }
    // Nothing runs unless the whole text parses. After that the first failure ends the run, and
    // what earlier commands wrote stays.
    for (const Command& command : *commands) {
        if (!ExecuteCommand(command)) {
            return false;
        }
    }
    return true;
}

}  // namespace win::progman
