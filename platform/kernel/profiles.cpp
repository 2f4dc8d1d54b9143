// Profiles with the Windows rules: sections and keys compared without case, the first match
// wins, blanks around names and values ignored. A write touches only its own line and keeps every
// other byte of the file as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/machine.h"
#include "platform/machine/host.h"

namespace win {
namespace {

// Reads and edits INI text by slicing a whole file into records whose byte offsets let an edit be
// cut into the original content without rebuilding it. Reads and writes go the same way: resolve
// the DOS path, load the host file, split it, then look for a section range and a key inside it.
// The offsets fit only the content they were split from, so a write makes one edit and then hands
// the result to WriteHostFile, which puts it in place through a temporary file. No profile text is
// kept between calls.
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;       // end of the text, before the line end
    std::size_t nextLine = 0;  // after the line end
    bool header = false;
    // Set only when the text has a '=' and starts with neither '[' nor ';'. Other text stays a
    // line but can never match a key.
    bool keyLine = false;
    bool blank = false;
    std::string name;  // section name or key, trimmed
    std::string value;
};

// For "a=1\r\n[b]" the first line has begin 0, end 3, nextLine 5 and the second has 5, 8, 8.
// nextLine is greater than begin in every record, so the loop ends and callers may look at the
// byte before nextLine. Empty content gives no lines.
std::vector<Line> SplitLines(const std::string& content) {
    std::vector<Line> lines;
    std::size_t at = 0;
    while (at < content.size()) {
        Line line;
        line.begin = at;
        std::size_t newline = content.find('\n', at);
        line.nextLine = newline == std::string::npos ? content.size() : newline + 1;
        line.end = newline == std::string::npos ? content.size() : newline;
        // One carriage return is left out of the text even when no newline follows it, as on the
        // last line of a file; nextLine still counts it.
        if (line.end > line.begin && content[line.end - 1] == '\r') {
            --line.end;
        }
        const std::string text =
            host::TrimBlanks(content.substr(line.begin, line.end - line.begin));
        line.blank = text.empty();
        if (!text.empty() && text[0] == '[') {
            line.header = true;
            // Text after the closing bracket is ignored, and without one the rest of the line is
            // the name: "[ Fonts ] x" and "[Fonts" both give "Fonts".
            const std::size_t close = text.find(']');
            line.name = host::TrimBlanks(
                text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        } else if (!text.empty() && text[0] != ';') {
            // Split at the first '=', so "a=b=c" has the key "a" and the value "b=c".
            const std::size_t equals = text.find('=');
            if (equals != std::string::npos) {
                line.keyLine = true;
                line.name = host::TrimBlanks(text.substr(0, equals));
                line.value = host::TrimBlanks(text.substr(equals + 1));
            }
        }
        lines.push_back(std::move(line));
        at = lines.back().nextLine;
    }
    return lines;
}

// The lines of the first section of that name: [first, last) after its header.
struct SectionRange {
    std::size_t header = 0;
    std::size_t first = 0;
    // Index of the next header, or the number of lines when the section runs to the end of the
    // file.
    std::size_t last = 0;
};

std::optional<SectionRange> FindSection(const std::vector<Line>& lines, const std::string& name) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].header && host::SameAscii(lines[i].name, name)) {
            // For the lines "[a]", "x=1", "[b]" a search for "a" gives {0, 1, 2}. A section with
            // nothing in it has first equal to last.
            SectionRange range{i, i + 1, i + 1};
            while (range.last < lines.size() && !lines[range.last].header) {
                ++range.last;
            }
            return range;
        }
    }
    return std::nullopt;
}

// The result is an index into lines, not into the range. Of duplicate keys the first is returned.
std::optional<std::size_t> FindKey(const std::vector<Line>& lines, const SectionRange& range,
                                   const std::string& key) {
    for (std::size_t i = range.first; i < range.last; ++i) {
        if (lines[i].keyLine && host::SameAscii(lines[i].name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

// A name without a folder is a file in the Windows folder, as Windows has it.
std::string ProfilePath(const char* file) {
    // The name must not be null; both callers see to that before they come here.
    const std::string name = file;
    // With the Windows folder C:\WINDOWS, "APP.INI" becomes "C:\WINDOWS\APP.INI", while
    // ".\APP.INI" has a separator and is left to resolve against the current directory.
    if (name.find_first_of("\\/:") == std::string::npos) {
        return CurrentMachine().windowsDir + "\\" + name;
    }
    return name;
}

// No value means the file could not be opened or is a folder, which is not the same as an empty
// string for an empty file. The write call needs the difference to avoid replacing a file it could
// not read.
std::optional<std::string> ReadHostFile(const std::string& hostPath) {
    const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    // Opening a folder for reading succeeds on the host, so the type has to be checked on the
    // descriptor.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    std::string content;
    char chunk[16384];
    while (true) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        content.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return content;
}

// Replaces the file by way of a fresh copy beside it, so a failing write never leaves the
// profile cut short.
bool WriteHostFile(const host::Resolved& target, const std::string& content, bool existed,
                   const struct stat& before) {
    // Signed, because a shorter profile gives space back: going from 120 bytes to 100 makes it
    // -20. Only a positive growth is held against the free space.
    const long long growth =
        static_cast<long long>(content.size()) - (existed ? before.st_size : 0);
    host::AboutToChange(host::Change::Replace, target.host, target.drive, 0,
                        static_cast<long long>(content.size()), existed ? before.st_size : 0);
    if (growth > 0 && host::HasSimulatedSpace(target.drive) &&
        static_cast<unsigned long long>(growth) > host::SimulatedFree(target.drive)) {
        return false;
    }
    // Beside the target, so that both are in one folder and the rename can replace the old file in
    // a single step.
    const std::string temp = target.host + ".~wr";
    host::PrepareChange(target.host);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (done < content.size()) {
        // A write may take only part of the data; the next round goes on from done. Empty content
        // skips the loop and leaves an empty file.
        const ssize_t put = write(fd, content.data() + done, content.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    // The rename puts a new file in the old one's place, so the old permission bits must be
    // carried over or they would be lost.
    if (existed) {
        fchmod(fd, before.st_mode & 07777);
    }
    // The host may report a failed write only on closing, so this counts as a failure before the
    // rename.
    if (close(fd) != 0) {
        ok = false;
    }
    if (ok) {
        host::AboutToChange(host::Change::Rename, temp, target.drive, 0, 0,
                            static_cast<long long>(content.size()), target.host);
    }
    // Up to here the target still has its old content; on failure only the temporary file is
    // removed.
    if (!ok || rename(temp.c_str(), target.host.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    // Reached only once the rename has succeeded, so a failed write charges nothing.
    host::ChargeSpace(target.drive, growth);
    host::NoteCreated(target.host, false);
    return true;
}

// A key that reads as no key at all: empty, or a section header or comment once its line is
// read back.
bool ReadsAsNoKey(const std::string& key) {
    // Expects a trimmed key: a blank in front would hide the '[' or ';' from this test.
    return key.empty() || key[0] == '[' || key[0] == ';';
}

// Null passes, since a null key or value is a request to delete and not a text to check.
bool Unsafe(const char* text, const char* forbidden) {
    return text != nullptr && std::strpbrk(text, forbidden) != nullptr;
}

// The result leaves out the final zero. "ab" and "c" in a buffer of 10 give a, b, 0, c, 0, 0 and
// the result 5; in a buffer of 4 they give a, b, 0, 0 and the result 2.
int CopyList(const std::vector<std::string>& names, char* buffer, int size) {
    // Each name zero-terminated, the list ended by a second zero; cut to fit.
    if (size < 2) {
        if (size == 1) {
            buffer[0] = '\0';
        }
        return 0;
    }
    int used = 0;
    for (const std::string& name : names) {
        for (char c : name) {
            // The last two bytes are held back for the closing zeros.
            if (used >= size - 2) {
                break;
            }
            buffer[used++] = c;
        }
        if (used >= size - 2) {
            buffer[used] = '\0';
            buffer[used + 1] = '\0';
            return size - 2;
        }
        buffer[used++] = '\0';
    }
    buffer[used] = '\0';
    return used;
}

}  // namespace

int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* buffer, int size, const char* file) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    std::string content;
    // A null name, a path that does not resolve and an unreadable file all leave the content
    // empty, so the caller gets the default value or an empty list.
    if (file != nullptr) {
        if (auto resolved = host::Resolve(ProfilePath(file))) {
            content = ReadHostFile(resolved->host).value_or(std::string());
        }
    }
    const std::vector<Line> lines = SplitLines(content);
    // A null section lists the section names and ignores the key; a name that occurs twice is
    // listed twice.
    if (section == nullptr) {
        std::vector<std::string> names;
        for (const Line& line : lines) {
            if (line.header) {
                names.push_back(line.name);
            }
        }
        return CopyList(names, buffer, size);
    }
    // Names are compared as the file's are, without blanks at either end.
    const auto range = FindSection(lines, host::TrimBlanks(section));
    if (key == nullptr) {
        std::vector<std::string> names;
        if (range) {
            for (std::size_t i = range->first; i < range->last; ++i) {
                if (lines[i].keyLine) {
                    names.push_back(lines[i].name);
                }
            }
        }
        return CopyList(names, buffer, size);
    }
    // The default is used as given, blanks included. A key that is present with nothing after its
    // '=' gives an empty string, not the default.
    std::string value = defaultValue == nullptr ? std::string() : std::string(defaultValue);
    if (range) {
        if (auto at = FindKey(lines, *range, host::TrimBlanks(key))) {
            value = lines[*at].value;
        }
    }
    // The size check at the top keeps size - 1 from going below zero. "hello" in a buffer of 4
    // becomes "hel" and returns 3.
    const std::size_t copied =
        std::min<std::size_t>(value.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, value.data(), copied);
    buffer[copied] = '\0';
    return static_cast<int>(copied);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
    if (section == nullptr && key == nullptr && value == nullptr) {
        return TRUE;  // flushes the cache, which this layer does not keep
    }
    if (section == nullptr || file == nullptr) {
        return FALSE;
    }
    // Line breaks and markers in a name or value would make lines the caller never wrote.
    if (Unsafe(section, "\r\n]") || Unsafe(key, "\r\n=") || Unsafe(value, "\r\n") ||
        (key != nullptr && ReadsAsNoKey(host::TrimBlanks(key)))) {
        return FALSE;
    }
    auto target = host::Resolve(ProfilePath(file));
    if (!target) {
        return FALSE;
    }
    struct stat before {};
    const bool existed = stat(target->host.c_str(), &before) == 0;
    if (existed ? S_ISDIR(before.st_mode) || host::ModeReadOnly(before.st_mode)
                : !host::FolderWritable(target->host)) {
        return FALSE;
    }
    std::string content;
    if (existed) {
        auto read = ReadHostFile(target->host);
        if (!read) {
            return FALSE;
        }
        content = std::move(*read);
    }
    const std::vector<Line> lines = SplitLines(content);
    const std::string sectionName = host::TrimBlanks(section);
    const auto range = FindSection(lines, sectionName);

    if (key == nullptr) {
        if (!range) {
            return TRUE;
        }
        const std::size_t from = lines[range->header].begin;
        const std::size_t to =
            range->last < lines.size() ? lines[range->last].begin : content.size();
        content.erase(from, to - from);
        return WriteHostFile(*target, content, existed, before) ? TRUE : FALSE;
    }
    const std::string keyName = host::TrimBlanks(key);
    const std::string entry = keyName + "=" + (value == nullptr ? "" : value);
    if (range) {
        if (auto at = FindKey(lines, *range, keyName)) {
            const Line& line = lines[*at];
            if (value == nullptr) {
                content.erase(line.begin, line.nextLine - line.begin);
            } else {
                // The key keeps the spelling the file gave it.
                std::string changed = line.name;
                changed += '=';
                changed += value;
                // A key that already reads so leaves the file as it is: its bytes would not
                // change, and rewriting it costs a copy and a rename.
                if (content.compare(line.begin, line.end - line.begin, changed) == 0) {
                    return TRUE;
                }
                content.replace(line.begin, line.end - line.begin, changed);
            }
            return WriteHostFile(*target, content, existed, before) ? TRUE : FALSE;
        }
        if (value == nullptr) {
            return TRUE;
        }
        // After the section's last line that holds anything; blank lines stay below it.
        std::size_t after = range->header;
        for (std::size_t i = range->first; i < range->last; ++i) {
            if (!lines[i].blank) {
                after = i;
            }
        }
        const Line& line = lines[after];
        std::string insert;
        std::size_t position = line.nextLine;
        if (content[line.nextLine - 1] != '\n') {
            // The file ended without a line end, or with a carriage return alone: the new line
            // must not become a part of that one.
            insert = content[line.nextLine - 1] == '\r' ? "\n" : "\r\n";
        }
        insert += entry + "\r\n";
        content.insert(position, insert);
        return WriteHostFile(*target, content, existed, before) ? TRUE : FALSE;
    }
    if (value == nullptr) {
        return TRUE;
    }
    std::string append;
    if (!content.empty()) {
        if (content.back() == '\r') {
            append = "\n";
        } else if (content.back() != '\n') {
            append = "\r\n";
        }
        append += "\r\n";
    }
    append += '[';
    append += sectionName;
    append += "]\r\n";
    append += entry;
    append += "\r\n";
    content += append;
    return WriteHostFile(*target, content, existed, before) ? TRUE : FALSE;
}

int GetProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                     int size) {
    // The bare name makes ProfilePath choose the Windows folder.
    return GetPrivateProfileString(section, key, defaultValue, buffer, size, "WIN.INI");
}

BOOL WriteProfileString(const char* section, const char* key, const char* value) {
    return WritePrivateProfileString(section, key, value, "WIN.INI");
}

}  // namespace win
