// The manifest: a hand-written description of one setup package (see README.md).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/packaging/package_layout.h"

namespace mkpackage {

enum class Storage { Zip, Raw };

struct MemberSpec {
    std::string name;  // file-table name, relative to the destination
    std::filesystem::path source;
    std::string storedName;  // name inside the ZIP archive; default: the base of name
    Storage storage = Storage::Zip;
    std::optional<std::uint32_t> installedSize;  // default: the source file's size
    // DOS date and time for the archive; default: the source file's modification time.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> dosStamp;  // date, time
    int line = 0;
};

using packaging::PairList;

struct Manifest : packaging::SetupInfo {
    std::string LocatorText;  // used when the package is attached to a setup program
    std::vector<MemberSpec> members;
};

// Reads and checks a manifest; relative sources are relative to the manifest's folder.
// Throws std::runtime_error with "file:line: message" on any fault.
Manifest ReadManifest(const std::filesystem::path& file);

// UTF-8 to Windows-1252; throws std::runtime_error for a character without a 1252 form.
std::string AnsiFromUtf8(const std::string& utf8);

}  // namespace mkpackage
