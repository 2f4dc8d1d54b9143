// The profile reader and writer on any file with any section, key and value. A write that
// reports success is read back as written (blanks at its ends are no part of a value), every
// other key reads as before, and the bytes of
// the file outside the line written are unchanged; a deletion that reports success leaves
// nothing to read back.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "platform/kernel.h"

namespace {

constexpr const char* kFile = "C:\\WINDOWS\\FUZZ.INI";
constexpr const char* kMissing = "\x01missing";

std::string Read(const char* section, const char* key) {
    static std::vector<char> buffer(70000);
    win::GetPrivateProfileString(section, key, kMissing, buffer.data(),
                                 static_cast<int>(buffer.size()), kFile);
    return buffer.data();
}

// A list the profile calls give: names each ended by a zero, empty names among them.
std::vector<std::string> NamesOf(const char* section) {
    static std::vector<char> buffer(70000);
    const int got = win::GetPrivateProfileString(section, nullptr, "", buffer.data(),
                                                 static_cast<int>(buffer.size()), kFile);
    std::vector<std::string> names;
    std::string name;
    for (int i = 0; i < got; ++i) {
        if (buffer[static_cast<std::size_t>(i)] == '\0') {
            names.push_back(name);
            name.clear();
        } else {
            name += buffer[static_cast<std::size_t>(i)];
        }
    }
    return names;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Names as the profile rules compare them: without blanks at their ends, without case.
bool Same(const std::string& untrimmedA, const std::string& untrimmedB) {
    const std::string a = Trimmed(untrimmedA);
    const std::string b = Trimmed(untrimmedB);
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// Every key the file lists, with the value a read of it gives.
Values Everything() {
    Values values;
    for (const std::string& section : NamesOf(nullptr)) {
        for (const std::string& key : NamesOf(section.c_str())) {
            values.emplace(std::make_pair(section, key), Read(section.c_str(), key.c_str()));
        }
    }
    return values;
}

std::string FileText() {
    std::string text;
    fuzz::GetFile(kFile, &text);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Machine();
    fuzz::Fields fields(data, size);
    const int operation = fields.Byte() % 3;
    const std::string section = fields.Next();
    const std::string key = fields.Next();
    const std::string value = fields.Next();
    const std::string before = fields.Rest();
    // The profile calls speak in zero-terminated texts, and list names as such: zero bytes
    // cannot be asked for or listed.
    if (section.find('\0') != std::string::npos || key.find('\0') != std::string::npos ||
        value.find('\0') != std::string::npos || before.find('\0') != std::string::npos ||
        !fuzz::PutFile(kFile, before)) {
        return 0;
    }
    const Values old = Everything();
    int copiesBefore = 0;
    for (const std::string& name : NamesOf(Trimmed(section).c_str())) {
        copiesBefore += Same(name, Trimmed(key)) ? 1 : 0;
    }
    const char* keyArg = operation == 2 ? nullptr : key.c_str();
    const char* valueArg = operation == 0 ? value.c_str() : nullptr;
    if (!win::WritePrivateProfileString(section.c_str(), keyArg, valueArg, kFile)) {
        fuzz::Check(FileText() == before, "a write that failed changed the file");
        return 0;
    }
    const std::string after = FileText();
    const std::string shown = "[" + fuzz::Shown(section) + "] " + fuzz::Shown(key);
    if (operation == 0) {
        // Blanks around a value are no part of it, as Windows reads profiles.
        const std::string got = Read(section.c_str(), key.c_str());
        fuzz::Check(got == Trimmed(value), "wrote " + shown + " = \"" + fuzz::Shown(value) +
                                               "\" and read back \"" + fuzz::Shown(got) + "\"");
        // Only the bytes of one line may go: the prefix and suffix the two files share cover
        // the rest.
        std::size_t prefix = 0;
        while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) {
            ++prefix;
        }
        std::size_t suffix = 0;
        while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
               before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
            ++suffix;
        }
        const std::string removed = before.substr(prefix, before.size() - prefix - suffix);
        fuzz::Check(removed.find('\n') == std::string::npos,
                    "writing " + shown + " removed \"" + fuzz::Shown(removed) + "\"");
    } else {
        const std::string got = Read(section.c_str(), operation == 1 ? key.c_str() : nullptr);
        // With the key twice in its section the deletion takes the first, as Windows does.
        if (operation == 1 && copiesBefore <= 1) {
            fuzz::Check(got == kMissing,
                        "deleted " + shown + " and read back \"" + fuzz::Shown(got) + "\"");
        }
    }
    for (const auto& [where, was] : old) {
        if (Same(where.first, Trimmed(section)) &&
            (operation == 2 || Same(where.second, Trimmed(key)))) {
            continue;
        }
        const std::string now = Read(where.first.c_str(), where.second.c_str());
        fuzz::Check(now == was, "changing " + shown + " changed [" + fuzz::Shown(where.first) +
                                    "] " + fuzz::Shown(where.second) + " from \"" +
                                    fuzz::Shown(was) + "\" to \"" + fuzz::Shown(now) + "\"");
    }
    return 0;
}
