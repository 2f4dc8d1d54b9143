// The access layer of the client's record database: both file generations, the index, read,
// write and walk. The index holds the records in the order their GIDs were first met (a walk
// meets the newest GID first), with a hash table beside it that finds a GID at once, so that a
// merge of n records into m costs n + m.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clientdb/db.h"
#include "clientdb/record_format.h"
#include "core/filehelpers.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "core/services.h"
#include "destination/space.h"
#include "platform/kernel.h"
#include "platform/machine.h"
#include "ui/dialogs.h"

using win::BYTE;
using win::DWORD;
using win::HFILE;
using win::HFILE_ERROR;
using win::UINT;
using namespace dbformat;

constexpr std::uint64_t kUnknownPosition = ~std::uint64_t{0};

namespace {

// One indexed record: its header as the file holds it (its own offset where it lies), less the
// signature that every indexed header carries. A merge of a million records indexes a million
// and a half, so it is kept small.
// Left uninitialised where made: a block of entries is written entry by entry as records are
// met, and EntryOf gives every field.
struct IndexEntry {
    GID gid;
    DWORD length;
    DWORD ownOffset;
    BYTE type;
    BYTE flags;
    BYTE spare[8];
};

IndexEntry EntryOf(const RecordHeader& header) {
    IndexEntry entry{};
    entry.gid = header.gid;
    entry.length = header.length;
    entry.ownOffset = header.ownOffset;
    entry.type = header.type;
    entry.flags = header.flags;
    std::memcpy(entry.spare, header.spare, sizeof entry.spare);
    return entry;
}

RecordHeader HeaderOf(const IndexEntry& entry) {
    RecordHeader header;
    std::memcpy(header.signature, kRecordSignature, 4);
    header.gid = entry.gid;
    header.length = entry.length;
    header.ownOffset = entry.ownOffset;
    header.type = entry.type;
    header.flags = entry.flags;
    std::memcpy(header.spare, entry.spare, sizeof header.spare);
    return header;
}

// The records in the order their GIDs were first met, in blocks that never move (a found entry
// stays valid while others are added), and an open-addressed table of their places, at most
// half full, that finds a GID.
class RecordIndex {
  public:
    std::size_t Size() const { return size_; }
    const IndexEntry& At(std::size_t i) const { return Entry(i); }

    IndexEntry* Find(GID gid) {
        if (slots_.empty()) {
            return nullptr;
        }
        for (std::size_t i = Home(gid);; i = (i + 1) & mask_) {
            const std::uint32_t slot = slots_[i];
            if (slot == 0) {
                return nullptr;
            }
            if (IndexEntry& entry = Entry(slot - 1); entry.gid == gid) {
                return &entry;
            }
        }
    }

    // A GID seen again keeps its place; only the held header changes. True when it is new.
    bool Put(const RecordHeader& header) {
        if (IndexEntry* entry = Find(header.gid)) {
            *entry = EntryOf(header);
            return false;
        }
        if ((size_ + 1) * 2 > slots_.size()) {
            Grow();
        }
        if ((size_ & kBlockMask) == 0) {
            blocks_.push_back(std::make_unique_for_overwrite<IndexEntry[]>(kBlockEntries));
        }
        Entry(size_) = EntryOf(header);
        ++size_;
        Place(static_cast<std::uint32_t>(size_));
        return true;
    }

  private:
    static constexpr std::size_t kBlockBits = 12;
    static constexpr std::size_t kBlockEntries = std::size_t{1} << kBlockBits;
    static constexpr std::size_t kBlockMask = kBlockEntries - 1;

    IndexEntry& Entry(std::size_t i) const { return blocks_[i >> kBlockBits][i & kBlockMask]; }

    std::size_t Home(GID gid) const {
        std::uint32_t h = gid * 0x9E3779B1u;
        h ^= h >> 15;
        return h & mask_;
    }

    void Place(std::uint32_t slot) {
        std::size_t i = Home(Entry(slot - 1).gid);
        while (slots_[i] != 0) {
            i = (i + 1) & mask_;
        }
        slots_[i] = slot;
    }

    void Grow() {
        const std::size_t size = slots_.empty() ? 256 : slots_.size() * 2;
        slots_.assign(size, 0);
        mask_ = size - 1;
        for (std::size_t n = 1; n <= size_; ++n) {
            Place(static_cast<std::uint32_t>(n));
        }
    }

    std::vector<std::unique_ptr<IndexEntry[]>> blocks_;
    std::size_t size_ = 0;
    std::vector<std::uint32_t> slots_;  // an entry's number from 1; 0 is a free slot
    std::size_t mask_ = 0;
};

}  // namespace

struct DbHandleData {
    HFILE file = HFILE_ERROR;
    int format = 1;  // 0 old, 1 current
    std::string path;
    std::string companion;
    bool view = false;
    // Where the file ends (a view: its member), kept as the setup alone writes the file.
    std::uint64_t end = 0;
    // Where the last whole record ends: the place of the next appended record. Bytes beyond it
    // are a torn record that an interrupted write left, and are no part of the database.
    std::uint64_t tail = 0;
    RecordIndex index;
    // The last block of the file read for DbRead; dropped whenever the file is written. Made
    // at the first read and never cleared: only the cacheSize bytes a read gave are used.
    std::unique_ptr<BYTE[]> cache;
    std::size_t cacheSize = 0;
    std::uint64_t cacheStart = 0;
    // The file position as this layer last left it, so that a write that follows the one
    // before it needs no seek; kUnknownPosition after anything else moved it.
    std::uint64_t position = kUnknownPosition;
    std::vector<BYTE> writeBuffer;
    // Set once an append found the file's end through its own opening, and kept while appends
    // follow without anyone having been asked to make room.
    bool appendReady = false;
    // Rewrites in place that follow one another in the file and are not written yet: they go
    // out in one host write when a write lies elsewhere or would not fit one piece, before
    // anything reads, appends or flags, before the log puts lines on disk, and at the close.
    std::vector<BYTE> held;
    std::uint64_t heldAt = 0;
    // Held bytes are appended records: the file ended where they start when they were held.
    bool heldAppends = false;
    // What the last check for room found (see SurelyRoom); the drive is asked again after the
    // log wrote to a file, after a prompt and whenever the figures leave any doubt.
    bool roomKnown = false;
    DWORD roomClusters = 0;
    DWORD roomBytesPerSector = 0;
    DWORD roomSectorsPerCluster = 0;
    std::uint64_t grownAtCheck = 0;  // GrownBytes() when the drive was asked
};

namespace {

// The handles holding writes or figures of free space, for the log to have the writes made and
// the figures dropped before its lines go into a file.
std::vector<DbHandleData*>& Holding() {
    static std::vector<DbHandleData*> handles;
    return handles;
}

// The bytes every handle has appended in this run, held or written.
std::uint64_t& GrownBytes() {
    static std::uint64_t grown = 0;
    return grown;
}

// Slack for file systems that take whole blocks, and their bookkeeping, for appends.
constexpr std::uint64_t kRoomSlack = 0x10000;

UINT RecordHeaderSize(const DbHandleData* db) {
    return dbformat::RecordHeaderSize(db->format);
}

std::string CompanionPath(const std::string& path) {
    std::size_t nameStart = path.find_last_of("\\/:");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart || dot + 1 == path.size()) {
        return {};
    }
    return path.substr(0, dot + 1) + "ind";
}

IndexEntry* IndexFind(DbHandleData* db, GID gid) {
    return db->index.Find(gid);
}

void IndexPut(DbHandleData* db, const RecordHeader& header) {
    db->index.Put(header);
}

constexpr UINT kReadBlock = 0x10000;
// DbOpen hands its reader's buffer on as the read cache.
static_assert(FileReader::kBufferSize == kReadBlock);

bool Resync(FileReader& reader, int format, RecordHeader* header, std::uint64_t* at) {
    LogWrite("Resyncing record");
    return FindResyncPoint(reader, format, header, at);
}

std::uint64_t FileEnd(HFILE file) {
    win::LONG end = win::_llseek(file, 0, win::SEEK_END_);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

// True when the record's data lies wholly inside its file (or its view's member).
bool DataInFile(DbHandleData* db, const IndexEntry& header) {
    std::uint64_t end =
        static_cast<std::uint64_t>(header.ownOffset) + RecordHeaderSize(db) + header.length;
    return end <= db->end;
}

bool WriteHeld(DbHandleData* db);

// Reads n bytes at offset, through the block cache when they fit in one block. Walks meet
// neighbouring records one after another, so most reads come from the block already held.
bool ReadAt(DbHandleData* db, std::uint64_t offset, void* out, DWORD n) {
    if (!WriteHeld(db)) {
        return false;
    }
    if (n <= kReadBlock / 2) {
        const std::uint64_t cached = db->cacheStart + db->cacheSize;
        if (offset < db->cacheStart || offset + n > cached) {
            std::uint64_t block = offset / kReadBlock * kReadBlock;
            if (offset + n > block + kReadBlock) {
                block = offset;
            }
            if (!db->cache) {
                db->cache = std::make_unique_for_overwrite<BYTE[]>(kReadBlock);
            }
            db->cacheSize = 0;
            UINT got = 0;
            db->position = kUnknownPosition;
            if (SeekTo(db->file, block)) {
                got = ReadBytes(db->file, db->cache.get(), kReadBlock);
            }
            db->cacheSize = got;
            db->cacheStart = block;
            if (offset + n > block + got) {
                return false;
            }
        }
        std::memcpy(out, db->cache.get() + (offset - db->cacheStart), n);
        return true;
    }
    db->position = kUnknownPosition;
    return SeekTo(db->file, offset) && ReadFull(db->file, out, n);
}

bool SeekHandle(DbHandleData* db, std::uint64_t offset) {
    if (db->position == offset) {
        return true;
    }
    db->position = kUnknownPosition;
    if (!SeekTo(db->file, offset)) {
        return false;
    }
    db->position = offset;
    return true;
}

// Writes at the handle's position, which it then moves on.
bool WriteHere(DbHandleData* db, const BYTE* data, UINT count) {
    const std::uint64_t at = db->position;
    db->position = kUnknownPosition;
    if (!WriteRetry(db->file, data, static_cast<win::WORD>(count))) {
        return false;
    }
    if (at != kUnknownPosition) {
        db->position = at + count;
    }
    return true;
}

bool CheckFileEnd(DbHandleData* db);

// Writes the held bytes; false when the write failed (they are dropped). Held appends first
// check, as an append does, that the file still ends where they start.
bool WriteHeld(DbHandleData* db) {
    if (db->held.empty()) {
        return true;
    }
    std::erase(Holding(), db);
    std::vector<BYTE> bytes;
    bytes.swap(db->held);
    const bool appends = db->heldAppends;
    db->heldAppends = false;
    const std::uint64_t tail = db->tail;
    if (appends) {
        db->tail = db->heldAt;  // the last whole record on disk
        if (!CheckFileEnd(db)) {
            db->appendReady = false;
            return false;
        }
    }
    const bool written =
        SeekHandle(db, db->heldAt) && WriteHere(db, bytes.data(), static_cast<UINT>(bytes.size()));
    if (appends) {
        db->tail = written ? tail : db->heldAt;
        db->end = std::max(db->end, db->heldAt + (written ? bytes.size() : 0));
    }
    if (!written) {
        db->appendReady = false;
    }
    return written;
}

// Before the log writes into a file: held bytes go to disk, and the drive is asked for room
// again, as the log took some.
void BeforeLogDisk() {
    std::vector<DbHandleData*> handles;
    handles.swap(Holding());
    for (DbHandleData* db : handles) {
        Holding().push_back(db);
        WriteHeld(db);
        db->roomKnown = false;
    }
    Holding().clear();
}

void NoteHolding(DbHandleData* db) {
    if (std::find(Holding().begin(), Holding().end(), db) == Holding().end()) {
        Holding().push_back(db);
    }
    LogBeforeDisk(BeforeLogDisk);
}

// Holds a rewrite in place of the encoded record at offset, behind those it follows.
bool HoldRewrite(DbHandleData* db, std::uint64_t offset, const std::vector<BYTE>& record) {
    if (!db->held.empty() &&
        (db->heldAt + db->held.size() != offset || db->held.size() + record.size() > kWriteChunk)) {
        if (!WriteHeld(db)) {
            return false;
        }
    }
    if (db->held.empty()) {
        db->heldAt = offset;
        NoteHolding(db);
    }
    db->held.insert(db->held.end(), record.begin(), record.end());
    return true;
}

// Holds an appended record at the end of the held appends (none: at the file's end).
bool HoldAppend(DbHandleData* db, std::uint64_t offset, const std::vector<BYTE>& record) {
    if (!db->held.empty() && (!db->heldAppends || db->heldAt + db->held.size() != offset ||
                              db->held.size() + record.size() > kWriteChunk)) {
        if (!WriteHeld(db)) {
            return false;
        }
    }
    if (db->held.empty()) {
        db->heldAt = offset;
        db->heldAppends = true;
        NoteHolding(db);
    }
    db->held.insert(db->held.end(), record.begin(), record.end());
    return true;
}

void DropCache(DbHandleData* db) {
    db->cacheSize = 0;
    db->cacheStart = 0;
}

// Flags the copy described by old (as it stands in the file) deleted, in place.
bool MarkDeleted(DbHandleData* db, RecordHeader old) {
    DropCache(db);
    old.flags |= RF_DELETED;
    if (!SeekHandle(db, old.ownOffset)) {
        return false;
    }
    BYTE raw[kCurrentRecordHeader];
    EncodeHeader(old, db->format, raw);
    return WriteHere(db, raw, RecordHeaderSize(db));
}

// The drive letter a database path lies on, or 0 for a host path (no drive to ask).
char DriveLetterOf(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(path[0])) != 0) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    }
    return win::DriveOfPath(path);
}

// Finds the place for an appended record of the given size: asks for room on the database's
// drive, then reopens the file and goes to its end. False when the user cancelled or the file
// cannot be reopened.
// The room check of DriveHasRoom, keeping the figures it read.
bool AskRoom(DbHandleData* db, char drive, DWORD bytes) {
    db->roomKnown = false;
    const char root[4] = {drive, ':', '\\', 0};
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD available = 0;
    if (!GetDiskSpace(root, &sectorsPerCluster, &bytesPerSector, &available, nullptr)) {
        return false;
    }
    if (available <= ClustersNeeded(bytes, bytesPerSector, sectorsPerCluster)) {
        return false;
    }
    db->roomKnown = true;
    db->roomClusters = available;
    db->roomBytesPerSector = bytesPerSector;
    db->roomSectorsPerCluster = sectorsPerCluster;
    db->grownAtCheck = GrownBytes();
    NoteHolding(db);
    return true;
}

// True when asking the drive now would surely find room for bytes more: since it was asked,
// only the appends of this run took its space (the log's writes make it be asked again), and
// however those fell on its clusters, the clusters it had less what they could have filled
// are still more than DriveHasRoom asks for.
bool SurelyRoom(const DbHandleData* db, DWORD bytes) {
    const std::uint64_t cluster =
        static_cast<std::uint64_t>(db->roomBytesPerSector) * db->roomSectorsPerCluster;
    if (!db->roomKnown || cluster == 0) {
        return false;
    }
    const std::uint64_t grown = GrownBytes() - db->grownAtCheck + kRoomSlack;
    const std::uint64_t filled = (grown + cluster - 1) / cluster;
    return filled < db->roomClusters &&
           db->roomClusters - filled >
               ClustersNeeded(bytes, db->roomBytesPerSector, db->roomSectorsPerCluster);
}

bool DbMakeRoom(DbHandleData* db, DWORD bytes, DWORD* offset, bool canHold, bool* held) {
    char drive = DriveLetterOf(db->path);
    *held = false;
    // An append that follows appends of this handle, with room sure, goes behind them.
    if (canHold && drive != 0 && db->appendReady && db->file != HFILE_ERROR &&
        (db->held.empty() || db->heldAppends) && SurelyRoom(db, bytes)) {
        *offset = static_cast<DWORD>(db->tail);
        *held = true;
        return true;
    }
    // What is held is on disk before the drive is asked.
    if (!WriteHeld(db)) {
        return false;
    }
    bool asked = false;
    if (drive != 0) {
        while (!AskRoom(db, drive, bytes)) {
            asked = true;
            db->appendReady = false;
            if (!RetryBox("There is not enough disk space to continue!\n\nPlease delete one or "
                          "more files from drive %c: and then select Retry to continue.",
                          drive)) {
                UserStop = 1;
                return false;
            }
        }
    }
    // The first append reopens the file, and so does one after the user was asked for room,
    // who may have changed it meanwhile. Appends that follow one another keep the handle; the
    // end of the file is checked against the last whole record all the same.
    if (asked || !db->appendReady || db->file == HFILE_ERROR) {
        db->appendReady = false;
        if (db->file != HFILE_ERROR) {
            win::_lclose(db->file);
        }
        db->position = kUnknownPosition;
        db->file = win::_lopen(db->path.c_str(), win::OF_READWRITE);
        if (db->file == HFILE_ERROR) {
            return false;
        }
    }
    db->appendReady = false;
    if (!CheckFileEnd(db)) {
        return false;
    }
    *offset = static_cast<DWORD>(db->end);
    db->appendReady = true;
    return true;
}

// The file must end where its last whole record does: bytes behind it are a torn record and
// cut off; a file that ends before it takes no append.
bool CheckFileEnd(DbHandleData* db) {
    db->position = kUnknownPosition;
    win::LONG end = win::_llseek(db->file, 0, win::SEEK_END_);
    if (end < 0) {
        return false;
    }
    db->end = static_cast<std::uint64_t>(end);
    if (db->end < db->tail) {
        LogWrite("Database %s ends inside its records", db->path.c_str());
        return false;
    }
    if (db->end > db->tail) {
        // Appended behind a torn record, the new one would be taken for the torn one's data.
        LogWrite("Cut a torn record of %lu bytes from the end of %s",
                 static_cast<DWORD>(db->end - db->tail), db->path.c_str());
        BYTE none = 0;
        if (!SeekTo(db->file, db->tail) || win::_lwrite(db->file, &none, 0) != 0) {
            return false;
        }
        db->end = db->tail;
    }
    db->position = db->end;
    return true;
}

void FreeHandle(DbHandleData* db) {
    WriteHeld(db);
    std::erase(Holding(), db);
    if (db->file != HFILE_ERROR) {
        win::_lclose(db->file);
    }
    delete db;
}

bool MatchesId(HFILE file, DWORD databaseId) {
    BYTE raw[kCurrentFileHeader];
    if (ReadBytes(file, raw, kOldFileHeader) == kOldFileHeader && OldFileSignature(raw) &&
        Get32(raw + 2) == databaseId) {
        return true;
    }
    if (win::_llseek(file, 0, win::SEEK_BEGIN) != 0) {
        return false;
    }
    if (ReadBytes(file, raw, kCurrentFileHeader) != kCurrentFileHeader) {
        return false;
    }
    return CurrentFileSignature(raw) && Get32(raw + 9) == databaseId;
}

}  // namespace

char* DbFind(char* outPath, const char* folder, DWORD databaseId, DWORD* stamp) {
    // PathJoin cuts what does not fit its buffer; a cut path would name another file.
    constexpr std::size_t kJoinedPathChars = 259;
    const std::size_t folderChars = std::strlen(folder);
    if (folderChars + 4 > kJoinedPathChars) {
        return nullptr;
    }
    char pattern[260];
    PathJoin(pattern, folder, "*.*", nullptr);
    FindRecord record;
    int search = FindFirstEntry(pattern, &record);
    if (search < 0) {
        return nullptr;
    }
    do {
        if (folderChars + 1 + std::strlen(record.name) > kJoinedPathChars) {
            continue;
        }
        char path[260];
        PathJoin(path, folder, record.name, nullptr);
        HFILE file = win::_lopen(path, win::OF_READ);
        if (file == HFILE_ERROR) {
            continue;
        }
        const bool match = MatchesId(file, databaseId);
        if (match && stamp != nullptr) {
            *stamp = GetOpenFileStamp(file);
        }
        win::_lclose(file);
        if (match) {
            FindEnd(search);
            std::strcpy(outPath, path);
            return outPath;
        }
    } while (FindNextEntry(search, &record));
    FindEnd(search);
    return nullptr;
}

int DbOpen(const char* path, DbHandle* handle) {
    *handle = nullptr;
    HFILE file = win::_lopen(path, win::OF_READWRITE);
    if (file == HFILE_ERROR) {
        return 2;
    }
    const std::uint64_t end = FileEnd(file);
    FileReader reader(file);
    reader.StopAt(end);
    BYTE raw[kCurrentRecordHeader];  // the file header, then each record header
    int format = 1;
    std::uint64_t p = 0;
    if (reader.Read(raw, kOldFileHeader) == kOldFileHeader && OldFileSignature(raw)) {
        format = 0;
        p = kOldFileHeader;
    } else {
        reader.Seek(0);
        p = reader.Read(raw, kCurrentFileHeader);
    }

    auto* db = new DbHandleData;
    db->file = file;
    db->format = format;
    db->path = path;
    db->companion = CompanionPath(db->path);
    db->end = end;
    // Without a whole file header a record written here would be read as that header.
    if (p < kCurrentFileHeader && format == 1) {
        LogWrite("Database %s is shorter than its header", path);
        DbClose(db);
        return 1;
    }

    // A last record whose header or data the file cannot hold is torn: it is left out, and a
    // whole record of its GID before it stays the one found.
    const UINT size = RecordHeaderSize(db);
    for (;;) {
        if (reader.Read(raw, size) < size) {
            break;
        }
        RecordHeader header = DecodeHeader(raw, format);
        if (!HasRecordSignature(header) && !Resync(reader, format, &header, &p)) {
            DbClose(db);
            return 1;
        }
        const std::uint64_t next = p + size + static_cast<std::uint64_t>(header.length);
        if (next > db->end) {
            break;
        }
        if ((header.flags & RF_DELETED) == 0) {
            header.ownOffset = static_cast<DWORD>(p);
            IndexPut(db, header);
        }
        p = next;
        if (!reader.Seek(p)) {
            DbClose(db);
            return 1;
        }
    }
    db->tail = p;
    // The last bytes the walk read are the file's as it stands: the first DbRead near the
    // end finds them held instead of reading them again.
    std::size_t held = 0;
    db->cache = reader.TakeBuffer(&db->cacheStart, &held);
    db->cacheSize = held;
    *handle = db;
    return 0;
}

int DbOpenView(const char* memberName, DbHandle* handle, DWORD start, DWORD length,
               HFILE packageFile) {
    *handle = nullptr;
    HFILE file = win::_dup(packageFile);
    if (file == HFILE_ERROR) {
        return 1;
    }
    std::uint64_t p = static_cast<std::uint64_t>(start) + kCurrentFileHeader;
    const std::uint64_t fileEnd = FileEnd(file);
    if (p > fileEnd || !SeekTo(file, p)) {
        win::_lclose(file);
        return 1;
    }
    auto* db = new DbHandleData;
    db->file = file;
    db->format = 1;
    db->path = memberName;
    db->view = true;
    db->end = std::min<std::uint64_t>(static_cast<std::uint64_t>(start) + length, fileEnd);

    FileReader reader(file);
    reader.Seek(p);
    BYTE raw[kCurrentRecordHeader];
    while (p + kCurrentRecordHeader <= db->end) {
        if (reader.Read(raw, kCurrentRecordHeader) < kCurrentRecordHeader) {
            break;
        }
        RecordHeader header = DecodeHeader(raw, 1);
        if (!HasRecordSignature(header)) {
            break;
        }
        if ((header.flags & RF_DELETED) == 0) {
            header.ownOffset = static_cast<DWORD>(p);
            IndexPut(db, header);
        }
        p += kCurrentRecordHeader + static_cast<std::uint64_t>(header.length);
        if (!reader.Seek(p)) {
            break;
        }
    }
    *handle = db;
    return 0;
}

void DbClose(DbHandle handle) {
    if (handle == nullptr) {
        return;
    }
    std::string companion = handle->companion;
    FreeHandle(handle);
    if (!companion.empty()) {
        RemoveFile(companion.c_str());
    }
}

void DbReleaseView(DbHandle handle) {
    if (handle != nullptr) {
        FreeHandle(handle);
    }
}

DWORD DbRecordCount(DbHandle handle) {
    return handle == nullptr ? 0 : static_cast<DWORD>(handle->index.Size());
}

void* DbRead(DbHandle handle, GID gid, void* buffer, DWORD* size) {
    if (handle == nullptr) {
        return nullptr;
    }
    const IndexEntry* node = IndexFind(handle, gid);
    if (node == nullptr) {
        return nullptr;
    }
    const IndexEntry& header = *node;
    const DWORD n = header.length;
    // A length that runs past the end is refused before any buffer is made for it.
    if (!DataInFile(handle, header)) {
        return nullptr;
    }
    bool allocated = false;
    if (buffer == nullptr) {
        buffer = MemAlloc(n + 1);
        allocated = true;
    }
    if (!ReadAt(handle, static_cast<std::uint64_t>(header.ownOffset) + RecordHeaderSize(handle),
                buffer, n)) {
        if (allocated) {
            MemFree(buffer);
        }
        return nullptr;
    }
    if ((header.flags & RF_SCRAMBLED) != 0) {
        auto* bytes = static_cast<BYTE*>(buffer);
        for (DWORD i = 0; i < n; ++i) {
            bytes[i] ^= kScrambleKey;
        }
    }
    if (size != nullptr) {
        *size = n;
    }
    return buffer;
}

win::BOOL DbWrite(DbHandle handle, GID gid, const void* data, DWORD size, char type) {
    const char letter = type != 0 ? type : 'b';
    return DbWriteRecord(handle, gid, data, size, letter, letter == 'p' ? 0 : RF_NOT_P);
}

win::BOOL DbWriteRecord(DbHandle handle, GID gid, const void* data, DWORD size, char type,
                        BYTE flags) {
    if (handle == nullptr || handle->view) {
        return win::FALSE;
    }
    const UINT headerSize = RecordHeaderSize(handle);
    if (handle->format == 0 && size > kOldLengthLimit) {
        LogWrite("Record too long for an old database: GID %lu (size %lu)", gid, size);
        return win::FALSE;
    }
    if (static_cast<std::uint64_t>(size) + headerSize > kLargestOffset) {
        LogWrite("Record too long: GID %lu (size %lu)", gid, size);
        return win::FALSE;
    }

    // A header whose data is not written would take the next appended record for its data.
    if (data == nullptr && size != 0) {
        return win::FALSE;
    }

    DropCache(handle);
    RecordHeader header;
    std::memcpy(header.signature, kRecordSignature, 4);
    header.gid = gid;
    header.length = size;
    header.type = static_cast<BYTE>(type);
    header.flags = flags;

    const IndexEntry* node = IndexFind(handle, gid);
    const bool inPlace = node != nullptr && node->length == size;
    // A rewrite in place that fits one piece is held, to go out with the ones next to it, and
    // so is a new record appended behind others while the drive surely has room for it.
    const bool fits = headerSize + size <= kWriteChunk;
    bool hold = inPlace && fits;
    bool holdAppend = false;
    if (inPlace) {
        if (!hold && !WriteHeld(handle)) {
            return win::FALSE;
        }
        header.ownOffset = node->ownOffset;
        if (!hold && !SeekHandle(handle, header.ownOffset)) {
            return win::FALSE;
        }
    } else if (!DbMakeRoom(handle, size + headerSize, &header.ownOffset, fits && node == nullptr,
                           &holdAppend)) {
        return win::FALSE;  // a cancelled prompt leaves the file as it was
    }
    if (!inPlace) {
        GrownBytes() += static_cast<std::uint64_t>(size) + headerSize;
    }

    // The header and the first piece of data go out in one write, the rest in pieces.
    const DWORD first = std::min<DWORD>(size, kWriteChunk);
    std::vector<BYTE>& out = handle->writeBuffer;
    out.resize(headerSize + first);
    EncodeHeader(header, handle->format, out.data());
    if (first != 0) {
        std::memcpy(out.data() + headerSize, data, first);
    }
    const BYTE* rest = data == nullptr ? nullptr : static_cast<const BYTE*>(data) + first;
    std::vector<BYTE> scrambled;
    if ((flags & RF_SCRAMBLED) != 0) {
        for (DWORD i = headerSize; i < out.size(); ++i) {
            out[i] ^= kScrambleKey;
        }
        scrambled.assign(rest, rest + (size - first));
        for (BYTE& b : scrambled) {
            b ^= kScrambleKey;
        }
        rest = scrambled.data();
    }
    const std::uint64_t recordEnd =
        static_cast<std::uint64_t>(header.ownOffset) + headerSize + size;
    if (hold) {
        if (!HoldRewrite(handle, header.ownOffset, out)) {
            return win::FALSE;
        }
        IndexPut(handle, header);
        handle->end = std::max(handle->end, recordEnd);
        return win::TRUE;
    }
    if (holdAppend) {
        if (!HoldAppend(handle, header.ownOffset, out)) {
            handle->appendReady = false;
            return win::FALSE;
        }
        handle->tail = recordEnd;
        handle->end = std::max(handle->end, recordEnd);
        IndexPut(handle, header);
        return win::TRUE;
    }
    if (!WriteHere(handle, out.data(), static_cast<UINT>(out.size()))) {
        handle->appendReady = false;
        return win::FALSE;
    }
    if (inPlace) {
        IndexPut(handle, header);
    }
    handle->end = std::max<std::uint64_t>(handle->end, header.ownOffset + out.size());
    if (size > first) {
        handle->position = kUnknownPosition;
        if (!WriteFull(handle->file, rest, size - first)) {
            handle->appendReady = false;
            return win::FALSE;
        }
    }
    handle->end = std::max(handle->end, recordEnd);
    if (inPlace) {
        return win::TRUE;
    }
    // Only a whole new copy is indexed, and only then is the old one flagged: a write cut short
    // leaves a torn tail and the old copy still found.
    handle->tail = recordEnd;
    const RecordHeader old = node != nullptr ? HeaderOf(*node) : RecordHeader{};
    IndexPut(handle, header);
    if (node != nullptr && !MarkDeleted(handle, old)) {
        return win::FALSE;
    }
    return win::TRUE;
}

win::BOOL DbWriteText(DbHandle handle, GID gid, const char* text) {
    return DbWrite(handle, gid, text, static_cast<DWORD>(std::strlen(text)), 't');
}

win::BOOL DbForEach(DbHandle handle, DbForEachProc proc) {
    if (handle == nullptr) {
        return win::FALSE;
    }
    // Newest GID first; records a walk's function adds are not met.
    for (std::size_t i = handle->index.Size(); i-- > 0;) {
        const IndexEntry& entry = handle->index.At(i);
        if (proc(handle, entry.gid, entry.length) == 0) {
            break;
        }
    }
    return win::TRUE;
}

win::BOOL DbRecordReadable(DbHandle handle, GID gid) {
    if (handle == nullptr) {
        return win::FALSE;
    }
    const IndexEntry* node = IndexFind(handle, gid);
    return node != nullptr && DataInFile(handle, *node) ? win::TRUE : win::FALSE;
}
