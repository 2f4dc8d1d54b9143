// Package bytes: building from a manifest, attaching to a setup program, and reading back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "manifest.h"

namespace mkpackage {

using Bytes = std::vector<unsigned char>;

// A single-file ZIP archive (deflate) holding content under storedName with the DOS stamp.
Bytes ZipOneFile(const std::string& storedName, const Bytes& content, std::uint16_t dosDate,
                 std::uint16_t dosTime);

// The setup-info block, the file table and every member's stored bytes, back to back.
Bytes BuildPackage(const Manifest& manifest);

// A copy of the setup program with the package appended and its locator block patched.
Bytes AttachToProgram(const Bytes& program, const Bytes& package, const std::string& locatorText);

// The 8 marker bytes of the locator block.
Bytes LocatorMarker();

// The listing of a package (install file) or of a setup program with a package attached.
// Throws std::runtime_error for a file that holds no readable package.
std::string ListPackage(const Bytes& file);

Bytes ReadHostFile(const std::filesystem::path& path);
void WriteHostFile(const std::filesystem::path& path, const Bytes& bytes, bool executable);

}  // namespace mkpackage
