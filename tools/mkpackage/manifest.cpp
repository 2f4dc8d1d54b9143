#include "manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace mkpackage {

namespace {

// Windows-1252 characters 0x80..0x9F (0 where the code page has none).
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted text starting at text[pos] == '"'; pos ends behind the closing quote. The
// result is still UTF-8, except that each \xHH byte is kept behind a 0x01 mark so that the
// conversion to Windows-1252 passes it through unchanged.
std::string Unquote(const std::string& text, std::size_t& pos) {
    std::string out;
    ++pos;
    while (pos < text.size() && text[pos] != '"') {
        char c = text[pos++];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= text.size())
            throw Fault("a backslash ends the quoted text");
        char e = text[pos++];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'x': {
                int hi = pos < text.size() ? HexDigit(text[pos]) : -1;
                int lo = pos + 1 < text.size() ? HexDigit(text[pos + 1]) : -1;
                if (hi < 0 || lo < 0)
                    throw Fault("\\x needs two hex digits");
                pos += 2;
                // A private mark keeps raw bytes apart from UTF-8 until the conversion.
                out += '\x01';
                out += static_cast<char>(hi * 16 + lo);
                break;
            }
            default:
                throw Fault(std::string("unknown escape \\") + e);
        }
    }
    if (pos >= text.size())
        throw Fault("the quoted text has no closing quote");
    ++pos;
    return out;
}

// A value: literal when unquoted (backslashes are path separators), escapes when quoted.
std::string Value(const std::string& raw) {
    std::string text = Trim(raw);
    if (text.empty() || text[0] != '"')
        return text;
    std::size_t pos = 0;
    std::string out = Unquote(text, pos);
    if (!Trim(text.substr(pos)).empty())
        throw Fault("text after the closing quote");
    return out;
}

std::string Ansi(const std::string& marked) {
    std::string out;
    std::string run;
    for (std::size_t i = 0; i < marked.size(); ++i) {
        if (marked[i] == '\x01' && i + 1 < marked.size()) {
            out += AnsiFromUtf8(run);
            run.clear();
            out += marked[++i];
        } else {
            run += marked[i];
        }
    }
    return out + AnsiFromUtf8(run);
}

std::uint32_t Number(const std::string& text, std::uint32_t max, const char* what) {
    std::string t = Trim(text);
    if (t.empty())
        throw Fault(std::string(what) + ": a number is missing");
    int base = 10;
    std::size_t start = 0;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        start = 2;
    }
    unsigned long long v = 0;
    for (std::size_t i = start; i < t.size(); ++i) {
        int d = base == 16 ? HexDigit(t[i])
                           : (std::isdigit(static_cast<unsigned char>(t[i])) ? t[i] - '0' : -1);
        if (d < 0)
            throw Fault(std::string(what) + ": \"" + t + "\" is not a number");
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (v > max)
            throw Fault(std::string(what) + ": " + t + " is over " + std::to_string(max));
    }
    return static_cast<std::uint32_t>(v);
}

template <typename T>
std::vector<T> Numbers(const std::string& text, std::uint32_t max, const char* what) {
    std::vector<T> out;
    if (Trim(text).empty()) {
        return out;
    }
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        out.push_back(static_cast<T>(Number(item, max, what)));
    }
    return out;
}

std::pair<std::uint16_t, std::uint16_t> DosStamp(const std::tm& t) {
    int year = t.tm_year + 1900;
    if (year < 1980)
        return {static_cast<std::uint16_t>((0 << 9) | (1 << 5) | 1), 0};
    if (year > 2107)
        year = 2107;
    auto date =
        static_cast<std::uint16_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    auto time = static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    return {date, time};
}

std::pair<std::uint16_t, std::uint16_t> ParseStamp(const std::string& text) {
    std::tm t{};
    char dash1 = 0, dash2 = 0, colon1 = 0, colon2 = 0;
    std::istringstream in(Trim(text));
    in >> t.tm_year >> dash1 >> t.tm_mon >> dash2 >> t.tm_mday >> t.tm_hour >> colon1 >> t.tm_min >>
        colon2 >> t.tm_sec;
    if (!in || dash1 != '-' || dash2 != '-' || colon1 != ':' || colon2 != ':' || t.tm_year < 1980 ||
        t.tm_year > 2107 || t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 ||
        t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 59) {
        throw Fault("time: \"" + Trim(text) + "\" is not YYYY-MM-DD HH:MM:SS from 1980 on");
    }
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return DosStamp(t);
}

bool SameName(const std::string& a, const std::string& b) {
    return Lower(a) == Lower(b);
}

struct StringField {
    std::string Manifest::*field;
    std::size_t limit;
};

const std::map<std::string, StringField>& StringFields() {
    static const std::map<std::string, StringField> fields = {
        {"sparetext", {&Manifest::SpareText, 257}},
        {"groupname", {&Manifest::GroupName, 64}},
        {"itemtitle", {&Manifest::ItemTitle, 128}},
        {"itemfile", {&Manifest::ItemFile, 64}},
        {"frametitle", {&Manifest::FrameTitle, 64}},
        {"versionstring", {&Manifest::VersionString, 32}},
        {"welcometext", {&Manifest::WelcomeText, 512}},
        {"notfoundtext", {&Manifest::NotFoundText, 256}},
        {"launchprogram", {&Manifest::LaunchProgram, 32}},
        {"notfirstdisk", {&Manifest::NotFirstDisk, 32}},
        {"locatortext", {&Manifest::LocatorText, 20}},
    };
    return fields;
}

std::vector<std::string>* ListOf(Manifest& m, const std::string& section) {
    if (section == "destsubdirs")
        return &m.DestSubdirs;
    if (section == "windirdeletes")
        return &m.WinDirDeletes;
    if (section == "destdeletes")
        return &m.DestDeletes;
    if (section == "mergemembersa")
        return &m.MergeMembersA;
    if (section == "mergemembersb")
        return &m.MergeMembersB;
    return nullptr;
}

PairList* PairsOf(Manifest& m, const std::string& section) {
    if (section == "sparepairs")
        return &m.SparePairs;
    if (section == "renamerules")
        return &m.RenameRules;
    return nullptr;
}

void CheckListText(const std::string& text) {
    if (text.size() > 127) {
        throw Fault("list text of " + std::to_string(text.size()) + " characters is over 127");
    }
}

void SetSetupKey(Manifest& m, const std::string& key, const std::string& raw) {
    auto f = StringFields().find(key);
    if (f != StringFields().end()) {
        std::string text = Ansi(Value(raw));
        if (text.size() > f->second.limit - 1) {
            throw Fault(key + ": " + std::to_string(text.size()) + " characters, at most " +
                        std::to_string(f->second.limit - 1));
        }
        m.*(f->second.field) = text;
        return;
    }
    if (key == "skipmodem")
        m.SkipModem = static_cast<std::uint16_t>(Number(raw, 0xFFFF, "SkipModem"));
    else if (key == "quietfinish")
        m.QuietFinish = static_cast<std::uint16_t>(Number(raw, 0xFFFF, "QuietFinish"));
    else if (key == "writeversioninf")
        m.WriteVersionInf = static_cast<std::uint16_t>(Number(raw, 0xFFFF, "WriteVersionInf"));
    else if (key == "dbversion")
        m.DbVersion = static_cast<std::uint16_t>(Number(raw, 0xFFFF, "DbVersion"));
    else if (key == "sparedwords")
        m.SpareDwords = Numbers<std::uint32_t>(raw, 0xFFFFFFFFu, "SpareDwords");
    else if (key == "accepteddbversions")
        m.AcceptedDbVersions = Numbers<std::uint16_t>(raw, 0xFFFF, "AcceptedDbVersions");
    else if (key == "sparewords")
        m.SpareWords = Numbers<std::uint16_t>(raw, 0xFFFF, "SpareWords");
    else
        throw Fault("unknown key \"" + key + "\" in [setup]");
}

void SetMemberKey(MemberSpec& member, const std::filesystem::path& base, const std::string& key,
                  const std::string& raw) {
    if (key == "name") {
        member.name = Ansi(Value(raw));
    } else if (key == "source") {
        std::filesystem::path p = Value(raw);
        member.source = p.is_absolute() ? p : base / p;
    } else if (key == "stored-name") {
        member.storedName = Ansi(Value(raw));
    } else if (key == "storage") {
        std::string s = Lower(Value(raw));
        if (s == "zip")
            member.storage = Storage::Zip;
        else if (s == "raw")
            member.storage = Storage::Raw;
        else
            throw Fault("storage must be zip or raw");
    } else if (key == "installed-size") {
        member.installedSize = Number(raw, 0xFFFFFFFFu, "installed-size");
    } else if (key == "time") {
        member.dosStamp = ParseStamp(Value(raw));
    } else {
        throw Fault("unknown key \"" + key + "\" in [member]");
    }
}

void CheckMember(MemberSpec& member, std::size_t index, const Manifest& m, bool storageGiven) {
    if (member.name.empty())
        throw Fault("the member has no name");
    if (member.name.size() > 256)
        throw Fault("member name over 256 characters");
    if (member.source.empty())
        throw Fault("member " + member.name + " has no source");
    if (member.storedName.empty()) {
        std::size_t slash = member.name.find_last_of('\\');
        member.storedName =
            slash == std::string::npos ? member.name : member.name.substr(slash + 1);
    }
    if (member.storedName.find_first_of("\\/") != std::string::npos) {
        throw Fault("stored-name must be a bare file name");
    }
    if (!storageGiven) {
        bool merge = false;
        for (const auto& n : m.MergeMembersA)
            merge = merge || SameName(n, member.name);
        for (const auto& n : m.MergeMembersB)
            merge = merge || SameName(n, member.name);
        bool library = index == 0 && SameName(member.name, "dunzip.dll");
        member.storage = merge || library ? Storage::Raw : Storage::Zip;
    }
    if (!member.dosStamp) {
        struct stat st {};
        if (::stat(member.source.c_str(), &st) != 0) {
            throw Fault("cannot read " + member.source.string());
        }
        std::tm local{};
        time_t mtime = st.st_mtime;
        localtime_r(&mtime, &local);
        member.dosStamp = DosStamp(local);
    }
}

}  // namespace

std::string AnsiFromUtf8(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else
            throw std::runtime_error("the text is not UTF-8");
        if (i + n > utf8.size())
            throw std::runtime_error("the text is not UTF-8");
        for (std::size_t k = 1; k < n; ++k) {
            auto cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80)
                throw std::runtime_error("the text is not UTF-8");
            cp = (cp << 6) | (cc & 0x3F);
        }
        i += n;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        auto* at = std::find(std::begin(kCp1252High), std::end(kCp1252High), cp);
        if (cp == 0 || at == std::end(kCp1252High)) {
            throw std::runtime_error("character U+" + std::to_string(static_cast<unsigned>(cp)) +
                                     " has no Windows-1252 form (write it as \\xHH)");
        }
        out += static_cast<char>(0x80 + (at - std::begin(kCp1252High)));
    }
    return out;
}

Manifest ReadManifest(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error(file.string() + ": cannot be read");
    std::filesystem::path base = file.parent_path();
    Manifest m;
    std::string section;
    std::map<std::string, int> seenSetup;
    std::vector<bool> storageGiven;
    std::vector<std::map<std::string, int>> seenMember;
    std::string line;
    int number = 0;
    try {
        while (std::getline(in, line)) {
            ++number;
            if (line.find('\x01') != std::string::npos)
                throw Fault("a control character");
            std::string text = Trim(line);
            if (text.empty() || text[0] == '#' || text[0] == ';')
                continue;
            if (text.front() == '[') {
                if (text.back() != ']')
                    throw Fault("a section name needs its closing ]");
                section = Lower(Trim(text.substr(1, text.size() - 2)));
                if (section == "member") {
                    m.members.emplace_back();
                    m.members.back().line = number;
                    storageGiven.push_back(false);
                    seenMember.emplace_back();
                } else if (section != "setup" && !ListOf(m, section) && !PairsOf(m, section)) {
                    throw Fault("unknown section [" + section + "]");
                }
                continue;
            }
            if (section.empty())
                throw Fault("a line before the first section");
            if (auto* list = ListOf(m, section)) {
                std::string item = Ansi(Value(text));
                CheckListText(item);
                list->push_back(item);
                continue;
            }
            if (auto* pairs = PairsOf(m, section)) {
                std::string first;
                std::size_t pos = 0;
                if (text[0] == '"') {
                    first = Unquote(text, pos);
                    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
                        ++pos;
                } else {
                    pos = text.find('=');
                    if (pos == std::string::npos)
                        throw Fault("a pair needs \"first = partner\"");
                    first = Trim(text.substr(0, pos));
                }
                if (pos >= text.size() || text[pos] != '=') {
                    throw Fault("a pair needs \"first = partner\"");
                }
                std::string a = Ansi(first);
                std::string b = Ansi(Value(text.substr(pos + 1)));
                CheckListText(a);
                CheckListText(b);
                pairs->emplace_back(a, b);
                continue;
            }
            std::size_t eq = text.find('=');
            if (eq == std::string::npos)
                throw Fault("expected \"key = value\"");
            std::string key = Lower(Trim(text.substr(0, eq)));
            std::string raw = text.substr(eq + 1);
            if (section == "setup") {
                if (seenSetup[key]++)
                    throw Fault("\"" + key + "\" is given twice");
                SetSetupKey(m, key, raw);
            } else {
                if (seenMember.back()[key]++)
                    throw Fault("\"" + key + "\" is given twice");
                SetMemberKey(m.members.back(), base, key, raw);
                if (key == "storage")
                    storageGiven.back() = true;
            }
        }
        for (auto* words : {&m.AcceptedDbVersions, &m.SpareWords}) {
            if (words->size() > 64)
                throw Fault("a word array holds at most 64 words");
        }
        if (m.SpareDwords.size() > 0xFFFF)
            throw Fault("too many SpareDwords");
        if (m.members.size() > 0xFFFF)
            throw Fault("too many members");
    } catch (const std::exception& e) {
        throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": " + e.what());
    }
    for (std::size_t i = 0; i < m.members.size(); ++i) {
        try {
            CheckMember(m.members[i], i, m, storageGiven[i]);
        } catch (const std::exception& e) {
            throw std::runtime_error(file.string() + ":" + std::to_string(m.members[i].line) +
                                     ": " + e.what());
        }
    }
    return m;
}

}  // namespace mkpackage
