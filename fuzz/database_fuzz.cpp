// The database access layer on any MAIN.IDX, old or current generation: the open with its
// resync, the walk, reads, a write of a new record and of an existing one, and the reopen. A
// file that opened without a resync must open again after the writes, holding every record it
// held and every record a write reported written.
#include <cstdio>
#include <string>

#include "clientdb/db.h"
#include "clientdb/scan.h"
#include "harness.h"
#include "platform/dos.h"
#include "support/dbrecords.h"

namespace {

constexpr const char* kFolder = "C:\\DB";
constexpr const char* kFile = "C:\\DB\\MAIN.IDX";

bool NeedsResync(const char* path) {
    DbScanReport report;
    return DbScanFile(path, &report) && !report.resyncs.empty();
}

std::string Describe(GID gid) {
    return "GID 0x" + [&] {
        char hex[12];
        std::snprintf(hex, sizeof hex, "%08X", gid);
        return std::string(hex);
    }();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Machine();
    fuzz::ResetSetup();
    fuzz::RemoveTree(kFolder);
    win::_mkdir(kFolder);
    if (!fuzz::PutFile(kFile, data, size)) {
        return 0;
    }
    DbHandle db = nullptr;
    if (DbOpen(kFile, &db) != 0) {
        fuzz::ResetSetup();
        return 0;
    }
    support::Records expected;
    // Across a damaged stretch the reader takes the first signature that a second one follows;
    // a record written behind it can make a stray signature there such a point, which swallows
    // the records up to it, or leads the walk into the new record's data, where a later resync
    // finds nothing and the file no longer opens. Of a file that needed a resync nothing is
    // sure but that no access is out of bounds.
    const bool resynced = NeedsResync(kFile);
    if (!resynced) {
        expected = support::ReadableRecords(db);
    }

    // A record of its own, and one that takes the place of an existing record with other data.
    const GID fresh = 0x14000100u + static_cast<GID>(size % 13);
    const std::string freshData = "fuzz record " + std::to_string(size);
    if (DbWrite(db, fresh, freshData.data(), static_cast<win::DWORD>(freshData.size()), 'b') &&
        !resynced) {
        expected[fresh] = freshData;
    }
    const support::Records held = support::ReadableRecords(db);
    if (!held.empty()) {
        const GID replaced = held.rbegin()->first;
        const std::string replacement = held.rbegin()->second + "+";
        if (DbWrite(db, replaced, replacement.data(), static_cast<win::DWORD>(replacement.size()),
                    'b') &&
            !resynced) {
            expected[replaced] = replacement;
        }
    }
    DbClose(db);

    const auto after = support::RecordsOf(kFile);
    if (resynced) {
        fuzz::ResetSetup();
        return 0;
    }
    fuzz::Check(after.has_value(), "the database opened, and after two writes it no longer opens");
    for (const auto& [gid, bytes] : expected) {
        auto it = after->find(gid);
        fuzz::Check(it != after->end(), Describe(gid) + " is gone after the writes");
        fuzz::Check(it->second == bytes, Describe(gid) + " reads back changed after the writes");
    }
    fuzz::ResetSetup();
    return 0;
}
