// A machine in a temporary folder: drive folders, a Windows tree (WIN.INI, SYSTEM.INI, SYSTEM,
// TEMP) and the machine file, for tests in-process (Install) or of the setup binary.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace support {

class TempMachine {
  public:
    // Makes drive C: (fixed) with C:\WINDOWS, C:\WINDOWS\SYSTEM, C:\TEMP-less defaults:
    // WindowsDir C:\WINDOWS, SystemDir C:\WINDOWS\SYSTEM, TempDir C:\WINDOWS\TEMP.
    TempMachine();

    // Adds or replaces a drive; kind is "fixed", "removable" or "remote". A drive with media
    // gets a folder drive_<letter> under the machine's folder.
    void AddDrive(char letter, const std::string& kind, bool withFolder = true);
    // Sets a key of a machine-file section ("display", "running", "disk C", "progman", "exec").
    void Set(const std::string& section, const std::string& key, const std::string& value);
    // Writes the machine file (also done by Install and by RunSetup).
    void Write() const;
    // Installs the machine in this process (win::InstallMachine).
    void Install() const;

    const std::filesystem::path& Root() const { return dir_.path(); }
    std::filesystem::path MachineFile() const { return dir_.path() / "machine.ini"; }
    // The host path of a DOS path as the test gives it ("C:\\CLIENT\\A.EXE"), case kept.
    std::filesystem::path Host(const std::string& dosPath) const;

    void WriteFile(const std::string& dosPath, const std::string& text) const;
    void WriteFile(const std::string& dosPath, const std::vector<unsigned char>& bytes) const;
    std::string ReadFile(const std::string& dosPath) const;
    bool Exists(const std::string& dosPath) const;
    void MakeDir(const std::string& dosPath) const;

  private:
    TempDir dir_;
    std::map<char, std::pair<std::string, bool>> drives_;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections_;
};

}  // namespace support
