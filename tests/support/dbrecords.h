// What a database holds, as the setup's access layer reads it: every readable record's bytes by
// GID.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "clientdb/db.h"

namespace support {

using Records = std::map<GID, std::string>;

// The readable records of an open database.
Records ReadableRecords(DbHandle handle);
// Opens the file, reads its records and closes it; nullopt when it does not open.
std::optional<Records> RecordsOf(const std::string& dosPath);

}  // namespace support
