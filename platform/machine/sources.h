// Machines kept by other programs: a Wine prefix and a DOSBox configuration, read into the
// machine they describe. The sections they cannot say keep their defaults.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace win::host {

// A folder that holds dosdevices/; isFolder is what the caller found path to be.
bool IsWinePrefix(const std::filesystem::path& path, bool isFolder);
// A file with an [autoexec] section (a machine file has none).
bool IsDosboxConfiguration(const std::string& content);

// Each dosdevices/x: entry is drive X, typed from the prefix's registry files. A drive whose
// target is the host's root folder, or lies outside the prefix and outside the home folder,
// counts as a network drive, so the client search passes over it.
struct WinePrefix {
    MachineSpec machine;
    std::vector<char> outside;  // the drives made network drives for lying outside
};
WinePrefix ReadWinePrefix(const std::filesystem::path& prefix);
// The one line a run says of those drives (of the ones still in the machine); empty for none.
std::string OutsideNotice(const WinePrefix& prefix, const MachineSpec& machine);

// The mount lines of [autoexec] are the drives. Throws std::runtime_error naming the line for
// a line that mounts in a way the machine cannot take (imgmount, overlays, unknown options).
MachineSpec ReadDosboxConfiguration(const std::filesystem::path& file, const std::string& content);

// The folder's path through its links, or the path as given when it cannot be resolved.
std::filesystem::path RealFolder(const std::filesystem::path& path);
// Equal to base or below it; both resolved.
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace win::host
