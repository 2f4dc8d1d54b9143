// What every fuzz harness shares: one machine in a temporary folder for the whole process, a
// script front end without answers (every prompt takes its unattended default), the setup's
// state put back between inputs, and a way to report a broken property as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/machine.h"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// The machine (drive C: with C:\WINDOWS, its SYSTEM and TEMP folders), made and installed on
// first use, with the setup's resources registered and the front end in force.
support::TempMachine& Machine();

// Puts the run state, the log, the memory pools and the package reader back to their start.
void ResetSetup();

// Writes a file through the machine's own file calls, so the file layer sees it as it would any
// file of the program; false when it cannot be written whole.
bool PutFile(const std::string& dosPath, const std::uint8_t* data, std::size_t size);
bool PutFile(const std::string& dosPath, const std::string& text);
// Reads a whole file through the machine's file calls; false when it cannot be opened.
bool GetFile(const std::string& dosPath, std::string* text);
// Removes a file or a folder with everything in it.
void RemoveTree(const std::string& dosPath);

// A property that every input must keep was broken: prints why and aborts, so the fuzzer keeps
// the input.
[[noreturn]] void Broken(const std::string& why);
inline void Check(bool holds, const std::string& why) {
    if (!holds) {
        Broken(why);
    }
}

// Reads the input as a sequence of fields: each field is a little-endian 16-bit length and that
// many bytes; the last field takes whatever is left.
class Fields {
  public:
    Fields(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::string Next();
    std::string Rest();
    std::uint8_t Byte();
    bool Empty() const { return at_ >= size_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Printable form of bytes, for the reason of a finding.
std::string Shown(const std::string& bytes, std::size_t limit = 200);

}  // namespace fuzz
