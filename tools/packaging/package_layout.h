// The setup package's byte layout, written: the setup-info block, the file table and the
// members' stored bytes; single-file ZIP members; a package attached to a setup program.
// The one writer of the layout, for the package builder and for tests that need packages
// (sound or deliberately broken: stored bytes and sizes are taken as given).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace packaging {

using Bytes = std::vector<unsigned char>;
using PairList = std::vector<std::pair<std::string, std::string>>;

// The setup-info block's fields, in the order they are stored.
struct SetupInfo {
    std::string SpareText, GroupName, ItemTitle, ItemFile, FrameTitle, VersionString, WelcomeText,
        NotFoundText, LaunchProgram, NotFirstDisk;
    std::uint16_t SkipModem = 0, QuietFinish = 0, WriteVersionInf = 0, DbVersion = 0;
    std::vector<std::uint32_t> SpareDwords;
    PairList SparePairs, RenameRules;
    std::vector<std::string> DestSubdirs, WinDirDeletes, DestDeletes, MergeMembersA, MergeMembersB;
    std::vector<std::uint16_t> AcceptedDbVersions, SpareWords;
};

// One file-table entry with the bytes stored for it.
struct StoredMember {
    std::string name;  // relative to the destination, backslashes
    std::uint32_t installedSize = 0;
    Bytes stored;
};

// The setup-info block and the file table. Throws std::length_error for a text, list or
// table that its 16-bit count cannot hold, and for stored bytes over 4 GB.
Bytes WriteHeader(const SetupInfo& info, const std::vector<StoredMember>& members);
// The header followed by every member's stored bytes.
Bytes WritePackage(const SetupInfo& info, const std::vector<StoredMember>& members);

// A single-file ZIP archive holding content under storedName with the DOS stamp, deflated
// unless store is set. Throws std::runtime_error when the archive cannot be made.
Bytes ZipOneFile(const std::string& storedName, const Bytes& content, std::uint16_t dosDate,
                 std::uint16_t dosTime, bool store = false);

// The 8 marker bytes of the locator block, put together at run time so that only the setup
// program holds them in one piece.
Bytes LocatorMarker();
// Where the program's locator block starts; count is how often the marker occurs.
std::size_t FindLocator(const Bytes& program, std::size_t* count);

// A copy of the setup program with the package appended and its locator block patched
// (offset = the program's size, LocatorText). Throws std::runtime_error for a program without
// exactly one locator block, one that already carries a package, or a LocatorText over 19
// characters.
Bytes AttachToProgram(const Bytes& program, const Bytes& package, const std::string& locatorText);

}  // namespace packaging
