// KERNEL services of the machine: files, global memory, modules, profiles, system folders,
// temporary files, program launch and the fatal exit. Paths are DOS paths resolved through the
// machine's drive map (see machine.h); a path that begins with "/" is a host path.
#pragma once

#include <cstdarg>

#include "platform/types.h"

namespace win {

// ---- Files (Win16 results: HFILE_ERROR, or (UINT)HFILE_ERROR for _lread/_lwrite) ----

inline constexpr int OF_READ = 0x0000;
inline constexpr int OF_WRITE = 0x0001;
inline constexpr int OF_READWRITE = 0x0002;

// Opens an existing file. Write access is refused for a read-only file (owner-write bit
// missing), also when the process runs as root.
HFILE _lopen(const char* path, int mode);
// Creates or truncates a file, opened for reading and writing. attr 0 is a normal file.
HFILE _lcreat(const char* path, int attr);
// Bytes read (0 at the end of the file), or (UINT)HFILE_ERROR.
UINT _lread(HFILE file, void* buffer, UINT count);
// Bytes written, which may be fewer than count when the drive is full, or (UINT)HFILE_ERROR.
UINT _lwrite(HFILE file, const void* buffer, UINT count);
// Large-count forms (Windows 3.1), for records beyond 64 KB.
LONG _hread(HFILE file, void* buffer, LONG count);
LONG _hwrite(HFILE file, const void* buffer, LONG count);

inline constexpr int SEEK_BEGIN = 0;
inline constexpr int SEEK_CURRENT = 1;
inline constexpr int SEEK_END_ = 2;
// The new position, or -1.
LONG _llseek(HFILE file, LONG offset, int origin);
// 0 on success, HFILE_ERROR on failure.
HFILE _lclose(HFILE file);

// ---- Global memory ----

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GMEM_SHARE = GMEM_DDESHARE;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);  // 0 on failure
void* GlobalLock(HGLOBAL block);               // nullptr for an unknown handle
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);          // 0 on success, the handle when it is refused
HGLOBAL GlobalHandle(const void* address);  // the block holding address, or 0
DWORD GlobalSize(HGLOBAL block);

// ---- Modules ----

using FARPROC = void (*)();

// The setup's own instance is 1. Modules listed in the machine's [running] Modules are found
// by base name, case-insensitively, and get handles of their own.
HINSTANCE GetModuleHandle(const char* moduleName);
// The running binary's own host path ("/..."). Returns the length, 0 on failure. _lopen opens
// that path for reading (the package behind the program's image is read from it).
int GetModuleFileName(HINSTANCE instance, char* buffer, int size);
// A host file ("/...") handed to the program from outside the machine, as an install file named
// on the host's command line: _lopen opens exactly that path, for reading only. Every other
// path, one beginning with "/" included, is a DOS path on the machine's drives.
void GrantHostFile(const char* hostPath);
// Built-in libraries are bound by base name (the decompression component answers to
// "dunzip.dll" wherever the path points). Below 32 is an error, as on Win16.
HINSTANCE LoadLibrary(const char* path);
FARPROC GetProcAddress(HINSTANCE library, const char* name);
void FreeLibrary(HINSTANCE library);
// Registers a library that LoadLibrary binds by base name (used by the decompression component).
void RegisterBuiltinLibrary(const char* baseName, const char* procName, FARPROC proc);

// ---- Profiles (WIN.INI in the Windows folder, or a private file) ----

int GetProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                     int size);
BOOL WriteProfileString(const char* section, const char* key, const char* value);
int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* buffer, int size, const char* file);
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

// ---- System folders, drives, temporary files ----

UINT GetWindowsDirectory(char* buffer, UINT size);
UINT GetSystemDirectory(char* buffer, UINT size);

inline constexpr int DRIVE_REMOVABLE = 2;
inline constexpr int DRIVE_FIXED = 3;
inline constexpr int DRIVE_REMOTE = 4;
// drive 0 = A. 0 for a letter the machine does not list.
int GetDriveType(int drive);

// Forms "~" + prefix (3 characters) + 4 hex digits + ".TMP" in TempDir. With unique 0 a free
// number is chosen and the file is created; otherwise the name is only formed. Returns the
// number used.
UINT GetTempFileName(BYTE drive, const char* prefix, UINT unique, char* tempFileName);

// ---- Programs ----

inline constexpr UINT SW_HIDE = 0;
inline constexpr UINT SW_SHOWNORMAL = 1;
inline constexpr UINT SW_SHOWMINIMIZED = 2;
inline constexpr UINT SW_SHOWMAXIMIZED = 3;
inline constexpr UINT SW_SHOW = 5;
inline constexpr UINT SW_MINIMIZE = 6;
inline constexpr UINT SW_RESTORE = 9;

// Starts [exec] Command with the command line in place of %s (never through a shell), or
// returns [exec] Result. Writes an "exec" transcript event.
UINT WinExec(const char* commandLine, UINT show);

// Writes a "fatalexit" transcript event and ends the process at once with status 1.
[[noreturn]] void FatalAppExit(UINT action, const char* message);

// The debugging terminal is the host's standard error: the text is written as given.
void OutputDebugString(const char* text);

// ---- Far pointers ----

// Records laid out for the 16-bit world hold 32-bit far pointers. A far pointer here is a
// token for a host address, valid until released; 0 is the null far pointer.
DWORD MakeFarPointer(const void* address);
void* FarPointerTarget(DWORD farPointer);
void ReleaseFarPointer(DWORD farPointer);

// ---- Formatting (the Windows formatter: %d %u %ld %lu %s %c %x %X %%, width, '-' and '0') ----
// Integer arguments are int-sized (32-bit) with or without 'l'; never pass 64-bit values.

// Writes at most size - 1 characters and a terminating zero; longer output is cut there.
// Returns the number of characters stored, or -1 for a malformed format.
int wvsprintf(char* buffer, std::size_t size, const char* format, std::va_list args);
int wsprintf(char* buffer, std::size_t size, const char* format, ...);

}  // namespace win
