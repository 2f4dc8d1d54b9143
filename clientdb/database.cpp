// The access layer of the client's record database: both file generations, the index, read,
// write and walk. The index is the list the client's own tools expect to see walked (newest
// GID first), with a hash table beside it so that a merge of n records into m costs n + m.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "clientdb/db.h"
#include "clientdb/record_format.h"
#include "install/filehelpers.h"
#include "platform/kernel.h"
#include "platform/machine.h"
#include "setup/log.h"
#include "setup/memory.h"
#include "setup/runstate.h"
#include "setup/services.h"
#include "target/space.h"
#include "ui/dialogs.h"

using win::BYTE;
using win::DWORD;
using win::HFILE;
using win::HFILE_ERROR;
using win::UINT;
using namespace dbformat;

struct DbHandleData {
    HFILE file = HFILE_ERROR;
    int format = 1;  // 0 old, 1 current
    IndexNode* head = nullptr;
    DWORD count = 0;
    std::string path;
    std::string companion;
    bool view = false;
    std::uint64_t viewEnd = 0;  // a view's records end here (the member's last byte + 1)
    std::unordered_map<GID, IndexNode> nodes;  // node storage and the GID lookup
};

namespace {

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

IndexNode* IndexFind(DbHandleData* db, GID gid) {
    auto it = db->nodes.find(gid);
    return it == db->nodes.end() ? nullptr : &it->second;
}

// A GID seen again keeps its node's place; only the held header changes.
void IndexPut(DbHandleData* db, const RecordHeader& header) {
    auto [it, inserted] = db->nodes.try_emplace(header.gid);
    it->second.header = header;
    if (inserted) {
        it->second.next = db->head;
        db->head = &it->second;
        ++db->count;
    }
}

bool Resync(DbHandleData* db, RecordHeader* header, std::uint64_t* at) {
    LogWrite("Resyncing record");
    return FindResyncPoint(db->file, db->format, header, at);
}

// True when the record's data lies wholly inside its file (or its view's member).
bool DataInFile(DbHandleData* db, const RecordHeader& header) {
    std::uint64_t end =
        static_cast<std::uint64_t>(header.ownOffset) + RecordHeaderSize(db) + header.length;
    if (db->view) {
        return end <= db->viewEnd;
    }
    win::LONG fileEnd = win::_llseek(db->file, 0, win::SEEK_END_);
    return fileEnd >= 0 && end <= static_cast<std::uint64_t>(fileEnd);
}

bool MarkDeleted(DbHandleData* db, IndexNode* node) {
    node->header.flags |= RF_DELETED;
    if (!SeekTo(db->file, node->header.ownOffset)) {
        return false;
    }
    BYTE raw[kCurrentRecordHeader];
    EncodeHeader(node->header, db->format, raw);
    return WriteRetry(db->file, raw, static_cast<win::WORD>(RecordHeaderSize(db))) != 0;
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
bool DbMakeRoom(DbHandleData* db, DWORD bytes, DWORD* offset) {
    char drive = DriveLetterOf(db->path);
    if (drive != 0) {
        while (!DriveHasRoom(drive - 'A', bytes)) {
            if (!RetryBox("There is not enough disk space to continue!\n\nPlease delete one or "
                          "more files from drive %c: and then select Retry to continue.",
                          drive)) {
                UserStop = 1;
                return false;
            }
        }
    }
    if (db->file != HFILE_ERROR) {
        win::_lclose(db->file);
    }
    db->file = win::_lopen(db->path.c_str(), win::OF_READWRITE);
    if (db->file == HFILE_ERROR) {
        return false;
    }
    win::LONG end = win::_llseek(db->file, 0, win::SEEK_END_);
    if (end < 0) {
        return false;
    }
    *offset = static_cast<DWORD>(end);
    return true;
}

void FreeHandle(DbHandleData* db) {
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

char* DbFind(char* outPath, const char* folder, DWORD databaseId) {
    char pattern[260];
    PathJoin(pattern, folder, "*.*", nullptr);
    FindRecord record;
    int search = FindFirstEntry(pattern, &record);
    if (search < 0) {
        return nullptr;
    }
    do {
        char path[260];
        PathJoin(path, folder, record.name, nullptr);
        HFILE file = win::_lopen(path, win::OF_READ);
        if (file == HFILE_ERROR) {
            continue;
        }
        bool match = MatchesId(file, databaseId);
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
    BYTE raw[kCurrentRecordHeader];  // the file header, then each record header
    int format = 1;
    std::uint64_t p = 0;
    if (ReadBytes(file, raw, kOldFileHeader) == kOldFileHeader && OldFileSignature(raw)) {
        format = 0;
        p = kOldFileHeader;
    } else {
        win::_llseek(file, 0, win::SEEK_BEGIN);
        p = ReadBytes(file, raw, kCurrentFileHeader);
    }

    auto* db = new DbHandleData;
    db->file = file;
    db->format = format;
    db->path = path;
    db->companion = CompanionPath(db->path);

    const UINT size = RecordHeaderSize(db);
    for (;;) {
        if (ReadBytes(file, raw, size) < size) {
            break;
        }
        RecordHeader header = DecodeHeader(raw, format);
        if (!HasRecordSignature(header) && !Resync(db, &header, &p)) {
            DbClose(db);
            return 1;
        }
        if ((header.flags & RF_DELETED) == 0) {
            header.ownOffset = static_cast<DWORD>(p);
            IndexPut(db, header);
        }
        p += size + static_cast<std::uint64_t>(header.length);
        if (p > kLargestOffset) {
            break;  // runs past any end a file can have: nothing can follow it
        }
        if (!SeekTo(file, p)) {
            DbClose(db);
            return 1;
        }
    }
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
    win::LONG fileEnd = win::_llseek(file, 0, win::SEEK_END_);
    if (fileEnd < 0 || p > static_cast<std::uint64_t>(fileEnd) || !SeekTo(file, p)) {
        win::_lclose(file);
        return 1;
    }
    auto* db = new DbHandleData;
    db->file = file;
    db->format = 1;
    db->path = memberName;
    db->view = true;
    db->viewEnd = static_cast<std::uint64_t>(start) + length;

    BYTE raw[kCurrentRecordHeader];
    while (p + kCurrentRecordHeader <= db->viewEnd) {
        if (ReadBytes(file, raw, kCurrentRecordHeader) < kCurrentRecordHeader) {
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
        if (!SeekTo(file, p)) {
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
    return handle == nullptr ? 0 : handle->count;
}

void* DbRead(DbHandle handle, GID gid, void* buffer, DWORD* size) {
    if (handle == nullptr) {
        return nullptr;
    }
    IndexNode* node = IndexFind(handle, gid);
    if (node == nullptr) {
        return nullptr;
    }
    const RecordHeader& header = node->header;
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
    if (!SeekTo(handle->file,
                static_cast<std::uint64_t>(header.ownOffset) + RecordHeaderSize(handle)) ||
        !ReadFull(handle->file, buffer, n)) {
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

    RecordHeader header;
    std::memcpy(header.signature, kRecordSignature, 4);
    header.gid = gid;
    header.length = size;
    header.type = static_cast<BYTE>(type);
    header.flags = flags;
    std::vector<BYTE> scrambled;
    if ((flags & RF_SCRAMBLED) != 0 && data != nullptr) {
        const auto* plain = static_cast<const BYTE*>(data);
        scrambled.assign(plain, plain + size);
        for (BYTE& b : scrambled) {
            b ^= kScrambleKey;
        }
        data = scrambled.data();
    }

    IndexNode* node = IndexFind(handle, gid);
    if (node != nullptr && node->header.length == size) {
        header.ownOffset = node->header.ownOffset;
        if (!SeekTo(handle->file, header.ownOffset)) {
            return win::FALSE;
        }
    } else {
        // Room first, then the old copy's flag: a cancelled prompt leaves the file as it was.
        if (!DbMakeRoom(handle, size + headerSize, &header.ownOffset)) {
            return win::FALSE;
        }
        if (node != nullptr) {
            if (!MarkDeleted(handle, node) || !SeekTo(handle->file, header.ownOffset)) {
                return win::FALSE;
            }
        }
    }

    BYTE raw[kCurrentRecordHeader];
    EncodeHeader(header, handle->format, raw);
    if (!WriteRetry(handle->file, raw, static_cast<win::WORD>(headerSize))) {
        return win::FALSE;
    }
    IndexPut(handle, header);
    if (data != nullptr && size != 0 && !WriteFull(handle->file, data, size)) {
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
    for (IndexNode* node = handle->head; node != nullptr; node = node->next) {
        if (proc(handle, node->header.gid, node->header.length) == 0) {
            break;
        }
    }
    return win::TRUE;
}

win::BOOL DbRecordReadable(DbHandle handle, GID gid) {
    if (handle == nullptr) {
        return win::FALSE;
    }
    IndexNode* node = IndexFind(handle, gid);
    return node != nullptr && DataInFile(handle, node->header) ? win::TRUE : win::FALSE;
}
