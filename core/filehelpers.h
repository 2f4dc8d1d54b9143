// File helpers on DOS paths: existence, size, removal, rename, stamps, stamped copy,
// directory chains, name splitting and nested directory searches.
#pragma once

#include "platform/dos.h"
#include "platform/types.h"

// DOS date in the high word, DOS time in the low word; 0 when unreadable.
using FileStamp = win::DWORD;
using FindRecord = win::find_t;

win::BOOL FileExists(const char* path);
win::BOOL PathExists(const char* path);
win::DWORD FileSize(const char* path);
win::BOOL RemoveFile(const char* path);
win::BOOL RenameFile(const char* oldPath, const char* newPath);
// Renames a file over another in one step, so that newPath never stops naming a file.
win::BOOL ReplaceFile(const char* oldPath, const char* newPath);
FileStamp GetFileStamp(const char* path);
// The same for a file already open; 0 when its time cannot be read.
FileStamp GetOpenFileStamp(win::HFILE file);
win::BOOL SetFileStamp(const char* path, FileStamp stamp);
win::BOOL CopyFileStamped(const char* source, const char* destination);
win::BOOL MakeDirs(const char* path);
// Output buffers hold at least 258 bytes.
char* DirPart(const char* name, char* out);
const char* BaseName(const char* name);
char* StemPart(const char* name, char* out);
char* ExtPart(const char* name, char* out);
// 0 and the record filled, or -1 when nothing matches.
int FindFirstEntry(const char* pattern, FindRecord* record);
win::BOOL FindNextEntry(int handle, FindRecord* record);
win::BOOL FindEnd(int handle);
