// Packages written to the exact byte layout of the setup package, independent of the
// package builder tool, with members zipped by libzip (or given as raw bytes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

using Bytes = std::vector<unsigned char>;

// A DOS date and time (the FileStamp halves).
struct DosTime {
    std::uint16_t date = (44 << 9) | (6 << 5) | 15;  // 2024-06-15
    std::uint16_t time = (12 << 11) | (30 << 5);     // 12:30:00
};

// A single-file ZIP archive holding content under storedName, deflated unless store is set.
Bytes ZipMember(const std::string& storedName, const Bytes& content, DosTime stamp = {},
                bool store = false);
Bytes ToBytes(const std::string& text);

struct PackageMember {
    std::string name;  // relative to the destination, backslashes
    std::uint32_t installedSize = 0;
    Bytes stored;
};

class PackageBuilder {
  public:
    std::string SpareText, GroupName, ItemTitle, ItemFile,
        FrameTitle = "Halvana Setup", VersionString, WelcomeText = "Welcome.", NotFoundText,
        LaunchProgram, NotFirstDisk;
    std::uint16_t SkipModem = 0, QuietFinish = 0, WriteVersionInf = 0, DbVersion = 0;
    std::vector<std::uint32_t> SpareDwords;
    std::vector<std::pair<std::string, std::string>> SparePairs, RenameRules;
    std::vector<std::string> DestSubdirs, WinDirDeletes, DestDeletes, MergeMembersA, MergeMembersB;
    std::vector<std::uint16_t> AcceptedDbVersions, SpareWords;
    std::vector<PackageMember> Members;

    // A member zipped under its base name (the file's name in the archive carries no folder).
    PackageBuilder& AddFile(const std::string& name, const std::string& content,
                            DosTime stamp = {});
    PackageBuilder& AddFile(const std::string& name, const Bytes& content, DosTime stamp = {});
    // A member stored as it is (dunzip.dll, database images for merging, damaged archives).
    PackageBuilder& AddRaw(const std::string& name, const Bytes& stored,
                           std::optional<std::uint32_t> installedSize = std::nullopt);

    // The setup-info block, the file table and the member data, back to back.
    Bytes Build() const;
    // Only the setup-info block and the file table (for offset arithmetic in tests).
    Bytes BuildHeader() const;
};

// Writes a copy of the setup binary with the package appended and the locator block patched
// (offset = the binary's size, LocatorText). Returns the copy's path (executable).
std::filesystem::path AttachPackage(const std::filesystem::path& setupBinary, const Bytes& package,
                                    const std::filesystem::path& out,
                                    const std::string& locatorText = "");

// The locator block's marker, built at run time so that no test binary holds it either.
Bytes LocatorMarker();

}  // namespace support
