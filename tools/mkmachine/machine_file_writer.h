// Writing a made machine's machine file, for every way of making a machine.
#pragma once

#include "platform/machine.h"

namespace mkmachine {

// Writes the machine file of machine (win::MachineFileText) into machine.file. Throws
// std::runtime_error for a value the format cannot hold or a file that cannot be written.
void WriteMachineFile(const win::MachineSpec& machine);

}  // namespace mkmachine
