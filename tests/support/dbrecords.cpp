/*
 * Gathers a database's GIDs through a callback first and reads the records afterwards, so no read
 * runs inside the enumeration. The callback has no context argument, so its target list is reached
 * through a file-level pointer that is set just around the DbForEach call; two enumerations must
 * therefore not overlap.
 */
#include "support/dbrecords.h"

#include <vector>

#include "core/memory.h"

namespace support {
namespace {

std::vector<GID>* g_gids = nullptr;

int Collect(DbHandle, GID gid, win::DWORD) {
    g_gids->push_back(gid);
    return 1;
}

}  // namespace

Records ReadableRecords(DbHandle handle) {
    std::vector<GID> gids;
    g_gids = &gids;
    DbForEach(handle, Collect);
    g_gids = nullptr;
    Records records;
    for (GID gid : gids) {
        if (!DbRecordReadable(handle, gid)) {
            continue;
        }
        win::DWORD size = 0;
        auto* data = static_cast<const char*>(DbRead(handle, gid, nullptr, &size));
        if (data != nullptr) {
            records[gid] = std::string(data, size);
            // The bytes are copied into the map first, since this releases the buffer DbRead gave.
            MemFree(const_cast<char*>(data));
        }
    }
    return records;
}

std::optional<Records> RecordsOf(const std::string& dosPath) {
    DbHandle handle = nullptr;
    if (DbOpen(dosPath.c_str(), &handle) != 0) {
        return std::nullopt;
    }
    Records records = ReadableRecords(handle);
    DbClose(handle);
    return records;
}

}  // namespace support
