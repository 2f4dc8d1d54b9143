// Writing a made machine's machine file, for every way of making a machine.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/machine.h"

namespace mkmachine {

// Writes the machine file of machine (win::MachineFileText) into machine.file. Throws
// std::runtime_error for a value the format cannot hold or a file that cannot be written.
void WriteMachineFile(const win::MachineSpec& machine);

// The file that a write without replace found there already.
struct FileExists : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes text as the file. Without replace an existing file is left as it is (FileExists);
// with it the old file stays whole until the new one is complete. Throws std::runtime_error
// naming the file when it cannot be written.
void WriteNewFile(const std::filesystem::path& file, const std::string& text, bool replace);

}  // namespace mkmachine
