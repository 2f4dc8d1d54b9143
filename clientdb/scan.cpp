// Reads every record header of a database file the way DbOpen does, keeping what it finds.
#include "clientdb/scan.h"

#include "clientdb/record_format.h"
#include "platform/kernel.h"

using namespace dbformat;

// Goes from header to header by each record's length, skipping the data. Only a failed open
// returns false; damage is put in the report and the result is still true.
bool DbScanFile(const char* path, DbScanReport* report) {
    *report = DbScanReport{};
    HFILE file = win::_lopen(path, win::OF_READ);
    if (file == HFILE_ERROR) {
        return false;
    }
    win::LONG end = win::_llseek(file, 0, win::SEEK_END_);
    report->fileSize = end < 0 ? 0 : static_cast<DWORD>(end);
    FileReader reader(file);

    BYTE raw[kCurrentRecordHeader];
    std::uint64_t p = 0;
    if (reader.Read(raw, kOldFileHeader) == kOldFileHeader && OldFileSignature(raw)) {
        report->format = 0;
        report->fileHeaderOk = true;
        report->databaseId = Get32(raw + 2);
        p = kOldFileHeader;
    } else {
        // Without the old signature the file is read again from the start as the current format,
        // and its records are scanned even if that signature is wrong too.
        reader.Seek(0);
        p = reader.Read(raw, kCurrentFileHeader);
        report->format = 1;
        report->fileHeaderOk = p == kCurrentFileHeader && CurrentFileSignature(raw);
        report->databaseId = p == kCurrentFileHeader ? Get32(raw + 9) : 0;
    }

    const UINT size = RecordHeaderSize(report->format);
    for (;;) {
        UINT got = reader.Read(raw, size);
        if (got < size) {
            // No bytes at all is a regular end; anything from 1 to size - 1 is a torn header.
            report->truncatedHeader = got != 0;
            break;
        }
        RecordHeader header = DecodeHeader(raw, report->format);
        if (!HasRecordSignature(header)) {
            DbScanResync resync;
            resync.badAt = static_cast<DWORD>(p);
            // On success header and p already describe the good header found, so it is recorded
            // below like any other.
            if (!FindResyncPoint(reader, report->format, &header, &p)) {
                resync.failed = true;
                report->resyncs.push_back(resync);
                break;
            }
            resync.resumedAt = static_cast<DWORD>(p);
            report->resyncs.push_back(resync);
        }
        DbScanRecord record;
        record.offset = static_cast<DWORD>(p);
        record.storedOffset = header.ownOffset;
        record.gid = header.gid;
        record.length = header.length;
        record.type = static_cast<char>(header.type);
        record.flags = header.flags;
        // Summed in 64 bits, as a damaged length could wrap 32. In an old file a header at 10 with
        // length 100 gives 10 + 22 + 100 = 132, which is past the end if the file has 131 bytes.
        std::uint64_t next = p + size + static_cast<std::uint64_t>(header.length);
        record.pastEnd = next > report->fileSize;
        report->records.push_back(record);
        // A record running past the end is still listed, but as the last one.
        if (record.pastEnd || !reader.Seek(next)) {
            break;
        }
        p = next;
    }
    win::_lclose(file);
    return true;
}
