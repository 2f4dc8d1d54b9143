// DOS file services: attributes, date and time of open files, directories, delete, rename and
// the access test. Read-only is the owner-write bit, and the layer enforces it itself, so a
// program running as root meets the same refusals as anyone else.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/dos.h"
#include "platform/dos/stamp.h"
#include "platform/machine.h"
#include "platform/machine/host.h"

namespace win {
namespace {

// Compares the resolved host path as text with the folder the machine gives that drive: with C: at
// /srv/c, the path /srv/c is the root and /srv/c/DOS is not. A drive the machine does not list
// gives false.
bool IsDriveRoot(const host::Resolved& path) {
    const auto& drives = CurrentMachine().drives;
    auto it = drives.find(path.drive);
    return it != drives.end() && it->second.hostFolder.string() == path.host;
}

// A folder that an entry is about to be added to or taken from: resolved, not a drive root,
// in a writable parent.
std::optional<host::Resolved> ChangeableFolder(const char* path) {
    // Null, an unresolved path, a drive root and an unwritable parent all give nullopt, which
    // _mkdir and _rmdir turn into -1. Whether the entry itself exists is left for them to test.
    if (path == nullptr) {
        return std::nullopt;
    }
    auto resolved = host::Resolve(path);
    if (!resolved || IsDriveRoot(*resolved) || !host::FolderWritable(resolved->host)) {
        return std::nullopt;
    }
    return resolved;
}

// Resolves an existing path and reads its facts: 0, or the DOS error.
unsigned StatPath(const char* path, host::Resolved* resolved, struct stat* info) {
    if (path == nullptr) {
        return DOSERR_FILE_NOT_FOUND;
    }
    auto found = host::Resolve(path);
    // The two errors differ on purpose: a path that does not resolve is "path not found", while a
    // resolved path whose last name is missing is "file not found".
    if (!found) {
        return DOSERR_PATH_NOT_FOUND;
    }
    *resolved = std::move(*found);
    // A name its confirmed folder does not list is not there to stat.
    if (resolved->absent) {
        return DOSERR_FILE_NOT_FOUND;
    }
    // stat follows links, so the callers see the facts of a link's target. By this point *resolved
    // is already filled, even when the result is an error.
    return stat(resolved->host.c_str(), info) == 0 ? 0 : DOSERR_FILE_NOT_FOUND;
}

// Both names of a rename, resolved: on one drive, neither of them a drive root.
bool ResolveRename(const char* oldPath, const char* newPath, host::Resolved* from,
                   host::Resolved* to) {
    // The null test must come first, since DriveOfPath reads both names. The outputs are written
    // only on success, so after a false result the callers' from and to are still empty.
    if (oldPath == nullptr || newPath == nullptr || DriveOfPath(oldPath) != DriveOfPath(newPath)) {
        return false;
    }
    auto resolvedFrom = host::Resolve(oldPath);
    auto resolvedTo = host::Resolve(newPath);
    if (!resolvedFrom || !resolvedTo || IsDriveRoot(*resolvedFrom) || IsDriveRoot(*resolvedTo)) {
        return false;
    }
    *from = std::move(*resolvedFrom);
    *to = std::move(*resolvedTo);
    return true;
}

// The host rename, once both folders may change; info is what is being renamed.
bool HostRename(const host::Resolved& from, const host::Resolved& to, const struct stat& info) {
    // A rename changes two folders, the one losing the name and the one gaining it, so both must
    // be writable.
    if (!host::FolderWritable(from.host) || !host::FolderWritable(to.host)) {
        return false;
    }
    // Both paths are prepared and the change is announced before the host call. A true result
    // still leaves the caller to record the rename with NoteRenamed.
    host::PrepareChange(from.host);
    host::PrepareChange(to.host);
    host::AboutToChange(host::Change::Rename, from.host, from.drive, 0, 0, info.st_size, to.host);
    return std::rename(from.host.c_str(), to.host.c_str()) == 0;
}

}  // namespace

unsigned _dos_getfileattr(const char* path, unsigned* attrib) {
    if (attrib == nullptr) {
        return DOSERR_FILE_NOT_FOUND;
    }
    host::Resolved resolved;
    struct stat info {};
    if (unsigned error = StatPath(path, &resolved, &info); error != 0) {
        return error;
    }
    const bool isDir = S_ISDIR(info.st_mode);
    *attrib = (isDir ? A_SUBDIR : A_ARCH) | (host::ModeReadOnly(info.st_mode) ? A_RDONLY : 0);
    return 0;
}

unsigned _dos_setfileattr(const char* path, unsigned attrib) {
    host::Resolved resolved;
    struct stat info {};
    if (unsigned error = StatPath(path, &resolved, &info); error != 0) {
        return error;
    }
    // The folder and volume label bits cannot be set on an entry. The hidden, system and archive
    // bits are accepted but change nothing.
    if ((attrib & (A_SUBDIR | A_VOLID)) != 0) {
        return DOSERR_ACCESS_DENIED;
    }
    // Masking with 07777 keeps the permission bits and drops the file type. Setting read-only
    // turns 0664 into 0444; clearing it gives 0644, because only the owner's write bit comes back.
    mode_t mode = info.st_mode & 07777;
    if ((attrib & A_RDONLY) != 0) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
    }
    host::PrepareChange(resolved.host);
    host::AboutToChange(host::Change::Attributes, resolved.host, resolved.drive);
    if (chmod(resolved.host.c_str(), mode) != 0) {
        return DOSERR_ACCESS_DENIED;
    }
    host::NoteAttributes(resolved.host);
    return 0;
}

unsigned _dos_getftime(HFILE file, unsigned* date, unsigned* time) {
    const int fd = host::DescriptorOf(file);
    struct stat info {};
    // The pointers are tested before fstat runs, and a null one gives the same error as a bad
    // handle.
    if (fd < 0 || date == nullptr || time == nullptr || fstat(fd, &info) != 0) {
        return 6;  // invalid handle
    }
    const DosStamp stamp = DosStampOf(info.st_mtim.tv_sec);
    *date = stamp.date;
    *time = stamp.time;
    return 0;
}

unsigned _dos_setftime(HFILE file, unsigned date, unsigned time) {
    const int fd = host::DescriptorOf(file);
    if (fd < 0) {
        return 6;
    }
    timespec times[2] = {};
    // UTIME_OMIT leaves the access time as it is; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = HostTimeOf(static_cast<WORD>(date), static_cast<WORD>(time));
    times[1].tv_nsec = 0;
    // A result of -1 means the date and time have no host equivalent. It is tested before
    // AboutToChange, so a refused stamp is never announced.
    if (times[1].tv_sec == static_cast<std::time_t>(-1)) {
        return DOSERR_ACCESS_DENIED;
    }
    host::AboutToChange(host::Change::Stamp, host::HostPathOf(file), host::DriveOf(file));
    if (futimens(fd, times) != 0) {
        return DOSERR_ACCESS_DENIED;
    }
    return 0;
}

int _mkdir(const char* path) {
    auto resolved = ChangeableFolder(path);
    if (!resolved) {
        return -1;
    }
    // A folder its confirmed folder lists is there; anything else listed is statted.
    struct stat info {};
    if (resolved->folder || (!resolved->absent && stat(resolved->host.c_str(), &info) == 0)) {
        return -1;
    }
    host::PrepareChange(resolved->host);
    host::AboutToChange(host::Change::MakeDir, resolved->host, resolved->drive);
    // A dangling link passes the stat test above, but mkdir then fails on the existing name. The
    // mode 0777 is narrowed by the process's umask.
    if (mkdir(resolved->host.c_str(), 0777) != 0) {
        return -1;
    }
    host::NoteCreated(resolved->host, true);
    return 0;
}

int _rmdir(const char* path) {
    auto resolved = ChangeableFolder(path);
    if (!resolved) {
        return -1;
    }
    struct stat info {};
    // lstat does not follow links, so a link to a folder is not taken for a folder and is refused
    // here.
    if (resolved->absent || lstat(resolved->host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return -1;
    }
    host::PrepareChange(resolved->host);
    host::AboutToChange(host::Change::RemoveDir, resolved->host, resolved->drive);
    // The host refuses a folder that still has entries, and NoteRemoved is then skipped.
    if (rmdir(resolved->host.c_str()) != 0) {
        return -1;
    }
    host::NoteRemoved(resolved->host, true);
    return 0;
}

int _unlink(const char* path) {
    if (path == nullptr) {
        return -1;
    }
    auto resolved = host::Resolve(path);
    if (!resolved) {
        return -1;
    }
    struct stat info {};
    // The read-only test is needed because the host's unlink looks at the parent folder's
    // permissions, not the file's own. A link to a folder is not a folder to lstat, so it can be
    // deleted here.
    if (resolved->absent || lstat(resolved->host.c_str(), &info) != 0 || S_ISDIR(info.st_mode) ||
        host::ModeReadOnly(info.st_mode) || !host::FolderWritable(resolved->host)) {
        return -1;
    }
    host::PrepareChange(resolved->host);
    host::AboutToChange(host::Change::Remove, resolved->host, resolved->drive, 0, 0, info.st_size);
    if (unlink(resolved->host.c_str()) != 0) {
        return -1;
    }
    // Space comes back once the last name of the file is gone.
    if (info.st_nlink <= 1) {
        // st_nlink was read before the unlink, so 1 means this was the last name. Deleting such a
        // file of 5000 bytes charges -5000; with a second name left, nothing is returned.
        host::ChargeSpace(resolved->drive, -static_cast<long long>(info.st_size));
    }
    host::NoteRemoved(resolved->host, false);
    return 0;
}

int _rename(const char* oldPath, const char* newPath) {
    host::Resolved from;
    host::Resolved to;
    if (!ResolveRename(oldPath, newPath, &from, &to)) {
        return -1;
    }
    struct stat info {};
    struct stat existing {};
    // An existing target must be refused here, because the host's rename would silently replace a
    // file.
    if (from.absent || lstat(from.host.c_str(), &info) != 0 || to.known ||
        (!to.absent && lstat(to.host.c_str(), &existing) == 0)) {
        return -1;
    }
    if (!HostRename(from, to, info)) {
        return -1;
    }
    // A link to a folder is listed as a folder.
    struct stat moved {};
    // The old name is gone by now, so a link is followed through its new name.
    const bool isDir =
        S_ISDIR(info.st_mode) || (stat(to.host.c_str(), &moved) == 0 && S_ISDIR(moved.st_mode));
    host::NoteRenamed(from.host, to.host, isDir);
    return 0;
}

// Unlike _rename, this accepts an existing target file, but it moves files only, never folders.
int _rename_replace(const char* oldPath, const char* newPath) {
    host::Resolved from;
    host::Resolved to;
    if (!ResolveRename(oldPath, newPath, &from, &to)) {
        return -1;
    }
    struct stat info {};
    if (from.absent || lstat(from.host.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return -1;
    }
    struct stat existing {};
    const bool replaces = !to.absent && lstat(to.host.c_str(), &existing) == 0;
    // The host's rename would replace a read-only file, so that refusal has to be made here.
    if (replaces && (S_ISDIR(existing.st_mode) || host::ModeReadOnly(existing.st_mode))) {
        return -1;
    }
    if (!HostRename(from, to, info)) {
        return -1;
    }
    // Space returns only when the replaced file lost its last name. Equal inode numbers mean both
    // names are the same file, as when a file is renamed to itself, and then nothing was freed.
    if (replaces && existing.st_nlink <= 1 && existing.st_ino != info.st_ino) {
        host::ChargeSpace(to.drive, -static_cast<long long>(existing.st_size));
    }
    host::NoteRenamed(from.host, to.host, false);
    return 0;
}

int _access(const char* path, int mode) {
    if (path == nullptr) {
        return -1;
    }
    auto resolved = host::Resolve(path);
    if (!resolved) {
        return -1;
    }
    struct stat info {};
    if (resolved->absent || stat(resolved->host.c_str(), &info) != 0) {
        return -1;
    }
    // Bit 2 asks for write access. Other bits are not examined, so any other mode only tests that
    // the path exists.
    if ((mode & 2) != 0 && host::ModeReadOnly(info.st_mode)) {
        return -1;
    }
    return 0;
}

}  // namespace win
