// Shared internals of the machine's host side: the directory cache that DOS path resolution
// and the directory search stand on, host file facts, and the simulated free space.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace win::host {

// What the directory search reports of an entry. Facts kept from the moment a folder was read
// are trusted only when the entry had not changed within the host's timestamp granularity of
// that moment; otherwise they are read again when used.
struct EntryFacts {
    bool known = false;
    bool trusted = false;
    mode_t mode = 0;
    long long size = 0;
    long long mtime = 0;  // seconds
};

struct DirEntry {
    std::string name;   // as on the host
    std::string upper;  // ASCII upper-cased, the key of the case-insensitive order
    bool isDir = false;
    bool visible = false;  // fits DOS 8.3
};

// A host directory's entries sorted by (upper, name): the first of names that differ only in
// case is the one a DOS path resolves to.
struct DirListing {
    std::vector<DirEntry> entries;
    EntryFacts self;  // the folder itself
    const DirEntry* Find(const std::string& upperName) const;
};

// Facts of a host path read now.
EntryFacts FactsOf(const std::string& hostPath);
// Facts of a folder, from its cached listing when they can be trusted.
EntryFacts FolderFacts(const std::string& hostDir);

// The cached listing of a host directory; nullptr when it cannot be read. A listing is read
// again when the directory changed behind the layer's back and a lookup misses.
std::shared_ptr<const DirListing> ListDirectory(const std::string& hostDir, bool revalidate);
// Forgets what is known of the folder holding hostPath, after the layer changed hostPath (its
// name, content, time or attributes). folder: hostPath was a folder that was renamed or
// removed, so what is known below it goes too.
void NoteChange(const std::string& hostPath, bool folder = false);
void ForgetAllListings();

std::string UpperAscii(std::string text);
bool FitsDos83(const std::string& name);

// A resolved DOS path: the host path and the drive it lies on (0 for a host path).
struct Resolved {
    std::string host;
    char drive = 0;
    bool known = false;  // every component was found in the listings: the path exists
};
std::optional<Resolved> Resolve(const std::string& dosPath);

// The owner-write bit is the read-only attribute, whoever runs the program.
bool ModeReadOnly(mode_t mode);
// Entries are added to and taken from a folder only while it is writable.
bool FolderWritable(const std::string& hostPath);

// Simulated free space of a drive with [disk X] FreeBytes; nullopt when the host decides.
bool HasSimulatedSpace(char drive);
unsigned long long SimulatedFree(char drive);
// Positive: bytes taken; negative: bytes given back.
void ChargeSpace(char drive, long long bytes);
void ResetSpace();

// The host descriptor behind an open file, or -1.
int DescriptorOf(int file);

// Open files and searches are dropped when a machine is installed.
void ResetFiles();
void ResetSearches();

}  // namespace win::host
