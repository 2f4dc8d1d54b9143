// The merge of the shipped records into IDB\MAIN.IDX: the package members named in the two
// merge lists (read in place), then IDB\MERGE.DB, then the version stamp and the two text
// records, and finally the installation's entry in WIN.INI.
#include "clientdb/merge.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/filehelpers.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "core/services.h"
#include "install/engine.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "setup/package.h"
#include "ui/dialogs.h"
#include "ui/gauge.h"

using win::BYTE;
using win::DWORD;

// CopyRecord reads through SourceDb and FlushPending writes through MainDb, not through the handle
// DbForEach passes, so both must be set before a walk starts.
DbHandle MainDb = nullptr;
DbHandle SourceDb = nullptr;
// Data bytes held in PendingList, block headers not counted. DropPending sets it back to 0
// together with the list.
DWORD PendingBytes = 0;
DWORD MergeProgress = 0;

namespace {

// One record read from the source and not yet written; its data follows the block header.
struct PendingRecord {
    GID gid;
    DWORD size;
    PendingRecord* next;
};

// Newest record first, so a flush writes a batch in the reverse of the order it was read.
PendingRecord* PendingList = nullptr;

constexpr int kGaugeControl = 502;
constexpr int kMergeFileDialog = 210;
constexpr int kPassADialog = 224;
constexpr int kPassBDialog = 225;

int ProgressId = 0;
win::HWND ProgressWindow = 0;
win::HWND ProgressGauge = 0;  // the dialog's gauge, found once: a merge moves it once a record

// Adding 1 steps over one whole PendingRecord, to the data bytes CopyRecord allocated behind it.
BYTE* PendingData(PendingRecord* record) {
    return reinterpret_cast<BYTE*>(record + 1);
}

void OpenProgress(int dialogId) {
    ProgressWindow = OpenModeless(dialogId, UPGRADEDLGPROC);
    ProgressId = ProgressWindow != 0 ? dialogId : 0;
    ProgressGauge = 0;
}

void CloseProgress() {
    if (ProgressId != 0) {
        CloseModeless(ProgressId);
    }
    ProgressId = 0;
    ProgressWindow = 0;
    ProgressGauge = 0;
}

// As SendDlgItemMessage to the dialog's gauge.
void SendGauge(win::UINT message, DWORD value) {
    if (ProgressWindow == 0) {
        return;
    }
    if (ProgressGauge == 0 || !win::IsWindow(ProgressGauge) ||
        win::GetParent(ProgressGauge) != ProgressWindow ||
        win::GetDlgCtrlID(ProgressGauge) != kGaugeControl) {
        ProgressGauge = win::GetDlgItem(ProgressWindow, kGaugeControl);
    }
    if (ProgressGauge != 0) {
        win::SendMessage(ProgressGauge, message, 0, static_cast<win::LPARAM>(value));
    }
}

void DropPending() {
    while (PendingList != nullptr) {
        PendingRecord* next = PendingList->next;
        MemFree(PendingList);
        PendingList = next;
    }
    PendingBytes = 0;
}

// LogWrite("Wrote GID %lu (size %u)", gid, size), made without the formatter: it is the
// merge's line a record.
void LogWrote(GID gid, DWORD size) {
    char line[64] = "Wrote GID ";
    char* at = line + std::strlen(line);
    at = std::to_chars(at, line + sizeof line, gid).ptr;
    std::memcpy(at, " (size ", 7);
    at = std::to_chars(at + 7, line + sizeof line, size).ptr;
    at[0] = ')';
    at[1] = '\0';
    LogWriteText(line);
}

// A joined path longer than PathJoin's buffer would be cut into the name of another file; it is
// left empty instead, so that opening it fails.
constexpr std::size_t kJoinedPathChars = 259;

void JoinInto(char* out, const char* folder, const char* name) {
    // The 1 is for the separator. With the 12 characters of IDB\MAIN.IDX a folder of 246 gives
    // 259, which with its zero just fills the 260-byte buffers; 247 gives 260 and an empty path.
    if (std::strlen(folder) + 1 + std::strlen(name) > kJoinedPathChars) {
        out[0] = 0;
        return;
    }
    PathJoin(out, folder, name, nullptr);
}

void MainDbPath(char* out) {
    JoinInto(out, DestDir, "IDB\\MAIN.IDX");
}

// Returns 0 only when UserStop is set. An empty or unreadable record returns 1, so that one bad
// record doesn't end the walk over the others.
int CopyRecord(GID gid, DWORD size, DWORD advance) {
    if (UserStop != 0) {
        return 0;
    }
    // The gauge advances before the record is looked at, so skipped records count toward the total
    // too.
    MergeProgress += advance;
    SendGauge(GM_SETPOS, MergeProgress);
    PumpMessages();
    // Nothing is queued for an empty record, so this merge leaves any record with the same GID in
    // MAIN.IDX as it is.
    if (size == 0) {
        return 1;
    }
    // A length that runs past the end of its file cannot be read; it gets no buffer either.
    if (!DbRecordReadable(SourceDb, gid)) {
        LogWrite("Couldn't read GID %lu", gid);
        return 1;
    }
    // Header and data share one block, so a single MemFree releases both.
    auto* record = static_cast<PendingRecord*>(MemAlloc(sizeof(PendingRecord) + size));
    record->gid = gid;
    record->size = size;
    if (DbRead(SourceDb, gid, PendingData(record), nullptr) == nullptr) {
        LogWrite("Couldn't read GID %lu", gid);
        MemFree(record);
        return 1;
    }
    record->next = PendingList;
    PendingList = record;
    PendingBytes += size;
    // Tested after the record is added, so a batch can exceed the limit: 60000 bytes pending plus
    // a record of 10000 makes 70000 and is flushed at once, while exactly 64000 waits.
    if (PendingBytes > kPendingFlushBytes) {
        FlushPending();
    }
    return 1;
}

// One pass over package members read in place: slots [0, slots) of the table.
bool MergeMembers(int dialogId, const FileTableData* table, int slots) {
    // A missing table counts as no members, and slots is capped at the table's own count.
    int count = table == nullptr ? 0 : std::min<int>(slots, table->count);
    DWORD total = 0;
    for (int i = 0; i < count; ++i) {
        // The gauge runs in tenths of bytes, as CopyRecordSized advances it: a member of 250000
        // bytes adds 25000. Each record's tenth is rounded down, so the bar can end short of its
        // range.
        total += table->entries[i]->installedSize / 10;
    }
    OpenProgress(dialogId);
    char mainPath[260];
    MainDbPath(mainPath);
    if (DbOpen(mainPath, &MainDb) != 0) {
        MergeCleanup();
        FatalErrorCode = 22;
        return false;
    }
    SendGauge(GM_SETRANGE, total);
    MergeProgress = 0;
    for (int i = 0; i < count; ++i) {
        const PackageEntry* entry = table->entries[i];
        // Reads the member where it lies inside the open package, from dataOffset on for
        // installedSize bytes. A member that won't open is logged and passed over.
        if (DbOpenView(entry->name, &SourceDb, entry->dataOffset, entry->installedSize,
                       PackageFile) == 0) {
            DbForEach(SourceDb, CopyRecordSized);
            DbReleaseView(SourceDb);
        } else {
            LogWrite("Couldn't open member %s", entry->name);
        }
        // The view is already released; a handle left here would be closed a second time by
        // MergeCleanup.
        SourceDb = nullptr;
        // Checked before the flush, so a stop while reading discards the batch still in memory,
        // and again after it, since FlushPending can itself break off. Batches already written
        // stay in MAIN.IDX.
        if (UserStop != 0) {
            MergeCleanup();
            return false;
        }
        FlushPending();
        if (UserStop != 0) {
            MergeCleanup();
            return false;
        }
    }
    DbClose(MainDb);
    MainDb = nullptr;
    CloseProgress();
    return true;
}

// Bytes 1 and 2 of the version record take the package's version; a record too short to hold
// them is lengthened to 3 bytes.
bool StampVersion() {
    DWORD size = 0;
    // With no buffer given, DbRead hands back a block of its own, which is released here with
    // MemFree. The record must already exist: a missing one is error 24.
    auto* data = static_cast<BYTE*>(DbRead(MainDb, GID_VERSION, nullptr, &size));
    if (data == nullptr) {
        FatalErrorCode = 24;
        return false;
    }
    if (size < 3) {
        auto* longer = static_cast<BYTE*>(MemAlloc(3));
        std::memcpy(longer, data, size);
        MemFree(data);
        data = longer;
        size = 3;
    }
    // The major number is in the low byte: a DbVersion of 0x0203 is stamped and logged as 3.2.
    const BYTE major = win::LOBYTE(SetupInfo.DbVersion);
    const BYTE minor = win::HIBYTE(SetupInfo.DbVersion);
    data[1] = major;
    data[2] = minor;
    win::BOOL written = DbWrite(MainDb, GID_VERSION, data, size, 'b');
    MemFree(data);
    if (!written) {
        FatalErrorCode = 23;
        return false;
    }
    LogWrite("New version: %u.%u", major, minor);
    return true;
}

// The fixed text fields need not end in a zero when they are full.
bool WriteTextField(GID gid, const char* text, std::size_t capacity) {
    // Stores the text without its terminating zero; strnlen stops at the capacity when the field
    // is full.
    return DbWrite(MainDb, gid, text, static_cast<DWORD>(strnlen(text, capacity)), 't') != 0;
}

}  // namespace

win::BOOL MergeDatabase() {
    // DatabaseChoice is the index of the last slot wanted, so a choice of 2 merges slots 0, 1 and
    // 2. The second list below is merged whole.
    if (SetupInfo.MergeMembersA.count != 0 &&
        !MergeMembers(kPassADialog, MergeTableA, DatabaseChoice + 1)) {
        return win::FALSE;
    }
    if (SetupInfo.MergeMembersB.count != 0 &&
        !MergeMembers(kPassBDialog, MergeTableB, MergeTableB == nullptr ? 0 : MergeTableB->count)) {
        return win::FALSE;
    }

    const bool mergeFileStage = MergeDir[0] != 0;
    char mergePath[260] = "";
    if (mergeFileStage) {
        OpenProgress(kMergeFileDialog);
        SendGauge(GM_SETPOS, 1);
        JoinInto(mergePath, MergeDir, "IDB\\MERGE.DB");
        // SourceDb stays open for the copy further down, where the handle, not this result,
        // decides whether there is anything to copy. A failed open therefore doesn't stop the
        // version and text records from being written.
        if (DbOpen(mergePath, &SourceDb) == 0) {
            DWORD size = 0;
            auto* version = static_cast<BYTE*>(DbRead(SourceDb, GID_VERSION, nullptr, &size));
            unsigned major = 0;
            unsigned minor = 0;
            if (version != nullptr) {
                // Bytes the record is too short to hold are logged as 0.
                major = size > 1 ? version[1] : 0;
                minor = size > 2 ? version[2] : 0;
                MemFree(version);
            }
            LogWrite("Old version: %u.%u", major, minor);
        } else {
            LogWrite("Couldn't open old db");
        }
        SendGauge(GM_SETPOS, 2);
    }
    PumpMessages();

    char mainPath[260];
    MainDbPath(mainPath);
    if (DbOpen(mainPath, &MainDb) != 0) {
        MergeCleanup();
        FatalErrorCode = 22;
        return win::FALSE;
    }
    if (SourceDb != nullptr) {
        SendGauge(GM_SETRANGE, DbRecordCount(SourceDb));
        MergeProgress = 0;
        DbForEach(SourceDb, CopyRecordCounted);
        // Skipped after a stop, so the unread remainder and the last batch are both given up; the
        // test below also catches a stop raised during the flush.
        if (UserStop == 0) {
            FlushPending();
        }
        if (UserStop != 0) {
            MergeCleanup();
            return win::FALSE;
        }
    }
    // Must follow the copy: MERGE.DB can hold a GID_VERSION record of its own, which would
    // otherwise overwrite the new stamp. StampVersion sets its own FatalErrorCode; the text
    // records below get theirs here.
    if (SetupInfo.DbVersion != 0 && !StampVersion()) {
        MergeCleanup();
        return win::FALSE;
    }
    if (SetupInfo.VersionString[0] != 0 &&
        !WriteTextField(GID_VERSION_TEXT, SetupInfo.VersionString,
                        sizeof SetupInfo.VersionString)) {
        MergeCleanup();
        FatalErrorCode = 25;
        return win::FALSE;
    }
    if (LocatorText[0] != 0 && !WriteTextField(GID_LOCATOR_TEXT, LocatorText, sizeof LocatorText)) {
        MergeCleanup();
        FatalErrorCode = 29;
        return win::FALSE;
    }
    // Closes both databases before MERGE.DB is deleted. The error returns above come earlier, so
    // they leave that file on disk.
    MergeCleanup();
    if (mergeFileStage && mergePath[0] != 0) {
        RemoveFile(mergePath);
    }
    win::WriteProfileString("VURO", "Installed", "US");
    win::WriteProfileString("VURO", "AppPath", DestDir);
    return win::TRUE;
}

// One step a record, to match the range taken from DbRecordCount.
int CopyRecordCounted(DbHandle, GID gid, DWORD size) {
    return CopyRecord(gid, size, 1);
}

int CopyRecordSized(DbHandle, GID gid, DWORD size) {
    return CopyRecord(gid, size, size / 10);
}

void FlushPending() {
    PendingRecord* record = PendingList;
    PendingList = nullptr;
    while (record != nullptr) {
        // Image records (class 0x01) are p; every other class is written as binary.
        const char type = (record->gid >> 24) == 0x01 ? 'p' : 'b';
        if (DbWrite(MainDb, record->gid, PendingData(record), record->size, type)) {
            LogWrote(record->gid, record->size);
        } else {
            LogWrite("Failed to write GID %lu", record->gid);
        }
        PendingRecord* next = record->next;
        MemFree(record);
        record = next;
        if (UserStop != 0) {
            PendingList = record;  // dropped below, unwritten
            break;
        }
        PumpMessages();
    }
    DropPending();
}

// Serves the successful end as well as the failures. Pending records are discarded, not written,
// so a caller that wants them must call FlushPending first.
void MergeCleanup() {
    DbClose(MainDb);
    MainDb = nullptr;
    if (SourceDb != nullptr) {
        DbClose(SourceDb);
        SourceDb = nullptr;
    }
    DropPending();
    CloseProgress();
}
