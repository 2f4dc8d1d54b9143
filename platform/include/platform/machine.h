// The machine: a Windows 3.1 installation kept in host folders, described by what SETUP_MACHINE
// names: a machine file (drive map, system folders, display, running modules and windows,
// simulated disks, Program Manager, program launch), a Wine prefix or a DOSBox configuration.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace win {

enum class DriveKind { Removable, Fixed, Remote };

struct DriveSpec {
    DriveKind kind = DriveKind::Fixed;
    std::filesystem::path hostFolder;  // empty: a drive without media
};

struct DiskSpec {  // [disk X]
    std::optional<unsigned> bytesPerSector;
    std::optional<unsigned> sectorsPerCluster;
    std::optional<unsigned long long> freeBytes;
};

struct DisplaySpec {
    int bitsPerPixel = 24;
    int planes = 1;
    int colors = -1;
    int width = 640;
    int height = 480;
};

struct ProgmanSpec {
    bool running = true;
    bool minimized = false;
    std::vector<std::string> refuse;  // command names acknowledged negatively
    bool secondServer = false;
};

struct ExecSpec {
    UINT result = 33;
    std::vector<std::string> command;  // split into words once, when the machine is read
};

struct MachineSpec {
    std::filesystem::path file;        // the machine file, prefix or configuration (host path)
    std::map<char, DriveSpec> drives;  // key 'A'..'Z'
    std::string windowsDir = "C:\\WINDOWS";
    std::string systemDir;  // default <WindowsDir>\SYSTEM
    std::string tempDir;    // default <WindowsDir>\TEMP
    DisplaySpec display;
    std::vector<std::string> modules;
    std::vector<std::string> windowClasses;
    std::map<char, DiskSpec> disks;
    ProgmanSpec progman;
    ExecSpec exec;
    std::vector<std::string> notices;  // what a run says once on standard error about the machine
};

// Reads a machine: a machine file, a Wine prefix (a folder with dosdevices/), a DOSBox
// configuration (a file with an [autoexec] section), or a machine file whose [machine] Base
// names one of the last two and whose keys override the base's. Throws std::runtime_error
// with a one-line message on a bad machine.
MachineSpec LoadMachineFile(const std::filesystem::path& file);

// The machine a run starts on when SETUP_MACHINE is name: LoadMachineFile, then
// CheckDriveFolders. Throws std::runtime_error with the one line a run that cannot start says.
MachineSpec LoadMachineToRun(const std::string& name);

// The machine file that describes machine (every section, host folders absolute), so that
// LoadMachineFile of it gives the same machine. Throws std::runtime_error when a value
// cannot be written so that it reads back the same.
std::string MachineFileText(const MachineSpec& machine);

// The machine in force for this process. Installing a machine resets every platform state
// that depends on it (open files, searches, simulated free space, profile cache).
void InstallMachine(MachineSpec machine);
const MachineSpec& CurrentMachine();
bool HaveMachine();

// What is wrong with the machine's drives as the host has them now, one line: a drive whose
// host folder does not exist or is not a folder. Empty when every drive is usable.
std::string CheckDriveFolders(const MachineSpec& machine);

// Resolves a DOS path to the host path it names: case-insensitively, component by component;
// an existing host name wins over the case of the request; components that do not exist yet
// keep the case given. "/" separates like "\\", also at the start: the result always lies in
// a drive's folder. A path without a drive letter is taken from the DOS current directory
// ("\\NAME" from the root of its drive), "X:NAME" from the root of X. nullopt for a drive
// that does not exist or has no folder.
std::optional<std::filesystem::path> ResolveDosPath(const std::string& dosPath);

// Whether a file or folder name fits DOS 8.3, so that the directory search shows it.
bool FitsDosName(const std::string& name);

// The drive letter ('A'..'Z') a DOS path lies on; the current drive for a path without one.
char DriveOfPath(const std::string& dosPath);

// The run's DOS current directory, "C:\" or "C:\SUB\DIR". Installing a machine makes it the
// root of C:. Setting it takes an absolute DOS folder ("X:\..."); false for anything else.
bool SetDosCurrentDirectory(const std::string& dosFolder);
std::string DosCurrentDirectory();
// The DOS folder that names a host folder: when it lies inside a drive's folder (the deepest
// one) and DOS can name every folder on the way there (8.3 names that resolve back to the
// same host folder). nullopt otherwise.
std::optional<std::string> DosFolderOfHost(const std::filesystem::path& hostFolder);
// The same for a folder already canonical (as the host names its current directory).
std::optional<std::string> DosFolderOfCanonicalHost(const std::filesystem::path& hostFolder);

}  // namespace win
