// The Win16 file calls over host files, with the drive's simulated free space charged for
// every byte a file grows and given back for every byte it loses. Each handle keeps its own
// position and reads and writes at it, so that a seek costs the host nothing and a write on a
// drive without simulated space is a single host write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/kernel.h"
#include "platform/kernel/files.h"
#include "platform/machine/host.h"

namespace win {
namespace {

// Keeps a table of open files keyed by handle and carries out the open, create, read, write, seek,
// duplicate and close calls on it. The public read and write calls end in Read and Write, which
// look the handle up, work at the position kept in its OpenFile and move that position on. Opening
// goes through host::Resolve, or through the granted list for reading, before a descriptor enters
// the table. Writes and creates announce themselves with host::AboutToChange before they touch the
// file. The table owns its descriptors, which _lclose and ResetFiles give back.
struct OpenFile {
    int fd = -1;
    // Zero for a granted host file, which is opened outside every drive.
    char drive = 0;
    std::string host;
    int access = OF_READ;
    // May lie past the end of the file, because _llseek accepts such positions.
    long long position = 0;
};

// Low numbers belong to the standard devices, as under DOS.
constexpr HFILE kFirstHandle = 5;

std::map<HFILE, OpenFile> g_files;
unsigned long long g_writes = 0;
// The host files the program was handed; no other host path is ever opened as one.
std::vector<std::string> g_granted;

// Hands out the lowest unused number by walking the map in key order until a gap shows: with 5, 6
// and 8 in use the new handle is 7. A closed number is therefore reused soon, and a stale copy of
// it may name another file.
HFILE AddFile(OpenFile file) {
    HFILE handle = kFirstHandle;
    for (const auto& [used, unused] : g_files) {
        (void)unused;
        if (used != handle) {
            break;
        }
        ++handle;
    }
    g_files.emplace(handle, std::move(file));
    return handle;
}

// The pointer leads into the map and stays valid until this handle is erased; adding other handles
// does not move it.
OpenFile* Lookup(HFILE file) {
    auto it = g_files.find(file);
    return it == g_files.end() ? nullptr : &it->second;
}

int OpenFlags(int access) {
    switch (access) {
        case OF_WRITE:
            return O_WRONLY;
        case OF_READWRITE:
            return O_RDWR;
        default:
            return O_RDONLY;
    }
}

// Repeats pread because one call may deliver less than asked. A result below count means the end
// of the file or an error after some bytes had arrived; -1 is returned only when nothing was read.
long long ReadAll(int fd, long long at, char* buffer, long long count) {
    long long done = 0;
    while (done < count) {
        const ssize_t got =
            pread(fd, buffer + done, static_cast<std::size_t>(count - done), at + done);
        if (got < 0) {
            // A signal cut the call short before any byte moved, so the same range is tried again.
            if (errno == EINTR) {
                continue;
            }
            return done > 0 ? done : -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

long long WriteAll(int fd, long long at, const char* buffer, long long count) {
    long long done = 0;
    while (done < count) {
        const ssize_t put =
            pwrite(fd, buffer + done, static_cast<std::size_t>(count - done), at + done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return done > 0 ? done : -1;
        }
        done += put;
    }
    return done;
}

long long Write(HFILE handle, const void* buffer, long long count) {
    OpenFile* file = Lookup(handle);
    if (file == nullptr || file->access == OF_READ || count < 0) {
        return -1;
    }
    const long long position = file->position;
    // Only a drive with simulated space needs the file's size: the space is charged by growth.
    const bool charged = host::HasSimulatedSpace(file->drive);
    long long size = 0;
    if (charged || host::ChangesWatched()) {
        struct stat info {};
        if (fstat(file->fd, &info) != 0) {
            return -1;
        }
        size = info.st_size;
    }
    host::AboutToChange(count == 0 ? host::Change::Truncate : host::Change::Write, file->host,
                        file->drive, position, count, size);
    ++g_writes;
    if (count == 0) {
        // A write of no bytes sets the end of the file at the current position.
        if (ftruncate(file->fd, position) != 0) {
            return -1;
        }
        if (charged) {
            host::ChargeSpace(file->drive, position - size);
        }
        return 0;
    }
    long long allowed = count;
    if (charged) {
        const long long limit = size + static_cast<long long>(host::SimulatedFree(file->drive));
        allowed = std::max(0LL, std::min(count, limit - position));
    }
    const long long written =
        allowed == 0 ? 0 : WriteAll(file->fd, position, static_cast<const char*>(buffer), allowed);
    if (written < 0) {
        return -1;
    }
    const long long end = position + written;
    file->position = end;
    if (charged && end > size) {
        host::ChargeSpace(file->drive, end - size);
    }
    return written;
}

long long Read(HFILE handle, void* buffer, long long count) {
    OpenFile* file = Lookup(handle);
    if (file == nullptr || file->access == OF_WRITE || count < 0) {
        return -1;
    }
    const long long got = ReadAll(file->fd, file->position, static_cast<char*>(buffer), count);
    if (got > 0) {
        file->position += got;
    }
    return got;
}

void MakeReadOnly(int fd, int attr) {
    if ((attr & A_RDONLY) != 0) {
        struct stat created {};
        if (fstat(fd, &created) == 0) {
            fchmod(fd, created.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
        }
    }
}

// A file that _lcreat has just added to its folder.
HFILE AddCreated(int fd, const host::Resolved& resolved, int attr) {
    MakeReadOnly(fd, attr);
    host::NoteCreated(resolved.host, false);
    return AddFile(OpenFile{fd, resolved.drive, resolved.host, OF_READWRITE});
}

}  // namespace

namespace host {

// The descriptor still belongs to the table, so a caller must not close it. Unknown handles give
// -1.
int DescriptorOf(int file) {
    const OpenFile* open = Lookup(file);
    return open == nullptr ? -1 : open->fd;
}

// Takes absolute paths only and keeps each one once. HostFileGranted compares the text exactly, so
// another spelling of the same path is not granted.
void GrantHostFile(const std::string& hostPath) {
    if (!hostPath.empty() && hostPath[0] == '/' && !HostFileGranted(hostPath)) {
        g_granted.push_back(hostPath);
    }
}

bool HostFileGranted(const std::string& hostPath) {
    return std::find(g_granted.begin(), g_granted.end(), hostPath) != g_granted.end();
}

std::string HostPathOf(int file) {
    const OpenFile* open = Lookup(file);
    return open == nullptr ? std::string() : open->host;
}

char DriveOf(int file) {
    const OpenFile* open = Lookup(file);
    return open == nullptr ? 0 : open->drive;
}

// Descriptors are closed by hand because OpenFile has no destructor that would do it when the map
// is cleared.
void ResetFiles() {
    for (auto& [handle, file] : g_files) {
        (void)handle;
        close(file.fd);
    }
    g_files.clear();
    g_granted.clear();
}

}  // namespace host

unsigned long long FileWritesSoFar() {
    return g_writes;
}

void GrantHostFile(const char* hostPath) {
    if (hostPath != nullptr) {
        host::GrantHostFile(hostPath);
    }
}

HFILE _lopen(const char* path, int mode) {
    if (path == nullptr) {
        return HFILE_ERROR;
    }
    // Only the two low bits choose the access; the other mode bits are ignored. The remaining
    // value 3 is rejected, so OpenFlags never turns it into read-only.
    const int access = mode & 0x3;
    if (access > OF_READWRITE) {
        return HFILE_ERROR;
    }
    // A host file the program was handed is read where it is, outside every drive.
    std::optional<host::Resolved> resolved;
    if (access == OF_READ && host::HostFileGranted(path)) {
        resolved = host::Resolved{path, 0, true};
    } else {
        resolved = host::Resolve(path);
    }
    if (!resolved || !resolved->known) {
        return HFILE_ERROR;
    }
    const int fd = open(resolved->host.c_str(), OpenFlags(access) | O_CLOEXEC);
    if (fd < 0) {
        return HFILE_ERROR;
    }
    struct stat info {};
    // A directory can be opened for reading on the host, so it has to be turned away after the
    // open. The mode check refuses write access by the file's mode bits, even where the host
    // itself let the open succeed.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) ||
        (access != OF_READ && host::ModeReadOnly(info.st_mode))) {
        close(fd);
        return HFILE_ERROR;
    }
    return AddFile(OpenFile{fd, resolved->drive, resolved->host, access});
}

HFILE _lcreat(const char* path, int attr) {
    if (path == nullptr) {
        return HFILE_ERROR;
    }
    auto resolved = host::Resolve(path);
    if (!resolved) {
        return HFILE_ERROR;
    }
    if (!resolved->known) {
        // A name that the folder's listing, confirmed against the host by the lookup, does not
        // hold is created without a look of its own; should a file of that name have come
        // since, the exclusive create fails and the file is taken as an existing one below.
        if (!host::FolderWritable(resolved->host)) {
            return HFILE_ERROR;
        }
        host::PrepareChange(resolved->host);
        host::AboutToChange(host::Change::Create, resolved->host, resolved->drive, 0, 0, 0);
        ++g_writes;
        const int fd = open(resolved->host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return AddCreated(fd, *resolved, attr);
        }
        if (errno != EEXIST) {
            return HFILE_ERROR;
        }
    }
    struct stat info {};
    long long oldSize = 0;
    const bool existed = stat(resolved->host.c_str(), &info) == 0;
    if (existed) {
        if (S_ISDIR(info.st_mode) || host::ModeReadOnly(info.st_mode)) {
            return HFILE_ERROR;
        }
        oldSize = info.st_size;
    } else if (!host::FolderWritable(resolved->host)) {
        return HFILE_ERROR;
    }
    if (!existed) {
        host::PrepareChange(resolved->host);
    }
    host::AboutToChange(host::Change::Create, resolved->host, resolved->drive, 0, 0, oldSize);
    ++g_writes;
    const int fd = open(resolved->host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return HFILE_ERROR;
    }
    host::ChargeSpace(resolved->drive, -oldSize);
    if (existed) {
        MakeReadOnly(fd, attr);
        return AddFile(OpenFile{fd, resolved->drive, resolved->host, OF_READWRITE});
    }
    return AddCreated(fd, *resolved, attr);
}

// Zero means the end of the file or a count of zero; an error is HFILE_ERROR cast to UINT.
UINT _lread(HFILE file, void* buffer, UINT count) {
    const long long got = Read(file, buffer, count);
    return got < 0 ? static_cast<UINT>(HFILE_ERROR) : static_cast<UINT>(got);
}

// A count of zero truncates or extends the file to the handle's position. A full simulated drive
// shows as a result smaller than count, not as an error.
UINT _lwrite(HFILE file, const void* buffer, UINT count) {
    const long long put = Write(file, buffer, count);
    return put < 0 ? static_cast<UINT>(HFILE_ERROR) : static_cast<UINT>(put);
}

LONG _hread(HFILE file, void* buffer, LONG count) {
    const long long got = Read(file, buffer, count);
    return got < 0 ? -1 : static_cast<LONG>(got);
}

LONG _hwrite(HFILE file, const void* buffer, LONG count) {
    const long long put = Write(file, buffer, count);
    return put < 0 ? -1 : static_cast<LONG>(put);
}

// Changes only the stored position, which Read and Write pass to the host later. A target before
// the start fails and leaves the old position in place.
LONG _llseek(HFILE file, LONG offset, int origin) {
    OpenFile* open = Lookup(file);
    if (open == nullptr) {
        return -1;
    }
    long long position = 0;
    switch (origin) {
        case SEEK_BEGIN:
            position = offset;
            break;
        case SEEK_CURRENT:
            position = open->position + offset;
            break;
        case SEEK_END_: {
            // The size is asked for each time, since other handles may have changed the file. In a
            // file of 10 bytes, an offset of -4 gives position 6.
            struct stat info {};
            if (fstat(open->fd, &info) != 0) {
                return -1;
            }
            position = static_cast<long long>(info.st_size) + offset;
            break;
        }
        default:
            return -1;
    }
    if (position < 0) {
        return -1;
    }
    // Past what a LONG can say the handle still moves, but the caller gets an error.
    open->position = position;
    if (position > LONG_MAX) {
        return -1;
    }
    return static_cast<LONG>(position);
}

HFILE _lclose(HFILE file) {
    auto it = g_files.find(file);
    if (it == g_files.end()) {
        return HFILE_ERROR;
    }
    const int result = close(it->second.fd);
    // The entry goes even when close reports an error, so the handle is dead either way and the
    // descriptor is not closed twice.
    g_files.erase(it);
    return result == 0 ? 0 : HFILE_ERROR;
}

HFILE _dup(HFILE file) {
    OpenFile* open = Lookup(file);
    if (open == nullptr) {
        return HFILE_ERROR;
    }
    // A descriptor of its own, so the two handles move independently.
    const std::string self = "/proc/self/fd/" + std::to_string(open->fd);
    // Reopening through /proc reaches the same file even if its name has changed or gone since;
    // the stored path is the fallback.
    int fd = ::open(self.c_str(), OpenFlags(open->access) | O_CLOEXEC);
    if (fd < 0) {
        fd = ::open(open->host.c_str(), OpenFlags(open->access) | O_CLOEXEC);
    }
    if (fd < 0) {
        return HFILE_ERROR;
    }
    // The copy takes over drive, path, access and current position, so the new handle starts where
    // the old one stands.
    OpenFile copy = *open;
    copy.fd = fd;
    return AddFile(std::move(copy));
}

}  // namespace win
