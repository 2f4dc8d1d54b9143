// Package bytes: building from a manifest, attaching to a setup program, and reading back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "manifest.h"

namespace mkpackage {

using packaging::Bytes;

// The setup-info block, the file table and every member's stored bytes, back to back.
Bytes BuildPackage(const Manifest& manifest);

// A file that holds no package the setup could read, with the field and offset where reading
// stopped.
struct DamagedPackage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One file-table entry as read back, with where its stored bytes lie.
struct TableEntry {
    std::string name;
    std::uint32_t installed = 0;
    std::uint32_t stored = 0;
    std::uint64_t offset = 0;  // absolute, in the file
};

// A package as the setup reads it: from offset 0 of an install file, or from the locator's
// offset of a setup program carrying it.
struct PackageView {
    bool program = false;
    std::size_t block = 0;
    std::string locatorText;
    packaging::SetupInfo info;
    std::vector<TableEntry> entries;
    std::uint64_t dataStart = 0;  // the first byte behind the file table
    std::uint64_t dataEnd = 0;    // behind the last member's stored bytes

    // The member's stored bytes when they lie wholly inside the file.
    bool Inside(const TableEntry& e, std::size_t fileSize) const {
        return e.offset + e.stored <= fileSize;
    }
};

// Reads the locator, the setup-info block and the file table as the setup does. Throws
// DamagedPackage where the setup would stop (cut short, a limit broken, no package).
PackageView ReadPackage(const Bytes& file);

// The listing of a package (install file) or of a setup program with a package attached.
std::string ListPackage(const PackageView& package, const Bytes& file);

// A host file's bytes; throws std::runtime_error for anything but a readable regular file.
Bytes ReadHostFile(const std::filesystem::path& path);
void WriteHostFile(const std::filesystem::path& path, const Bytes& bytes, bool executable);

}  // namespace mkpackage
