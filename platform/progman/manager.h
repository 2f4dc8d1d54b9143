// What Program Manager does with the commands it is sent: its groups live in PROGMAN.INI
// ([Groups] GroupN=path, Order) and one group file each, beside it in the Windows folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/progman/commands.h"
#include "platform/progman/groupfile.h"

namespace win::progman {

// Forgets the active group (a new Program Manager).
void ResetGroups();

// Runs every command of an execute string in order, stopping at the first that fails; true
// when all succeeded. Commands named in the machine's [progman] Refuse are refused unrun.
bool ExecuteString(const std::string& text);
bool ExecuteCommand(const Command& command);

// The DOS path of PROGMAN.INI.
std::string IniPath();

struct GroupEntry {
    int number = 0;                  // N of GroupN
    std::string path;                // DOS path of the group file
    std::optional<GroupFile> group;  // nullopt when the file is missing or damaged
};
// The groups PROGMAN.INI lists, by number.
std::vector<GroupEntry> ListGroups();

// A group file's bytes through the machine's files; nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadDosFile(const std::string& path);

}  // namespace win::progman
