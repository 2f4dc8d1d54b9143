// The transcript: JSON Lines, written and flushed line by line so that a run that dies keeps
// everything that happened before.
#include "platform/transcript.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace win::transcript {

namespace {

// Null means no transcript is open, and the event functions then do nothing.
std::FILE* g_file = nullptr;

// Windows-1252 0x80..0x9F; the five unassigned bytes keep their C1 code points.
constexpr unsigned kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one to three bytes, which covers code points up to 0xFFFF; the callers here pass at most
// 0x2122. For example, 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void Write(const std::string& line) {
    if (g_file == nullptr) {
        return;
    }
    std::fputs(line.c_str(), g_file);
    std::fputc('\n', g_file);
    std::fflush(g_file);
}

// Leaves the object open: the caller adds its fields and the closing brace. The name is not
// escaped, so it must hold no quote, backslash or control character.
std::string Event(const char* name) {
    return std::string("{\"event\":\"") + name + "\"";
}

}  // namespace

// The earlier transcript is closed first, so a failed open leaves none active. An empty path
// counts as success and simply turns the transcript off.
bool Open(const std::string& hostPath, std::string* errorText) {
    Close();
    if (hostPath.empty()) {
        return true;
    }
    // Binary mode keeps each line ending a single newline on every host, and an existing file is
    // emptied.
    g_file = std::fopen(hostPath.c_str(), "wb");
    if (g_file == nullptr) {
        if (errorText != nullptr) {
            *errorText = std::strerror(errno);
        }
        return false;
    }
    return true;
}

bool IsOpen() {
    return g_file != nullptr;
}

// Clearing the pointer makes a second Close harmless and stops later events from writing to a
// closed file.
void Close() {
    if (g_file != nullptr) {
        std::fclose(g_file);
        g_file = nullptr;
    }
}

// Outside 0x80 to 0x9F a Windows-1252 byte equals its code point, so only that range needs the
// table. Byte 0xE9 becomes C3 A9, while 0x80 goes through the table and becomes E2 82 AC.
std::string Utf8FromAnsi(const std::string& ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char ch : ansi) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 && c <= 0x9F) {
            AppendUtf8(out, kHigh[c - 0x80]);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

// The reverse of Utf8FromAnsi; a character with no place in Windows-1252 becomes a question mark.
std::string AnsiFromUtf8(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        unsigned cp = c;
        std::size_t n = 1;
        // A sequence is decoded only if all its bytes lie within the string; a lead byte cut off
        // at the end falls through to the last branch. C3 A9 gives (3 << 6) | 0x29, which is 0xE9.
        if (c >= 0xC0 && c < 0xE0 && i + 1 < utf8.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            n = 2;
        } else if (c >= 0xE0 && c < 0xF0 && i + 2 < utf8.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            n = 3;
        } else if (c >= 0xF0) {
            // Four-byte sequences encode code points above 0xFFFF, which Windows-1252 lacks, so
            // one question mark replaces the whole sequence. The step of 4 may pass the end of the
            // string, which just ends the loop.
            cp = '?';
            n = 4;
        } else if (c >= 0x80) {
            cp = c;  // not UTF-8: taken as a byte of the ANSI set already
        }
        i += n;
        // These values are the same in both sets. The rest is looked up backwards in the table:
        // 0x201C sits at index 19 and gives byte 0x93.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        for (unsigned k = 0; k < 32; ++k) {
            if (kHigh[k] == cp) {
                mapped = static_cast<char>(0x80 + k);
            }
        }
        out += mapped;
    }
    return out;
}

// Takes ANSI text and returns it with its quotes. Escaping byte by byte after the conversion works
// because every byte of a multi-byte UTF-8 sequence is 0x80 or above and cannot pass for a quote,
// backslash or control character.
std::string JsonString(const std::string& ansi) {
    std::string utf8 = Utf8FromAnsi(ansi);
    std::string out = "\"";
    for (char ch : utf8) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += "\"";
    return out;
}

// Each event returns at once when no transcript is open: its line is not even built.
void Dialog(int id, const std::string& text, const std::optional<std::string>& edit, int result) {
    if (g_file == nullptr) {
        return;
    }
    std::string line =
        Event("dialog") + ",\"id\":" + std::to_string(id) + ",\"text\":" + JsonString(text);
    // The field is left out when there is no edit text, while an empty edit text is still written
    // as "".
    if (edit.has_value()) {
        line += ",\"edit\":" + JsonString(*edit);
    }
    line += ",\"result\":" + std::to_string(result) + "}";
    Write(line);
}

// Records that the dialog with this id opened; it has nothing to do with opening the transcript
// file.
void Opened(int id) {
    if (g_file == nullptr) {
        return;
    }
    Write(Event("open") + ",\"id\":" + std::to_string(id) + "}");
}

void Closed(int id) {
    if (g_file == nullptr) {
        return;
    }
    Write(Event("close") + ",\"id\":" + std::to_string(id) + "}");
}

void Text(int id, int control, const std::string& text) {
    if (g_file == nullptr) {
        return;
    }
    Write(Event("text") + ",\"id\":" + std::to_string(id) +
          ",\"control\":" + std::to_string(control) + ",\"text\":" + JsonString(text) + "}");
}

// The kind becomes the event's own name, "value" when null, and goes in unescaped like any name
// given to Event.
void Value(int id, const char* kind, DWORD value) {
    if (g_file == nullptr) {
        return;
    }
    Write(Event(kind != nullptr ? kind : "value") + ",\"id\":" + std::to_string(id) +
          ",\"value\":" + std::to_string(value) + "}");
}

// Only the text is escaped. Kind and result are inserted as they are and must be plain words; null
// gives an empty string.
void Box(const char* kind, const std::string& text, const char* result) {
    if (g_file == nullptr) {
        return;
    }
    Write(Event("box") + ",\"kind\":\"" + (kind != nullptr ? kind : "") + "\",\"text\":" +
          JsonString(text) + ",\"result\":\"" + (result != nullptr ? result : "") + "\"}");
}

void Exec(const std::string& command, UINT result) {
    if (g_file == nullptr) {
        return;
    }
    Write(Event("exec") + ",\"command\":" + JsonString(command) +
          ",\"result\":" + std::to_string(result) + "}");
}

// The answer is written as a JSON true or false, not as a number.
void Dde(const std::string& command, bool ack) {
    if (g_file == nullptr) {
        return;
    }
    Write(Event("dde") + ",\"command\":" + JsonString(command) +
          ",\"ack\":" + (ack ? "true" : "false") + "}");
}

// Only records the restart; control returns to the caller.
void Restart(UINT code) {
    if (g_file == nullptr) {
        return;
    }
    Write(Event("restart") + ",\"code\":" + std::to_string(code) + "}");
}

void FatalExit(const std::string& text) {
    if (g_file == nullptr) {
        return;
    }
    Write(Event("fatalexit") + ",\"text\":" + JsonString(text) + "}");
}

// Writes the closing event but leaves the file open, so Close is still needed.
void End(int status, unsigned code, const std::string& reason) {
    if (g_file == nullptr) {
        return;
    }
    Write(Event("end") + ",\"status\":" + std::to_string(status) +
          ",\"code\":" + std::to_string(code) + ",\"reason\":" + JsonString(reason) + "}");
}

}  // namespace win::transcript
