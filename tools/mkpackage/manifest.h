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

// How a member's bytes lie in the package, as the setup reads them: a single-file ZIP archive,
// or as they are (a first member named dunzip.dll, and every member a merge list names).
enum class Storage { Zip, Raw };

struct MemberSpec {
    std::string name;  // file-table name, relative to the destination
    std::filesystem::path source;
    Storage storage = Storage::Zip;
    // DOS date and time for the archive; default: the source file's modification time.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> dosStamp;  // date, time
    int line = 0;                                                     // of its [member]
    int nameLine = 0;                                                 // of its name =
    int sourceLine = 0;                                               // of its source =
};

using packaging::PairList;

struct Manifest : packaging::SetupInfo {
    std::string LocatorText;  // used when the package is attached to a setup program
    std::vector<MemberSpec> members;
    std::vector<int> MergeLinesA, MergeLinesB;  // the line of each merge-list name
};

// Reads and checks a manifest; relative sources are relative to the manifest's folder. Refuses
// what the setup would refuse or fail on: no member, a member name the setup does not install
// or that is not 8.3, two members of one name, a merge-list name without its member, a source
// that is not a file, more items than a 16-bit count holds. Throws std::runtime_error with
// "file:line: message" on any fault.
Manifest ReadManifest(const std::filesystem::path& file);

// UTF-8 to Windows-1252; throws std::runtime_error for a character without a 1252 form.
std::string AnsiFromUtf8(const std::string& utf8);

}  // namespace mkpackage
