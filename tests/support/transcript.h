// Reading the transcript back: one flat JSON object a line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct Event {
    std::map<std::string, std::string> fields;  // values: strings unescaped, numbers/bools as text

    const std::string& operator[](const std::string& key) const;
    bool Has(const std::string& key) const { return fields.count(key) != 0; }
    std::string Kind() const { return (*this)["event"]; }
    long Number(const std::string& key) const;
};

// Parses JSON Lines of flat objects; throws std::runtime_error on a malformed line.
std::vector<Event> ParseTranscript(const std::string& text);

// The events of one kind, in order (e.g. "dialog"), optionally of one dialog id.
std::vector<Event> EventsOf(const std::vector<Event>& events, const std::string& kind,
                            std::optional<long> id = std::nullopt);

}  // namespace support
