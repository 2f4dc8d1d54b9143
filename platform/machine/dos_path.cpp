// DOS paths on the host: the drive map, case-insensitive resolution over cached directory
// listings, and the simulated free space of drives with a [disk X] FreeBytes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <list>
#include <map>
#include <unordered_map>

#include "platform/machine.h"
#include "platform/machine/host.h"

namespace win {
namespace host {
namespace {

// Enough for the ancestors of every folder a deep walk is in, and then some.
constexpr std::size_t kListingCapacity = 16384;
// And a bound on the names they hold together, for machines with very large folders.
constexpr std::size_t kEntryCapacity = 400000;
// A directory changed this recently may change again within its timestamp's granularity
// without its time moving, so its listing is read again whenever it is checked.
constexpr long kRacySeconds = 2;

struct CachedListing {
    std::shared_ptr<const DirListing> listing;
    timespec mtime{};
    timespec ctime{};
    bool racy = false;
    std::list<std::string>::iterator age;
    std::uint64_t checked = 0;  // the lookup that last read or checked it
    long long checkedAt = 0;    // and when, on the monotonic clock (ns)
};

// A settled folder checked this recently is taken as it is: the run is the only writer of its
// machine, and the layer forgets what it changes itself.
constexpr long long kRecheckNanoseconds = 100'000'000;

long long MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

std::uint64_t g_lookup = 0;

std::unordered_map<std::string, CachedListing> g_listings;
std::list<std::string> g_ages;  // most recently used first

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::size_t g_entryCount = 0;

void Erase(std::unordered_map<std::string, CachedListing>::iterator it) {
    g_entryCount -= it->second.listing->entries.size();
    g_ages.erase(it->second.age);
    g_listings.erase(it);
}

bool Recent(long long seconds, const timespec& now) {
    return now.tv_sec - seconds < kRacySeconds;
}

EntryFacts FactsFrom(const struct stat& info, const timespec& now) {
    EntryFacts facts;
    facts.known = true;
    facts.mode = info.st_mode;
    facts.size = info.st_size;
    facts.mtime = info.st_mtim.tv_sec;
    facts.trusted = !Recent(info.st_mtim.tv_sec, now) && !Recent(info.st_ctim.tv_sec, now);
    return facts;
}

// Reads the folder open at fd (and takes the descriptor over).
std::shared_ptr<const DirListing> Scan(int fd, const struct stat& info) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return nullptr;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    auto listing = std::make_shared<DirListing>();
    listing->self = FactsFrom(info, now);
    const int dirFd = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        DirEntry item;
        item.name = name;
        item.upper = UpperAscii(name);
        item.visible = FitsDos83(name);
        if (entry->d_type == DT_DIR) {
            item.isDir = true;
        } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat target {};
            item.isDir = fstatat(dirFd, entry->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        }
        listing->entries.push_back(std::move(item));
    }
    closedir(dir);
    std::sort(listing->entries.begin(), listing->entries.end(),
              [](const DirEntry& a, const DirEntry& b) {
                  return a.upper != b.upper ? a.upper < b.upper : a.name < b.name;
              });
    return listing;
}

bool IsRacy(const struct stat& info) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - info.st_mtim.tv_sec < kRacySeconds ||
           now.tv_sec - info.st_ctim.tv_sec < kRacySeconds;
}

std::map<char, unsigned long long> g_free;

}  // namespace

const DirEntry* DirListing::Find(const std::string& upperName) const {
    auto it = std::lower_bound(
        entries.begin(), entries.end(), upperName,
        [](const DirEntry& entry, const std::string& key) { return entry.upper < key; });
    if (it == entries.end() || it->upper != upperName) {
        return nullptr;
    }
    return &*it;
}

std::shared_ptr<const DirListing> ListDirectory(const std::string& hostDir, bool revalidate) {
    auto it = g_listings.find(hostDir);
    if (it != g_listings.end()) {
        if (!revalidate) {
            g_ages.splice(g_ages.begin(), g_ages, it->second.age);
            return it->second.listing;
        }
        const long long now = MonotonicNow();
        if (it->second.checked == g_lookup ||
            (!it->second.racy && now - it->second.checkedAt < kRecheckNanoseconds)) {
            g_ages.splice(g_ages.begin(), g_ages, it->second.age);
            return it->second.listing;
        }
        struct stat info {};
        if (stat(hostDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            Erase(it);
            return nullptr;
        }
        it->second.checked = g_lookup;
        it->second.checkedAt = now;
        if (!it->second.racy && SameTime(info.st_mtim, it->second.mtime) &&
            SameTime(info.st_ctim, it->second.ctime)) {
            g_ages.splice(g_ages.begin(), g_ages, it->second.age);
            return it->second.listing;
        }
        Erase(it);
    }
    const int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        close(fd);
        return nullptr;
    }
    const bool racy = IsRacy(info);
    std::shared_ptr<const DirListing> listing = Scan(fd, info);
    if (!listing) {
        return nullptr;
    }
    while (!g_listings.empty() && (g_listings.size() >= kListingCapacity ||
                                   g_entryCount + listing->entries.size() > kEntryCapacity)) {
        Erase(g_listings.find(g_ages.back()));
    }
    g_entryCount += listing->entries.size();
    g_ages.push_front(hostDir);
    CachedListing cached;
    cached.listing = listing;
    cached.mtime = info.st_mtim;
    cached.ctime = info.st_ctim;
    cached.racy = racy;
    cached.age = g_ages.begin();
    cached.checked = g_lookup;
    cached.checkedAt = MonotonicNow();
    g_listings.emplace(hostDir, std::move(cached));
    return listing;
}

void NoteChange(const std::string& hostPath, bool folder) {
    std::string path = hostPath;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
        if (auto it = g_listings.find(parent); it != g_listings.end()) {
            Erase(it);
        }
    }
    if (auto it = g_listings.find(path); it != g_listings.end()) {
        Erase(it);
    }
    if (!folder) {
        return;
    }
    // A folder that was renamed or removed takes what is known below it along.
    const std::string below = path + "/";
    for (auto it = g_listings.begin(); it != g_listings.end();) {
        auto next = std::next(it);
        if (it->first.compare(0, below.size(), below) == 0) {
            Erase(it);
        }
        it = next;
    }
}

EntryFacts FolderFacts(const std::string& hostDir) {
    auto it = g_listings.find(hostDir);
    if (it != g_listings.end() && it->second.listing->self.trusted) {
        return it->second.listing->self;
    }
    return FactsOf(hostDir);
}

EntryFacts FactsOf(const std::string& hostPath) {
    struct stat info {};
    if (stat(hostPath.c_str(), &info) != 0) {
        return {};
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return FactsFrom(info, now);
}

void ForgetAllListings() {
    g_listings.clear();
    g_ages.clear();
    g_entryCount = 0;
}

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

bool FitsDos83(const std::string& name) {
    static const std::string kForbidden = "\"*+,/:;<=>?[\\]|";
    std::size_t stem = 0;
    std::size_t ext = 0;
    bool dot = false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '.') {
            if (dot) {
                return false;
            }
            dot = true;
            continue;
        }
        if (byte <= 0x20 || byte >= 0x7F || kForbidden.find(c) != std::string::npos) {
            return false;
        }
        ++(dot ? ext : stem);
    }
    return stem >= 1 && stem <= 8 && ext <= 3 && (!dot || ext >= 1);
}

bool ModeReadOnly(mode_t mode) {
    return (mode & S_IWUSR) == 0;
}

std::optional<Resolved> Resolve(const std::string& dosPath) {
    ++g_lookup;
    if (!dosPath.empty() && dosPath[0] == '/') {
        return Resolved{dosPath, 0, false};
    }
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
    for (const std::string& part : parts) {
        const DirEntry* entry = nullptr;
        if (exists) {
            auto listing = ListDirectory(current, false);
            const std::string upper = UpperAscii(part);
            if (listing) {
                entry = listing->Find(upper);
                if (entry == nullptr) {
                    listing = ListDirectory(current, true);
                    entry = listing ? listing->Find(upper) : nullptr;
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

bool HasSimulatedSpace(char drive) {
    return g_free.count(drive) != 0;
}

unsigned long long SimulatedFree(char drive) {
    auto it = g_free.find(drive);
    return it == g_free.end() ? 0 : it->second;
}

void ChargeSpace(char drive, long long bytes) {
    auto it = g_free.find(drive);
    if (it == g_free.end() || bytes == 0) {
        return;
    }
    if (bytes > 0) {
        const auto taken = static_cast<unsigned long long>(bytes);
        it->second = taken >= it->second ? 0 : it->second - taken;
    } else {
        it->second += static_cast<unsigned long long>(-bytes);
    }
}

void ResetSpace() {
    g_free.clear();
    for (const auto& [letter, disk] : CurrentMachine().disks) {
        if (disk.freeBytes) {
            g_free[letter] = *disk.freeBytes;
        }
    }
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
    if (!dosPath.empty() && dosPath[0] == '/') {
        return 0;
    }
    if (dosPath.size() >= 2 && dosPath[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(dosPath[0]))) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0])));
    }
    return 'C';
}

}  // namespace win
