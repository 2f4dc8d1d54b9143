// A database file as it lies on disk, for the database tool's listing and check: every record
// header (live or deleted), the damaged stretches the reader resynchronises over, and records
// whose data runs past the end. It reads as DbOpen reads, so it sees what the setup would see.
#pragma once

#include <string>
#include <vector>

#include "clientdb/db.h"
#include "platform/types.h"

struct DbScanRecord {
    win::DWORD offset = 0;        // where the header lies
    win::DWORD storedOffset = 0;  // what the header holds as its own offset
    GID gid = 0;
    win::DWORD length = 0;
    char type = 0;
    win::BYTE flags = 0;
    bool pastEnd = false;  // the data runs past the end of the file
};

struct DbScanResync {
    win::DWORD badAt = 0;      // the header whose signature was wrong
    win::DWORD resumedAt = 0;  // where reading went on (0 when the resync failed)
    bool failed = false;
};

struct DbScanReport {
    int format = 1;             // 0 old, 1 current
    bool fileHeaderOk = false;  // complete and carrying its signature
    win::DWORD databaseId = 0;
    win::DWORD fileSize = 0;
    std::vector<DbScanRecord> records;
    std::vector<DbScanResync> resyncs;
    bool truncatedHeader = false;  // the file ends inside a record header
};

// False when the file cannot be opened for reading.
bool DbScanFile(const char* path, DbScanReport* report);
