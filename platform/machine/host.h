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

#include "platform/testing.h"

namespace win::host {

// What the directory search reports of an entry, read from the host when it is asked for.
struct EntryFacts {
    bool known = false;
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
    const DirEntry* Find(const std::string& upperName) const;
};

// Facts of a host path read now.
EntryFacts FactsOf(const std::string& hostPath);
// Facts of a folder: those its listing was confirmed with in the current lookup, or read now.
EntryFacts FolderFacts(const std::string& hostDir);

// Which read of a folder a cached listing is, and how many changes of the layer's own it took
// since: the same mark, the same entries.
struct ListingMark {
    std::uint64_t read = 0;
    std::uint64_t changes = 0;
};

// The cached listing of a host directory; nullptr when it cannot be read. revalidate: the
// listing is confirmed against the folder as it is now (once per lookup) and read again when
// the folder changed behind the layer's back. mark: set to the listing's mark.
std::shared_ptr<const DirListing> ListDirectory(const std::string& hostDir, bool revalidate,
                                                ListingMark* mark = nullptr);
// The listing of that mark while the cache still holds it unchanged, used as ListDirectory
// without revalidation would use it; else nullptr.
const DirListing* ListingStill(const ListingMark& mark);

// The layer's own changes keep the cached listings current instead of discarding them.
// PrepareChange, just before a host call that adds, removes or renames hostPath, makes sure
// what is cached of its folder still matches the host (and forgets it otherwise); after the
// call succeeded, the matching Note puts the change into the listing in place.
void PrepareChange(const std::string& hostPath);
void NoteCreated(const std::string& hostPath, bool isDir);
void NoteRemoved(const std::string& hostPath, bool isDir);
void NoteRenamed(const std::string& from, const std::string& to, bool isDir);
// hostPath's own attributes changed (the listing of a folder records the folder's own state).
void NoteAttributes(const std::string& hostPath);
void ForgetAllListings();
// Starts one path lookup: a folder is confirmed against the host at most once per lookup.
void BeginLookup();

std::string UpperAscii(std::string text);
// Equal ignoring the case of ASCII letters (INI section and key names, module names).
bool SameAscii(const std::string& a, const std::string& b);
// Without blanks and tabs at both ends.
std::string TrimBlanks(const std::string& text);
// Words at blanks and tabs; double quotes group a word with blanks and are dropped.
// unterminated: a quote was left open at the end.
std::vector<std::string> SplitWords(const std::string& text, bool* unterminated);
bool FitsDos83(const std::string& name);

// A resolved DOS path: the host path and the drive it lies on.
struct Resolved {
    std::string host;
    char drive = 0;
    bool known = false;   // every component was found in the listings: the path exists
    bool folder = false;  // known, and a folder (or a link to one)
    // A folder on the way was listed, as confirmed, and does not hold the next name: the path
    // is not there.
    bool absent = false;
};
// The folder a lookup ends in is confirmed against the host, the folders above it are taken
// from their listings: a name gone from the host leaves a host path that the call then does
// not find. listing: the path is a folder about to be listed, so that folder itself is
// confirmed, and its listing is given in listed when asked for.
std::optional<Resolved> Resolve(const std::string& dosPath, bool listing = false,
                                std::shared_ptr<const DirListing>* listed = nullptr);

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

// Tells the test watcher (platform/testing.h) of a change about to be made; cheap without one.
bool ChangesWatched();
using Change = testing::FileChange::Kind;
void AboutToChange(Change kind, const std::string& hostPath, char drive, long long offset = 0,
                   long long count = 0, long long sizeBefore = 0, const std::string& to = {});

// The host descriptor behind an open file, or -1.
int DescriptorOf(int file);
// The host path and the drive of an open file ("" and 0 for none).
std::string HostPathOf(int file);
char DriveOf(int file);

// Host files the program was handed ("/..."), which _lopen opens for reading by that path.
void GrantHostFile(const std::string& hostPath);
bool HostFileGranted(const std::string& hostPath);

// Open files, granted host files and searches are dropped, and the DOS current directory is
// the root of C: again, when a machine is installed.
void ResetFiles();
void ResetSearches();
void ResetCurrentDirectory();

}  // namespace win::host
