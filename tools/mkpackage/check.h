// Checking a package as the setup would meet it, and extracting its members into a host folder
// as the setup would name them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "package.h"

namespace mkpackage {

struct CheckReport {
    // What the setup would refuse or fail on, or what it would install wrongly: one line each.
    std::vector<std::string> faults;
    // What the setup installs but mkpackage would not build (names that are not 8.3, two
    // members of one name, no member at all).
    std::vector<std::string> warnings;
    std::size_t members = 0;
};

// Reads the package as the setup does and checks every name (the setup's own rules), every
// merge list, and every member's stored bytes: a single-file ZIP archive whose one entry has the
// member's base name, opens, passes its CRC and has the installed size; a merge member a
// database image the merge reads whole; no member's bytes beyond the end of the file.
CheckReport CheckPackage(const Bytes& file);

struct ExtractReport {
    std::vector<std::string> faults;
    std::vector<std::filesystem::path> written;
};

// Writes every member into dir as the setup names it (folders made, found ignoring case as the
// machine finds them; the archive's date and time kept; a first dunzip.dll and the merge
// members as their raw stored bytes). A package whose names or merge lists the setup refuses is
// refused whole, before anything is written; a member whose bytes are damaged is left out and
// reported.
ExtractReport ExtractPackage(const Bytes& file, const std::filesystem::path& dir);

}  // namespace mkpackage
