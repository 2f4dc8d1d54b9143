// Hooks for tests of the platform and of its users: faults and figures a test cannot get
// from the host on demand.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace win::testing {

// The next count GlobalAlloc calls fail, as when memory runs out.
void FailNextGlobalAllocs(int count);

// Host disk figures for every drive's free-space query, in bytes, in place of what the host
// reports (for a disk larger than the test machine has). nullopt restores the host's figures.
struct HostDiskBytes {
    unsigned long long total = 0;
    unsigned long long free = 0;
};
void OverrideHostDisk(std::optional<HostDiskBytes> figures);

// How often the directory cache read a host folder's entries since the machine was installed.
unsigned long long FolderReads();
// Whether the host was seen to give the folder's file system change times finer than its clock
// tick, so that a cached listing is confirmed exactly by the folder's stamp alone. Elsewhere a
// folder changed within the current tick is read again when it is next looked at.
bool FineFolderStamps(const std::filesystem::path& hostFolder);

// A change the file layer is about to make to the host's files, reported before it is made.
struct FileChange {
    enum class Kind {
        Create,    // a file created or truncated
        Write,     // bytes written into an open file
        Truncate,  // an open file's end set at its position
        Replace,   // a whole file written anew by way of a copy (profiles)
        Remove,    // a file deleted
        Rename,    // host renamed to "to"
        MakeDir,
        RemoveDir,
        Attributes,  // a file's or folder's attributes set
        Stamp,       // an open file's date and time set
    };
    Kind kind = Kind::Write;
    std::string host;  // the file or folder's host path
    std::string to;    // Rename: the new host path
    char drive = 0;    // the DOS drive, 0 for a host path
    // Write, Truncate and Replace: where the file is written, how many bytes, and its size
    // before the change.
    long long offset = 0;
    long long count = 0;
    long long sizeBefore = 0;
    // The drive's simulated free space before the change; nullopt when the host decides.
    std::optional<unsigned long long> freeBefore;
};
const char* FileChangeKindName(FileChange::Kind kind);

// Every later change goes to the watcher before it is made (nullptr: none). The watcher may
// end the process there, as a power cut would.
void WatchFileChanges(std::function<void(const FileChange&)> watcher);

}  // namespace win::testing
