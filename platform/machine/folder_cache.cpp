// The cache of host folder listings that DOS path resolution and the directory search stand
// on: listings confirmed against their folder's stamp, kept current through the layer's own
// changes, and the most recently read folders held open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <list>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/machine/host.h"
#include "platform/testing.h"

namespace win {
namespace host {
namespace {

// Enough for the ancestors of every folder a deep walk is in, and then some.
constexpr std::size_t kListingCapacity = 16384;
// And a bound on the names they hold together, for machines with very large folders.
constexpr std::size_t kEntryCapacity = 400000;

// What identifies the state of a folder: any change of its entries moves its change time.
struct FolderStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    nlink_t links = 0;
    timespec mtime{};
    timespec ctime{};
    // The folder may yet change without its stamp moving (the change would fall within the
    // granularity of the stamp just read), so the stamp proves nothing.
    bool racy = true;
};

// A folder's descriptor, held open after its entries were read.
class FolderFd {
  public:
    FolderFd() = default;
    explicit FolderFd(int fd) : fd_(fd) {}
    FolderFd(FolderFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FolderFd& operator=(FolderFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    ~FolderFd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
};

struct CachedListing {
    std::shared_ptr<DirListing> listing;  // shared with the searches reading it
    FolderStamp stamp;
    EntryFacts self;  // the folder's own facts, from its last stamp
    std::list<const std::string*>::iterator age;
    std::uint64_t checked = 0;   // the lookup that last read or confirmed it
    std::uint64_t prepared = 0;  // the lookup before a change of the layer's own, if any
    ListingMark mark;            // which read of the folder this is, and its changes since
    // The most recently read folders stay open, so the next look at them is confirmed
    // without walking their path again: a walk lists a folder right after looking into it.
    FolderFd dir;
    std::list<CachedListing*>::iterator openAt;
};

constexpr std::size_t kOpenFolders = 16;
// The lists name the folders by their places in g_listings, which stay where they are.
std::list<CachedListing*> g_openFolders;  // most recently read first

std::uint64_t g_lookup = 1;

std::unordered_map<std::string, CachedListing> g_listings;
std::list<const std::string*> g_ages;  // most recently used first
// The cached listings by their marks' reads, for ListingStill.
std::unordered_map<std::uint64_t, CachedListing*> g_byRead;
std::uint64_t g_reads = 0;
std::size_t g_entryCount = 0;
unsigned long long g_folderReads = 0;

// Devices seen to give a changed folder a stamp finer than the clock tick: there a folder's
// change time moves on every change made after it was read, and a stamp is never racy.
std::set<dev_t> g_fineStampDevices;

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

timespec CoarseNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool SameState(const FolderStamp& a, const FolderStamp& b) {
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.links == b.links &&
           SameTime(a.mtime, b.mtime) && SameTime(a.ctime, b.ctime);
}

EntryFacts FactsFrom(const struct stat& info) {
    EntryFacts facts;
    facts.known = true;
    facts.mode = info.st_mode;
    facts.size = info.st_size;
    facts.mtime = info.st_mtim.tv_sec;
    return facts;
}

// The stamp of a folder statted between the coarse clock readings before and after. A stamp
// is racy when a change made from now on could still be given the same change time: with
// whole-second stamps for two seconds, otherwise while the clock has not ticked past it.
FolderStamp StampOf(const struct stat& info, const timespec& before, const timespec& after) {
    FolderStamp stamp;
    stamp.dev = info.st_dev;
    stamp.ino = info.st_ino;
    stamp.size = info.st_size;
    stamp.links = info.st_nlink;
    stamp.mtime = info.st_mtim;
    stamp.ctime = info.st_ctim;
    // No tick-bound stamp lies ahead of the coarse clock, so this one is finer.
    if (Before(after, info.st_ctim)) {
        g_fineStampDevices.insert(info.st_dev);
    }
    if (g_fineStampDevices.count(info.st_dev) != 0) {
        stamp.racy = false;
    } else if (info.st_ctim.tv_nsec == 0) {
        stamp.racy = info.st_ctim.tv_sec + 2 > before.tv_sec;
    } else {
        stamp.racy = !Before(info.st_ctim, before);
    }
    return stamp;
}

// The folder's stamp now, through its descriptor when it is still open (-1: by its path).
std::optional<FolderStamp> StatFolder(const std::string& hostDir, int fd, EntryFacts* facts) {
    const timespec before = CoarseNow();
    struct stat info {};
    const int got = fd >= 0 ? fstat(fd, &info) : stat(hostDir.c_str(), &info);
    if (got != 0 || !S_ISDIR(info.st_mode) || info.st_nlink == 0) {
        return std::nullopt;
    }
    *facts = FactsFrom(info);
    return StampOf(info, before, CoarseNow());
}

void Release(CachedListing& cached) {
    if (cached.dir) {
        cached.dir.reset();
        g_openFolders.erase(cached.openAt);
    }
}

void Erase(std::unordered_map<std::string, CachedListing>::iterator it) {
    Release(it->second);
    g_entryCount -= it->second.listing->entries.size();
    g_ages.erase(it->second.age);
    g_byRead.erase(it->second.mark.read);
    g_listings.erase(it);
}

bool EntryLess(const DirEntry& a, const DirEntry& b) {
    return a.upper != b.upper ? a.upper < b.upper : a.name < b.name;
}

DirEntry MakeEntry(const std::string& name, bool isDir) {
    DirEntry item;
    item.name = name;
    item.upper = UpperAscii(name);
    item.visible = FitsDos83(name);
    item.isDir = isDir;
    return item;
}

// Reads the entries of an open folder. The folder was statted before its entries are read, so
// a change made while they are read moves the stamp past the one kept. The entries are read
// from the descriptor straight into a buffer of its own: a folder read costs no allocation
// and no calls beyond the reads.
std::shared_ptr<DirListing> Scan(int dirFd) {
    // The entries are gathered in a list kept for its room, then moved into one of their size.
    static std::vector<DirEntry> gathered;
    gathered.clear();
    alignas(alignof(struct dirent64)) char buffer[32768];
    for (;;) {
        const ssize_t got = getdents64(dirFd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            bool isDir = false;
            if (entry->d_type == DT_DIR) {
                isDir = true;
            } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
                struct stat target {};
                isDir = fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
            }
            gathered.push_back(MakeEntry(name, isDir));
        }
    }
    // Ordered by index, so that sorting moves no names.
    static std::vector<std::size_t> order;
    order.resize(gathered.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [](std::size_t a, std::size_t b) { return EntryLess(gathered[a], gathered[b]); });
    auto listing = std::make_shared<DirListing>();
    listing->entries.reserve(order.size());
    for (const std::size_t i : order) {
        listing->entries.push_back(std::move(gathered[i]));
    }
    return listing;
}

CachedListing* Cached(const std::string& hostDir) {
    auto it = g_listings.find(hostDir);
    return it == g_listings.end() ? nullptr : &it->second;
}

// Reads a folder the cache does not hold (any listing of it was just found changed and
// forgotten).
std::shared_ptr<DirListing> ReadListing(const std::string& hostDir, ListingMark* mark) {
    const int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    const timespec before = CoarseNow();
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        close(fd);
        return nullptr;
    }
    const FolderStamp stamp = StampOf(info, before, CoarseNow());
    FolderFd dir(fd);
    if (!S_ISDIR(info.st_mode)) {
        return nullptr;
    }
    std::shared_ptr<DirListing> listing = Scan(dir.get());
    ++g_folderReads;
    while (!g_listings.empty() && (g_listings.size() >= kListingCapacity ||
                                   g_entryCount + listing->entries.size() > kEntryCapacity)) {
        Erase(g_listings.find(*g_ages.back()));
    }
    g_entryCount += listing->entries.size();
    auto [at, added] = g_listings.try_emplace(hostDir);
    CachedListing& cached = at->second;
    cached.listing = listing;
    cached.stamp = stamp;
    cached.self = FactsFrom(info);
    cached.checked = g_lookup;
    cached.mark.read = ++g_reads;
    g_byRead.emplace(cached.mark.read, &cached);
    if (mark != nullptr) {
        *mark = cached.mark;
    }
    g_ages.push_front(&at->first);
    cached.age = g_ages.begin();
    g_openFolders.push_front(&cached);
    cached.dir = std::move(dir);
    cached.openAt = g_openFolders.begin();
    if (g_openFolders.size() > kOpenFolders) {
        Release(*g_openFolders.back());
    }
    return listing;
}

// Confirms a cached listing against its folder now; forgets it when the folder changed.
bool Confirm(std::unordered_map<std::string, CachedListing>::iterator it) {
    CachedListing& cached = it->second;
    if (cached.checked == g_lookup) {
        return true;
    }
    EntryFacts facts;
    const std::optional<FolderStamp> now = StatFolder(it->first, cached.dir.get(), &facts);
    if (!now || cached.stamp.racy || !SameState(*now, cached.stamp)) {
        Erase(it);
        return false;
    }
    cached.stamp = *now;
    cached.self = facts;
    cached.checked = g_lookup;
    return true;
}

std::string ParentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The listing of a folder the layer just changed, when it was confirmed right before: any
// other is forgotten, to be read again.
CachedListing* Prepared(const std::string& hostDir) {
    auto it = g_listings.find(hostDir);
    if (it == g_listings.end()) {
        return nullptr;
    }
    if (it->second.prepared != g_lookup) {
        Erase(it);
        return nullptr;
    }
    return &it->second;
}

// The listing to change in place: a search still reading it keeps the one it has.
DirListing* Writable(CachedListing& cached) {
    if (cached.listing.use_count() > 1) {
        cached.listing = std::make_shared<DirListing>(*cached.listing);
    }
    return cached.listing.get();
}

void Insert(const std::string& hostDir, const std::string& name, bool isDir) {
    CachedListing* cached = Prepared(hostDir);
    if (cached == nullptr) {
        return;
    }
    DirEntry item = MakeEntry(name, isDir);
    const auto& entries = cached->listing->entries;
    auto at = std::lower_bound(entries.begin(), entries.end(), item, EntryLess);
    if (at != entries.end() && at->name == name) {
        if (at->isDir == isDir) {
            return;
        }
        Writable(*cached)->entries[static_cast<std::size_t>(at - entries.begin())].isDir = isDir;
        ++cached->mark.changes;
        return;
    }
    const auto index = at - entries.begin();
    DirListing* listing = Writable(*cached);
    listing->entries.insert(listing->entries.begin() + index, std::move(item));
    ++cached->mark.changes;
    ++g_entryCount;
}

void Remove(const std::string& hostDir, const std::string& name) {
    CachedListing* cached = Prepared(hostDir);
    if (cached == nullptr) {
        return;
    }
    const DirEntry key = MakeEntry(name, false);
    const auto& entries = cached->listing->entries;
    auto at = std::lower_bound(entries.begin(), entries.end(), key, EntryLess);
    if (at == entries.end() || at->name != name) {
        return;
    }
    const auto index = at - entries.begin();
    DirListing* listing = Writable(*cached);
    listing->entries.erase(listing->entries.begin() + index);
    ++cached->mark.changes;
    --g_entryCount;
}

// Takes the folder's stamp after a change of the layer's own: the listing already holds it.
void Restamp(const std::string& hostDir) {
    if (Prepared(hostDir) == nullptr) {
        return;
    }
    auto it = g_listings.find(hostDir);
    it->second.prepared = 0;
    EntryFacts facts;
    const std::optional<FolderStamp> now = StatFolder(hostDir, -1, &facts);
    if (!now || now->ino != it->second.stamp.ino || now->dev != it->second.stamp.dev) {
        Erase(it);
        return;
    }
    it->second.stamp = *now;
    it->second.self = facts;
}

// A folder that was renamed or removed takes what is known below it along.
void ForgetBelow(const std::string& path) {
    if (auto it = g_listings.find(path); it != g_listings.end()) {
        Erase(it);
    }
    const std::string below = path.back() == '/' ? path : path + "/";
    for (auto it = g_listings.begin(); it != g_listings.end();) {
        auto next = std::next(it);
        if (it->first.compare(0, below.size(), below) == 0) {
            Erase(it);
        }
        it = next;
    }
}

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

std::shared_ptr<const DirListing> ListDirectory(const std::string& hostDir, bool revalidate,
                                                ListingMark* mark) {
    auto it = g_listings.find(hostDir);
    if (it != g_listings.end() && (!revalidate || Confirm(it))) {
        g_ages.splice(g_ages.begin(), g_ages, it->second.age);
        if (mark != nullptr) {
            *mark = it->second.mark;
        }
        return it->second.listing;
    }
    if (mark != nullptr) {
        *mark = ListingMark{};
    }
    return ReadListing(hostDir, mark);
}

const DirListing* ListingStill(const ListingMark& mark) {
    auto it = g_byRead.find(mark.read);
    if (it == g_byRead.end() || it->second->mark.changes != mark.changes) {
        return nullptr;
    }
    g_ages.splice(g_ages.begin(), g_ages, it->second->age);
    return it->second->listing.get();
}

void PrepareChange(const std::string& hostPath) {
    for (const std::string& folder : {ParentOf(hostPath), hostPath}) {
        if (auto it = g_listings.find(folder); it != g_listings.end() && Confirm(it)) {
            it->second.prepared = g_lookup;
        }
    }
}

void NoteCreated(const std::string& hostPath, bool isDir) {
    const std::string parent = ParentOf(hostPath);
    Insert(parent, BaseOf(hostPath), isDir);
    Restamp(parent);
}

void NoteRemoved(const std::string& hostPath, bool isDir) {
    const std::string parent = ParentOf(hostPath);
    Remove(parent, BaseOf(hostPath));
    Restamp(parent);
    if (isDir) {
        ForgetBelow(hostPath);
    }
}

void NoteRenamed(const std::string& from, const std::string& to, bool isDir) {
    const std::string fromParent = ParentOf(from);
    const std::string toParent = ParentOf(to);
    Remove(fromParent, BaseOf(from));
    Insert(toParent, BaseOf(to), isDir);
    Restamp(fromParent);
    if (toParent != fromParent) {
        Restamp(toParent);
    }
    if (isDir) {
        ForgetBelow(from);
        ForgetBelow(to);
    }
}

void NoteAttributes(const std::string& hostPath) {
    Restamp(hostPath);
}

EntryFacts FolderFacts(const std::string& hostDir) {
    if (const CachedListing* cached = Cached(hostDir);
        cached != nullptr && cached->checked == g_lookup) {
        return cached->self;
    }
    return FactsOf(hostDir);
}

EntryFacts FactsOf(const std::string& hostPath) {
    struct stat info {};
    if (stat(hostPath.c_str(), &info) != 0) {
        return {};
    }
    return FactsFrom(info);
}

void ForgetAllListings() {
    for (auto& [path, cached] : g_listings) {
        (void)path;
        Release(cached);
    }
    g_listings.clear();
    g_ages.clear();
    g_byRead.clear();
    g_entryCount = 0;
    g_folderReads = 0;
}

void BeginLookup() {
    ++g_lookup;
}

}  // namespace host

unsigned long long testing::FolderReads() {
    return host::g_folderReads;
}

bool testing::FineFolderStamps(const std::filesystem::path& hostFolder) {
    struct stat info {};
    return stat(hostFolder.c_str(), &info) == 0 && host::g_fineStampDevices.count(info.st_dev) != 0;
}

}  // namespace win
