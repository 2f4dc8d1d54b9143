// clientdb/: the client's record database. The file format (record_format.h), this access
// layer, the directory scans it needs (scan.h) and the merge of shipped records (merge.h).
//
// The client's record database: both file generations, the index, read, write, walk.
#pragma once

#include "platform/types.h"

using GID = win::DWORD;

inline constexpr win::DWORD DB_ID_MAIN = 0x01000401;
inline constexpr GID GID_VERSION = 0x14000006;
inline constexpr GID GID_VERSION_TEXT = 0x14000044;
inline constexpr GID GID_LOCATOR_TEXT = 0x14000046;

inline constexpr win::BYTE RF_SCRAMBLED = 0x02;
inline constexpr win::BYTE RF_DELETED = 0x04;
inline constexpr win::BYTE RF_NOT_P = 0x20;
inline constexpr win::BYTE kScrambleKey = 0x5A;

struct DbHandleData;  // defined in the access layer
using DbHandle = DbHandleData*;

// The size handed to a walk's function: the record's whole length (see DbForEach).
using DbForEachProc = int (*)(DbHandle handle, GID gid, win::DWORD size);

// A new, empty database file of the generation (0 old, 1 current) with the id in its file
// header, replacing any file of that name; false when it cannot be created or written.
win::BOOL DbCreate(const char* path, int format, win::DWORD databaseId);
// outPath holds 260 bytes. With stamp, the found file's DOS date and time (as GetFileStamp
// gives them) are read while it is open for the check, sparing another open.
char* DbFind(char* outPath, const char* folder, win::DWORD databaseId, win::DWORD* stamp = nullptr);
int DbOpen(const char* path, DbHandle* handle);
int DbOpenView(const char* memberName, DbHandle* handle, win::DWORD start, win::DWORD length,
               win::HFILE packageFile);
void DbClose(DbHandle handle);
void DbReleaseView(DbHandle handle);
win::DWORD DbRecordCount(DbHandle handle);
void* DbRead(DbHandle handle, GID gid, void* buffer, win::DWORD* size);
win::BOOL DbWrite(DbHandle handle, GID gid, const void* data, win::DWORD size, char type);
win::BOOL DbWriteText(DbHandle handle, GID gid, const char* text);
win::BOOL DbForEach(DbHandle handle, DbForEachProc proc);
// DbWrite with the flags as given instead of the writer's own (tools and test fixtures): with
// RF_SCRAMBLED among them the data is stored scrambled.
win::BOOL DbWriteRecord(DbHandle handle, GID gid, const void* data, win::DWORD size, char type,
                        win::BYTE flags);
// True when the GID is indexed and its data lies wholly inside the file (or the view's member),
// so that a buffer of its length can be made for it.
win::BOOL DbRecordReadable(DbHandle handle, GID gid);
