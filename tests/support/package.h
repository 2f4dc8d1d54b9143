// Packages for tests: members zipped by libzip or given as raw bytes, written by the package
// layout writer, and attached to copies of the setup binary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/packaging/package_layout.h"

namespace support {

using Bytes = packaging::Bytes;

// A DOS date and time (the FileStamp halves).
struct DosTime {
    std::uint16_t date = (44 << 9) | (6 << 5) | 15;  // 2024-06-15
    std::uint16_t time = (12 << 11) | (30 << 5);     // 12:30:00
};

// A single-file ZIP archive holding content under storedName, deflated unless store is set.
Bytes ZipMember(const std::string& storedName, const Bytes& content, DosTime stamp = {},
                bool store = false);
Bytes ToBytes(const std::string& text);

using PackageMember = packaging::StoredMember;

// Any package, sound or broken, written through the package layout writer.
class PackageBuilder : public packaging::SetupInfo {
  public:
    PackageBuilder() {
        FrameTitle = "Halvana Setup";
        WelcomeText = "Welcome.";
    }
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

using packaging::LocatorMarker;

}  // namespace support
