#include "tools/mkmachine/machine_file_writer.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace mkmachine {

void WriteMachineFile(const win::MachineSpec& machine) {
    const std::string text = win::MachineFileText(machine);
    std::ofstream out(machine.file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        throw std::runtime_error(machine.file.string() + ": cannot be written");
    }
}

}  // namespace mkmachine
