// Package bytes: building from a manifest, attaching to a setup program, and reading back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "manifest.h"

namespace mkpackage {

using packaging::Bytes;

// The setup-info block, the file table and every member's stored bytes, back to back.
Bytes BuildPackage(const Manifest& manifest);

// The listing of a package (install file) or of a setup program with a package attached.
// Throws std::runtime_error for a file that holds no readable package.
std::string ListPackage(const Bytes& file);

Bytes ReadHostFile(const std::filesystem::path& path);
void WriteHostFile(const std::filesystem::path& path, const Bytes& bytes, bool executable);

}  // namespace mkpackage
