/*
 * Turns a transcript, one flat JSON object per line, into events with string fields.
 * ParseTranscript gives each line that is not blank to a fresh LineParser, which moves a single
 * index forward through the text and throws when an expected character or value is absent. Values
 * stay text, quoted or bare, until Number converts them, and EventsOf picks out events by kind and
 * id.
 */
#include "support/transcript.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace support {

namespace {

void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

class LineParser {
  public:
    explicit LineParser(const std::string& line) : s_(line) {}

    Event Parse() {
        Event e;
        Skip();
        Expect('{');
        Skip();
        // An empty object gives an event without fields; past this point a key must follow, also
        // after each comma.
        if (Peek() == '}') {
            return e;
        }
        for (;;) {
            Skip();
            std::string key = String();
            Skip();
            Expect(':');
            Skip();
            // A key that appears twice keeps its last value.
            e.fields[key] = Value();
            Skip();
            if (Peek() == ',') {
                ++i_;
                continue;
            }
            Expect('}');
            return e;
        }
    }

  private:
    // Gives a zero character at the end of the line, so Expect throws there instead of reading on.
    char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    void Skip() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) {
            ++i_;
        }
    }
    void Expect(char c) {
        if (Peek() != c) {
            throw std::runtime_error("transcript: expected '" + std::string(1, c) + "' in: " + s_);
        }
        ++i_;
    }
    std::string String() {
        Expect('"');
        std::string out;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            char esc = s_[i_++];
            switch (esc) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    unsigned code =
                        static_cast<unsigned>(std::strtoul(s_.substr(i_, 4).c_str(), nullptr, 16));
                    i_ += 4;
                    AppendUtf8(out, code);
                    break;
                }
                // Covers the quote, the backslash and the slash, which stand for themselves.
                default:
                    out += esc;
                    break;
            }
        }
        Expect('"');
        return out;
    }
    std::string Value() {
        if (Peek() == '"') {
            return String();
        }
        std::string out;
        // A bare number or word runs to a comma, closing brace or space and keeps its spelling, so
        // 12 is stored as "12". Nested objects and arrays are not understood.
        while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ' ') {
            out += s_[i_++];
        }
        if (out.empty()) {
            throw std::runtime_error("transcript: missing value in: " + s_);
        }
        return out;
    }

    // Held by reference, so the line must outlive the parser, as it does in ParseTranscript.
    const std::string& s_;
    std::size_t i_ = 0;
};

}  // namespace

const std::string& Event::operator[](const std::string& key) const {
    // Static, so that the reference returned for an absent key stays valid after the call.
    static const std::string none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
}

long Event::Number(const std::string& key) const {
    // An absent field reads as empty text and so gives 0, as does text that does not start with a
    // number.
    return std::strtol((*this)[key].c_str(), nullptr, 10);
}

std::vector<Event> ParseTranscript(const std::string& text) {
    std::vector<Event> events;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        events.push_back(LineParser(line).Parse());
    }
    return events;
}

std::vector<Event> EventsOf(const std::vector<Event>& events, const std::string& kind,
                            std::optional<long> id) {
    std::vector<Event> out;
    for (const auto& e : events) {
        // Without an id the kind alone decides. An event with no id field counts as id 0.
        if (e.Kind() == kind && (!id || e.Number("id") == *id)) {
            out.push_back(e);
        }
    }
    return out;
}

}  // namespace support
