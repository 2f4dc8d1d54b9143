// A new database file: nothing but its file header.
#include <cstring>

#include "clientdb/db.h"
#include "clientdb/record_format.h"
#include "platform/kernel.h"

using namespace dbformat;

win::BOOL DbCreate(const char* path, int format, win::DWORD databaseId) {
    // "DC" and the id at 2 (old), or "NUVDB-25", a zero and the id at 9.
    BYTE header[kCurrentFileHeader] = {};
    UINT size = kCurrentFileHeader;
    if (format == 0) {
        header[0] = 'D';
        header[1] = 'C';
        Put32(header + 2, databaseId);
        size = kOldFileHeader;
    } else {
        std::memcpy(header, "NUVDB-25", 8);
        Put32(header + 9, databaseId);
    }
    HFILE file = win::_lcreat(path, 0);
    if (file == HFILE_ERROR) {
        return win::FALSE;
    }
    bool written = win::_lwrite(file, header, size) == size;
    written = win::_lclose(file) == 0 && written;
    return written ? win::TRUE : win::FALSE;
}
