// The directory search: DOS wildcards matched the way DOS matches them, on the padded 8 + 3
// name fields, over the visible names of a directory in directory order.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/dos/stamp.h"
#include "platform/machine.h"
#include "platform/machine/host.h"

namespace win {
namespace {

// A search that is never finished or ended holds its listing until this many newer searches
// have started; the searches a program nests are far fewer.
constexpr std::size_t kPendingSearches = 4096;
// Goes at the front of a record's reserved bytes, with the search's id behind it, so that
// _dos_findnext can tell a record that _dos_findfirst filled from one it never saw.
constexpr char kMagic[4] = {'N', 'F', 'N', 'D'};

using Fields = std::array<char, 11>;

struct Search {
    std::shared_ptr<const host::DirListing> listing;
    std::string hostDir;
    // "." and ".." are entries of the subfolder itself, as on a DOS disk: both carry its own
    // facts, as they were when the search began.
    host::EntryFacts self;
    Fields pattern{};
    unsigned attrib = 0;
    bool subfolder = false;
    std::size_t next = 0;  // 0 and 1 are "." and "..", then the listing's entries
    // The last modification time converted and what it gave: the entries of a folder were
    // mostly made within one second.
    long long stampedTime = 0;
    DosStamp stamp{};
    bool stamped = false;
};

// Keyed by id, so the first entry is the one with the lowest id, which is what _dos_findfirst
// drops when the table is full.
std::map<std::uint32_t, Search> g_searches;
std::uint32_t g_nextId = 1;

// Name and extension fields padded with blanks; '*' fills the rest of its field with '?'.
Fields PatternFields(const std::string& pattern) {
    Fields fields;
    fields.fill(' ');
    std::size_t i = 0;
    const auto fill = [&](std::size_t first, std::size_t width) {
        std::size_t at = 0;
        while (i < pattern.size() && pattern[i] != '.') {
            const char c = pattern[i++];
            // A star uses up the field's whole width, so what follows it in the same field is read
            // and dropped: "*A.TXT" searches like "*.TXT".
            if (c == '*') {
                while (at < width) {
                    fields[first + at++] = '?';
                }
            } else if (at < width) {
                fields[first + at++] = c;
            }
        }
    };
    fill(0, 8);
    // The extension ends at a second dot, and the rest of the pattern is ignored.
    if (i < pattern.size() && pattern[i] == '.') {
        ++i;
        fill(8, 3);
    }
    return fields;
}

Fields NameFields(const std::string& upperName) {
    Fields fields;
    fields.fill(' ');
    // Splitting these at the dot would leave the name field blank, so the dots themselves go into
    // it.
    if (upperName == "." || upperName == "..") {
        std::copy(upperName.begin(), upperName.end(), fields.begin());
        return fields;
    }
    const std::size_t dot = upperName.find('.');
    const std::string stem = upperName.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : upperName.substr(dot + 1);
    std::copy_n(stem.begin(), std::min<std::size_t>(stem.size(), 8), fields.begin());
    std::copy_n(ext.begin(), std::min<std::size_t>(ext.size(), 3), fields.begin() + 8);
    return fields;
}

// A '?' also matches the blank padding, so "A?" finds "A" as well as "AB", but not "ABC", whose
// third character meets a blank in the pattern.
bool Matches(const Fields& pattern, const Fields& name) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) {
            return false;
        }
    }
    return true;
}

// The host path of an entry of the search's folder, in a buffer kept for it.
const std::string& Child(const std::string& dir, const std::string& name) {
    static std::string path;
    path.assign(dir);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

bool Fill(Search& search, const host::EntryFacts& facts, const std::string& dosName,
          find_t* record) {
    if (!facts.known) {
        return false;
    }
    const bool isDir = S_ISDIR(facts.mode);
    record->attrib = static_cast<BYTE>((isDir ? A_SUBDIR : A_ARCH) |
                                       (host::ModeReadOnly(facts.mode) ? A_RDONLY : 0));
    if (!search.stamped || search.stampedTime != facts.mtime) {
        search.stamp = DosStampOf(static_cast<std::time_t>(facts.mtime));
        search.stampedTime = facts.mtime;
        search.stamped = true;
    }
    const DosStamp stamp = search.stamp;
    record->wr_date = stamp.date;
    record->wr_time = stamp.time;
    record->size = isDir ? 0 : static_cast<DWORD>(std::min<long long>(facts.size, 0xFFFFFFFFLL));
    std::memset(record->name, 0, sizeof record->name);
    std::memcpy(record->name, dosName.data(), std::min<std::size_t>(dosName.size(), 12));
    return true;
}

// Steps the search to its next match and fills the record; false at the end.
bool Advance(Search& search, find_t* record) {
    const bool wantDirs = (search.attrib & A_SUBDIR) != 0;
    while (true) {
        const std::size_t index = search.next++;
        if (index < 2) {
            if (!search.subfolder || !wantDirs) {
                continue;
            }
            const std::string name = index == 0 ? "." : "..";
            if (!Matches(search.pattern, NameFields(name))) {
                continue;
            }
            if (Fill(search, search.self, name, record)) {
                return true;
            }
            continue;
        }
        const std::size_t at = index - 2;
        if (at >= search.listing->entries.size()) {
            return false;
        }
        const host::DirEntry& entry = search.listing->entries[at];
        if (!entry.visible || (entry.isDir && !wantDirs)) {
            continue;
        }
        // Of names that differ only in case, only the first is reachable.
        if (at > 0 && search.listing->entries[at - 1].upper == entry.upper) {
            continue;
        }
        if (!Matches(search.pattern, NameFields(entry.upper))) {
            continue;
        }
        if (Fill(search, host::FactsOf(Child(search.hostDir, entry.name)), entry.upper, record)) {
            return true;
        }
    }
}

void Stamp(find_t* record, std::uint32_t id) {
    std::memset(record->reserved, 0, sizeof record->reserved);
    std::memcpy(record->reserved, kMagic, sizeof kMagic);
    std::memcpy(record->reserved + 4, &id, sizeof id);
}

}  // namespace

namespace host {
// Ids are not restarted, so a record from before the reset finds no search instead of landing in a
// newer one.
void ResetSearches() {
    g_searches.clear();
}
}  // namespace host

unsigned _dos_findfirst(const char* pattern, unsigned attrib, find_t* record) {
    if (pattern == nullptr || record == nullptr) {
        return DOSERR_FILE_NOT_FOUND;
    }
    std::memset(record, 0, sizeof *record);
    const std::string_view text = pattern;
    std::size_t cut = text.find_last_of("\\/");
    if (cut == std::string_view::npos && text.size() >= 2 && text[1] == ':') {
        cut = 1;
    }
    const std::string dirPart(cut == std::string_view::npos ? std::string_view()
                                                            : text.substr(0, cut + 1));
    const std::string namePart(cut == std::string_view::npos ? text : text.substr(cut + 1));
    if (namePart.empty() ||
        (attrib & ~(A_RDONLY | A_HIDDEN | A_SYSTEM | A_SUBDIR | A_ARCH)) == A_VOLID) {
        return DOSERR_NO_MORE_FILES;
    }
    std::shared_ptr<const host::DirListing> listing;
    auto dir = host::Resolve(dirPart.empty() ? std::string("\\") : dirPart, true, &listing);
    if (!dir || !dir->known || !listing) {
        return DOSERR_PATH_NOT_FOUND;
    }
    Search search;
    search.listing = std::move(listing);
    search.self = host::FolderFacts(dir->host);
    search.pattern = PatternFields(host::UpperAscii(namePart));
    search.attrib = attrib;
    const auto& machine = CurrentMachine();
    auto drive = machine.drives.find(dir->drive);
    const bool root =
        drive != machine.drives.end() && drive->second.hostFolder.native() == dir->host;
    search.subfolder = !root;
    search.hostDir = std::move(dir->host);
    if (!Advance(search, record)) {
        return DOSERR_NO_MORE_FILES;
    }
    while (g_searches.size() >= kPendingSearches) {
        g_searches.erase(g_searches.begin());
    }
    const std::uint32_t id = g_nextId++;
    if (g_nextId == 0) {
        g_nextId = 1;
    }
    g_searches.emplace(id, std::move(search));
    Stamp(record, id);
    return 0;
}

// The position lives in the stored search, not in the record, so two copies of one record step the
// same search.
unsigned _dos_findnext(find_t* record) {
    if (record == nullptr || std::memcmp(record->reserved, kMagic, sizeof kMagic) != 0) {
        return DOSERR_NO_MORE_FILES;
    }
    std::uint32_t id = 0;
    std::memcpy(&id, record->reserved + 4, sizeof id);
    auto it = g_searches.find(id);
    if (it == g_searches.end()) {
        return DOSERR_NO_MORE_FILES;
    }
    if (!Advance(it->second, record)) {
        // Frees the place at once; a further call with this record fails at the lookup above.
        g_searches.erase(it);
        return DOSERR_NO_MORE_FILES;
    }
    Stamp(record, id);
    return 0;
}

}  // namespace win
