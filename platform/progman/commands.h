// Program Manager's execute strings: one or more "[Name(arg, ...)]" commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace win::progman {

struct Command {
    std::string name;               // as written
    std::vector<std::string> args;  // quotes removed; blanks around unquoted arguments dropped
};

// Arguments are separated by commas; an argument in double quotes may hold commas, brackets
// and parentheses. A command without arguments may leave out its parentheses. nullopt, with a
// reason in *error, for a string that is not a sequence of such commands.
std::optional<std::vector<Command>> ParseCommands(const std::string& text,
                                                  std::string* error = nullptr);

}  // namespace win::progman
