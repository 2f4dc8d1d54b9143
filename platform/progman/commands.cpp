/*
 * Turns an execute string into a list of commands in one left-to-right pass, without backtracking.
 * ParseCommands makes a Parser for the one call; Run loops over the bracketed commands,
 * ParseCommand reads a name and the closing bracket, and ParseArguments reads what lies between
 * parentheses. They share one position, which each step leaves just past what it consumed. The
 * first error ends the pass, and commands already read are dropped with it.
 */
#include "platform/progman/commands.h"

#include <cctype>

namespace win::progman {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class Parser {
  public:
    explicit Parser(const std::string& text) : s_(text) {}

    std::optional<std::vector<Command>> Run(std::string* error) {
        std::vector<Command> commands;
        // Blanks are skipped before the end test, so a string of blanks alone fails as "no
        // command", like an empty one.
        SkipBlanks();
        if (AtEnd()) {
            return Fail(error, "no command");
        }
        while (!AtEnd()) {
            if (s_[pos_] != '[') {
                return Fail(error, "a command must begin with '['");
            }
            ++pos_;
            Command command;
            if (!ParseCommand(&command, error)) {
                return std::nullopt;
            }
            commands.push_back(std::move(command));
            SkipBlanks();
        }
        return commands;
    }

  private:
    bool AtEnd() const { return pos_ >= s_.size(); }
    void SkipBlanks() {
        while (!AtEnd() && IsBlank(s_[pos_])) {
            ++pos_;
        }
    }
    // The position is reported counting from 1, and a null error pointer drops the message. For
    // "[A" the position is 2 at the end, so the text says character 3. Callers must not move the
    // position before calling this.
    std::nullopt_t Fail(std::string* error, const std::string& why) {
        if (error != nullptr) {
            *error = why + " (at character " + std::to_string(pos_ + 1) + ")";
        }
        return std::nullopt;
    }

    bool ParseCommand(Command* command, std::string* error) {
        SkipBlanks();
        while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) != 0)) {
            command->name += s_[pos_++];
        }
        if (command->name.empty()) {
            Fail(error, "a command name is missing");
            return false;
        }
        SkipBlanks();
        if (!AtEnd() && s_[pos_] == '(') {
            ++pos_;
            if (!ParseArguments(command, error)) {
                return false;
            }
            SkipBlanks();
        }
        if (AtEnd() || s_[pos_] != ']') {
            Fail(error, "']' expected after " + command->name);
            return false;
        }
        ++pos_;
        return true;
    }

    // After '(' up to and including ')'.
    bool ParseArguments(Command* command, std::string* error) {
        // Empty parentheses are handled before the loop, which would otherwise store one empty
        // argument. "()" gives none, while "(a,)" gives "a" and an empty one.
        SkipBlanks();
        if (!AtEnd() && s_[pos_] == ')') {
            ++pos_;
            return true;
        }
        for (;;) {
            SkipBlanks();
            std::string arg;
            if (!AtEnd() && s_[pos_] == '"') {
                ++pos_;
                // Everything up to the next quote is taken as it stands, blanks included. There is
                // no escape, so a quoted argument cannot hold a quote.
                while (!AtEnd() && s_[pos_] != '"') {
                    arg += s_[pos_++];
                }
                if (AtEnd()) {
                    Fail(error, "a quoted argument is not closed");
                    return false;
                }
                ++pos_;
                SkipBlanks();
            } else {
                // A quote also ends an unquoted argument, so ab"c" fails at the quote with "',' or
                // ')' expected". A ']' does not end it: (b]c) gives "b]c". Blanks inside stay, and
                // only trailing ones are removed below.
                while (!AtEnd() && s_[pos_] != ',' && s_[pos_] != ')' && s_[pos_] != '"') {
                    arg += s_[pos_++];
                }
                while (!arg.empty() && IsBlank(arg.back())) {
                    arg.pop_back();
                }
            }
            if (AtEnd()) {
                Fail(error, "')' expected");
                return false;
            }
            command->args.push_back(std::move(arg));
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] == ')') {
                ++pos_;
                return true;
            }
            Fail(error, "',' or ')' expected");
            return false;
        }
    }

    // Held by reference, so the text must outlive the parser.
    const std::string& s_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<Command>> ParseCommands(const std::string& text, std::string* error) {
    return Parser(text).Run(error);
}

}  // namespace win::progman
