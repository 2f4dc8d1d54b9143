// DOS services as the C run-time library reaches them: attributes, free space with the cluster
// geometry, directory search, file date and time, directories, delete, rename.
// All return 0 on success and a non-zero DOS error otherwise, unless noted.
#pragma once

#include "platform/types.h"

namespace win {

inline constexpr unsigned A_NORMAL = 0x00;
inline constexpr unsigned A_RDONLY = 0x01;
inline constexpr unsigned A_HIDDEN = 0x02;
inline constexpr unsigned A_SYSTEM = 0x04;
inline constexpr unsigned A_VOLID = 0x08;
inline constexpr unsigned A_SUBDIR = 0x10;
inline constexpr unsigned A_ARCH = 0x20;

// DOS error numbers used in results.
inline constexpr unsigned DOSERR_FILE_NOT_FOUND = 2;
inline constexpr unsigned DOSERR_PATH_NOT_FOUND = 3;
inline constexpr unsigned DOSERR_ACCESS_DENIED = 5;
inline constexpr unsigned DOSERR_INVALID_DRIVE = 15;
inline constexpr unsigned DOSERR_NOT_SAME_DEVICE = 17;
inline constexpr unsigned DOSERR_NO_MORE_FILES = 18;
inline constexpr unsigned DOSERR_FILE_EXISTS = 80;

// The 43-byte DOS search record. The first 21 bytes belong to the search; the caller keeps
// them unchanged between calls. Each record's search is independent of every other.
struct find_t {
    char reserved[21];
    BYTE attrib;
    WORD wr_time;
    WORD wr_date;
    DWORD size;
    char name[13];  // 8.3, upper-cased, zero-terminated
};

// Matches visible (8.3) names against a DOS wildcard pattern ("*.*", "*.EXT", "?") in
// directory order (case-insensitively sorted). attrib A_SUBDIR adds subdirectories, with
// "." and ".." in a subfolder; hidden, system and volume entries never match.
unsigned _dos_findfirst(const char* pattern, unsigned attrib, find_t* record);
unsigned _dos_findnext(find_t* record);

struct diskfree_t {
    unsigned total_clusters;
    unsigned avail_clusters;
    unsigned sectors_per_cluster;
    unsigned bytes_per_sector;
};
// drive 0 = the drive of the DOS current directory, 1 = A. Figures are 16-bit, as DOS reports them.
unsigned _dos_getdiskfree(unsigned drive, diskfree_t* info);

unsigned _dos_getfileattr(const char* path, unsigned* attrib);
unsigned _dos_setfileattr(const char* path, unsigned attrib);

// DOS date and time of an open file (host modification time in local time, 2-second steps).
unsigned _dos_getftime(HFILE file, unsigned* date, unsigned* time);
unsigned _dos_setftime(HFILE file, unsigned date, unsigned time);

// C run-time forms: 0 on success, -1 on failure.
int _mkdir(const char* path);
int _rmdir(const char* path);
int _unlink(const char* path);
// One drive only; fails when the new name exists.
int _rename(const char* oldPath, const char* newPath);
// As _rename for a file, but a file of the new name is replaced in the same step: the new name
// never stops naming a file, the old one or the renamed one. Fails for folders and when the
// file to be replaced is read-only (it would be deleted).
int _rename_replace(const char* oldPath, const char* newPath);
// mode 0: exists, 2: writable (a read-only file or folder fails, also as root).
int _access(const char* path, int mode);
// A second handle on the same open file, with a position of its own.
HFILE _dup(HFILE file);

}  // namespace win
