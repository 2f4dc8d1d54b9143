/*
 * Turns a manifest's text into a checked Manifest, in two passes. The first goes line by line: the
 * current section decides whether a line is a list item, a pair or a key with a value, and texts
 * are unquoted, converted from UTF-8 to Windows-1252 and measured against their limits. The second
 * runs once all lines are in, since a merge list may name a member that comes later; it checks
 * names and sources, fills in missing times and marks the members to be stored raw. Faults are
 * thrown without a file name, and ReadManifest adds the file and line before they leave.
 */
#include "manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/ansi.h"
#include "platform/machine.h"
#include "setup/package.h"

namespace mkpackage {

namespace {

// Windows-1252 characters 0x80..0x9F (0 where the code page has none).
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Carries no line number: ReadManifest catches it while it still knows the current line and puts
// file and line in front.
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Carriage returns count as blanks, so manifests with CRLF line ends read the same as those with
// LF. Newlines never get here, as getline removes them.
std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for the negative values that bytes
    // from 0x80 up have where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Returns -1 for a character that is no hex digit; callers test for a negative result, as 0 is a
// valid digit.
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
    // Steps over the opening quote, which the caller has already seen.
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
                // A missing digit at the end of the text counts as a bad one, so neither index
                // runs past the end.
                int hi = pos < text.size() ? HexDigit(text[pos]) : -1;
                int lo = pos + 1 < text.size() ? HexDigit(text[pos + 1]) : -1;
                if (hi < 0 || lo < 0)
                    throw Fault("\\x needs two hex digits");
                pos += 2;
                // A private mark keeps raw bytes apart from UTF-8 until the conversion.
                out += '\x01';
                // For \xE9 the digits are 14 and 9, and 14 * 16 + 9 = 233, so the output gains the
                // two bytes 0x01 0xE9.
                out += static_cast<char>(hi * 16 + lo);
                break;
            }
            default:
                throw Fault(std::string("unknown escape \\") + e);
        }
    }
    // The loop ends at a closing quote or at the end of the text; this tells the two apart.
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
    // Blanks may follow the closing quote, but anything else is a fault, so "a" b is refused
    // instead of losing the b.
    if (!Trim(text.substr(pos)).empty())
        throw Fault("text after the closing quote");
    return out;
}

// Converts the marked text from Unquote. Plain text is gathered in a run and converted in one go,
// because a UTF-8 character may span several bytes. At a mark the run is flushed first, to keep
// the order, and the byte behind the mark is copied as it is. The bytes a, 0x01, 0xE9, b thus
// become a, 0xE9, b.
std::string Ansi(const std::string& marked) {
    std::string out;
    std::string run;
    for (std::size_t i = 0; i < marked.size(); ++i) {
        if (marked[i] == '\x01' && i + 1 < marked.size()) {
            out += AnsiFromUtf8(run);
            run.clear();
            // Advancing past the marked byte here keeps a raw 0x01, written \x01 and stored as
            // 0x01 0x01, from being taken for a second mark.
            out += marked[++i];
        } else {
            run += marked[i];
        }
    }
    return out + AnsiFromUtf8(run);
}

// Reads a decimal number, or a hex one behind 0x. Signs, blanks inside and other characters are
// faults. The word given as what opens each message.
std::uint32_t Number(const std::string& text, std::uint32_t max, const char* what) {
    std::string t = Trim(text);
    if (t.empty())
        throw Fault(std::string(what) + ": a number is missing");
    int base = 10;
    std::size_t start = 0;
    // A bare "0x" is too short for this test, so it is read as decimal and refused at the x.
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
        // Testing after each digit keeps v from overflowing: it is at most 0xFFFFFFFF before a
        // step, and 16 times that plus 15 fits in 64 bits. With a maximum of 65535, 70000 is
        // refused at its last digit.
        if (v > max)
            throw Fault(std::string(what) + ": " + t + " is over " + std::to_string(max));
    }
    return static_cast<std::uint32_t>(v);
}

// Reads numbers separated by commas. T must be wide enough for max, since the cast would otherwise
// cut the value.
template <typename T>
std::vector<T> Numbers(const std::string& text, std::uint32_t max, const char* what) {
    std::vector<T> out;
    // A blank value is an empty list, while a blank item between two commas is a fault raised by
    // Number.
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

// Packs a time into the DOS date and time words: year since 1980, month and day in 7, 4 and 5
// bits, then hours, minutes and half seconds in 5, 6 and 5. 2024-03-05 14:30:45 gives (44 << 9) |
// (3 << 5) | 5 = 22629 and (14 << 11) | (30 << 5) | 22 = 29654, so the odd second is lost.
std::pair<std::uint16_t, std::uint16_t> DosStamp(const std::tm& t) {
    int year = t.tm_year + 1900;
    // Earlier years would make the year field negative, so they become midnight on 1 January 1980.
    if (year < 1980)
        return {static_cast<std::uint16_t>((0 << 9) | (1 << 5) | 1), 0};
    // Seven bits hold 0 to 127, and 1980 + 127 = 2107. A later year is cut to that, with month,
    // day and time kept.
    if (year > 2107)
        year = 2107;
    auto date =
        static_cast<std::uint16_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    auto time = static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    return {date, time};
}

std::pair<std::uint16_t, std::uint16_t> ParseStamp(const std::string& text) {
    // The fields first hold the numbers as written, which is what the range tests compare.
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
    // DosStamp expects the tm conventions, years since 1900 and months from 0, so the written
    // numbers are shifted only after the tests.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return DosStamp(t);
}

// Ties a [setup] key to the Manifest member it fills, so that one piece of code can set all the
// text fields. The limit counts one more than the longest text allowed: 20 for locatortext admits
// 19 characters.
struct StringField {
    std::string Manifest::*field;
    std::size_t limit;
};

const std::map<std::string, StringField>& StringFields() {
    // Keys stand in lower case because ReadManifest lowers a key before the lookup. The table is
    // built on the first call and shared after that.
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

// Returns the list a section fills, or null when it is not a list section, so callers use it both
// as a test and to find where an item goes. The pointer leads into m and is valid as long as m
// lives.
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

// Does for the sections of pairs what ListOf does for plain lists.
PairList* PairsOf(Manifest& m, const std::string& section) {
    if (section == "sparepairs")
        return &m.SparePairs;
    if (section == "renamerules")
        return &m.RenameRules;
    return nullptr;
}

// Counts are stored in 16 bits.
constexpr std::size_t kMostItems = 0xFFFF;

// Called before an item is added, hence the >=: with 65,534 items present one more fits, with
// 65,535 it is refused.
void CheckRoom(std::size_t count, const std::string& what) {
    if (count >= kMostItems) {
        throw Fault(what + " holds at most 65,535 items");
    }
}

void CheckListText(const std::string& text) {
    // The text has been converted by now, so an accented letter that takes two bytes in UTF-8
    // counts as one.
    if (text.size() > 127) {
        throw Fault("list text of " + std::to_string(text.size()) + " characters is over 127");
    }
}

// Tries the table of text fields first, then the numeric keys. A key found in neither is a fault,
// so a misspelt key cannot pass unnoticed.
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
    else if (key == "sparedwords") {
        m.SpareDwords = Numbers<std::uint32_t>(raw, 0xFFFFFFFFu, "SpareDwords");
        // Unlike CheckRoom this looks at a finished list, so exactly 65,535 numbers are still
        // allowed.
        if (m.SpareDwords.size() > kMostItems)
            throw Fault("SpareDwords holds at most 65,535 numbers");
    } else if (key == "accepteddbversions" || key == "sparewords") {
        const char* what = key == "sparewords" ? "SpareWords" : "AcceptedDbVersions";
        auto words = Numbers<std::uint16_t>(raw, 0xFFFF, what);
        if (words.size() > 64)
            throw Fault(std::string(what) + " holds at most 64 words");
        (key == "sparewords" ? m.SpareWords : m.AcceptedDbVersions) = words;
    } else
        throw Fault("unknown key \"" + key + "\" in [setup]");
}

void SetMemberKey(MemberSpec& member, const std::filesystem::path& base, const std::string& key,
                  const std::string& raw, int line) {
    if (key == "name") {
        member.name = Ansi(Value(raw));
        // The lines of name and source are kept because CheckMembers finds their faults after
        // reading has ended, when the current line no longer says where they stand.
        member.nameLine = line;
    } else if (key == "source") {
        std::filesystem::path p = Value(raw);
        // A relative source is taken from the manifest's folder, so a build does not depend on the
        // folder it is started in.
        member.source = p.is_absolute() ? p : base / p;
        member.sourceLine = line;
    } else if (key == "time") {
        // A stamp set here wins over the file's own time, which CheckSource uses when none is
        // given.
        member.dosStamp = ParseStamp(Value(raw));
    } else {
        throw Fault("unknown key \"" + key + "\" in [member]");
    }
}

// A fault of the manifest at one of its lines.
struct LineFault : std::runtime_error {
    // Carries its own line, which may lie far above the last one read.
    LineFault(int at, const std::string& what) : std::runtime_error(what), line(at) {}
    int line;
};

// The name as the setup compares names: ignoring case.
std::string NameKey(const std::string& name) {
    std::string key = name;
    // Names are Windows-1252 bytes here, so accented letters must fold too; Lower would leave them
    // alone in the default C locale.
    for (char& c : key)
        c = win::AnsiUpperChar(c);
    return key;
}

void CheckName(const MemberSpec& member) {
    // A non-null result is the reason for the refusal and goes into the message.
    if (const char* fault = MemberNameFault(member.name.c_str())) {
        throw LineFault(member.nameLine,
                        "name \"" + member.name + "\": the setup refuses it (" + fault + ")");
    }
    // Walks the parts between backslashes, folders as well as the file: DATA\README.TXT is tested
    // as DATA and then README.TXT. The last part has no backslash behind it, which ends the loop.
    std::size_t start = 0;
    for (;;) {
        std::size_t end = member.name.find('\\', start);
        std::string part = member.name.substr(start, end == std::string::npos ? end : end - start);
        if (!win::FitsDosName(part)) {
            throw LineFault(member.nameLine,
                            "name \"" + member.name + "\": \"" + part + "\" is not a DOS 8.3 name");
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

// Tests the source file before the build reads it and, as a side effect, sets the member's time
// stamp if the manifest gave none.
void CheckSource(MemberSpec& member) {
    struct stat st {};
    if (::stat(member.source.c_str(), &st) != 0) {
        throw LineFault(member.sourceLine, "source " + member.source.string() + " cannot be read");
    }
    if (!S_ISREG(st.st_mode)) {
        throw LineFault(member.sourceLine,
                        "source " + member.source.string() +
                            (S_ISDIR(st.st_mode) ? " is a folder" : " is not a file") +
                            ", not a file to install");
    }
    // Sizes up to 0xFFFFFFFF fit in 32 bits; one byte more is refused here.
    if (static_cast<unsigned long long>(st.st_size) > 0xFFFFFFFFull) {
        throw LineFault(member.sourceLine, "source " + member.source.string() +
                                               " is over 4 GB, more than a package holds");
    }
    if (!member.dosStamp) {
        std::tm local{};
        time_t mtime = st.st_mtime;
        // The stamp is local time, so the same file can get a different stamp on a machine set to
        // another time zone.
        localtime_r(&mtime, &local);
        member.dosStamp = DosStamp(local);
    }
}

// Needs the complete manifest. On return each member has a name, a source and a stamp, no two
// names differ in case alone, and each merge-list name leads to a member. The first fault found
// ends the checks.
void CheckMembers(Manifest& m, int lastLine) {
    if (m.members.empty()) {
        throw LineFault(lastLine, "the manifest names no member: a package installs at least one");
    }
    std::map<std::string, int> seen;
    for (MemberSpec& member : m.members) {
        if (member.name.empty())
            throw LineFault(member.line, "the member has no name");
        if (member.source.empty())
            throw LineFault(member.line, "member " + member.name + " has no source");
        CheckName(member);
        // emplace leaves an existing entry alone, so on a duplicate the iterator still points at
        // the first member and the message can give that line.
        auto [at, fresh] = seen.emplace(NameKey(member.name), member.nameLine);
        if (!fresh) {
            throw LineFault(member.nameLine,
                            "name \"" + member.name +
                                "\": a member of that name (ignoring case) is at line " +
                                std::to_string(at->second));
        }
        CheckSource(member);
    }
    // Pairs each merge list with the lines its items came from. ReadManifest appends to both
    // together, so index i means the same item in each.
    const std::pair<const std::vector<std::string>*, const std::vector<int>*> lists[] = {
        {&m.MergeMembersA, &m.MergeLinesA}, {&m.MergeMembersB, &m.MergeLinesB}};
    for (const auto& [names, lines] : lists) {
        for (std::size_t i = 0; i < names->size(); ++i) {
            const std::string& name = (*names)[i];
            // Searches the members through the callback, which hands over the name at each index;
            // a negative result means no match.
            long index = MergeMemberIndex(name.c_str(), m.members.size(),
                                          [&](std::size_t j) { return m.members[j].name.c_str(); });
            if (index < 0) {
                throw LineFault((*lines)[i],
                                "merge-list name \"" + name +
                                    "\" names no member: the setup would refuse the package");
            }
            // The member is found by its merge-list name, so its place in the manifest does not
            // matter, and naming it in both lists has the same effect as in one.
            m.members[static_cast<std::size_t>(index)].storage = Storage::Raw;
        }
    }
    // The setup copies a first member named dunzip.dll as it is.
    if (SameMemberName(m.members[0].name.c_str(), "dunzip.dll"))
        m.members[0].storage = Storage::Raw;
}

}  // namespace

// Decodes one UTF-8 character at a time and writes one Windows-1252 byte for it, or throws. The
// bytes C3 A9 give (3 << 6) | 0x29 = 0xE9, which is written as it is. E2 82 AC gives 0x20AC, the
// first table entry, and becomes 0x80.
std::string AnsiFromUtf8(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        std::size_t n;
        // The lead byte tells the length of the sequence and holds the top bits of the character.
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
        // A sequence cut off by the end of the text must be caught before the loop below reads its
        // bytes.
        if (i + n > utf8.size())
            throw std::runtime_error("the text is not UTF-8");
        for (std::size_t k = 1; k < n; ++k) {
            auto cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80)
                throw std::runtime_error("the text is not UTF-8");
            cp = (cp << 6) | (cc & 0x3F);
        }
        i += n;
        // ASCII and 0xA0 to 0xFF have the same value in both sets. 0x80 to 0x9F do not, so those
        // go through the table.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        auto* at = std::find(std::begin(kCp1252High), std::end(kCp1252High), cp);
        if (cp == 0 || at == std::end(kCp1252High)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
            throw std::runtime_error(std::string("character ") + code +
                                     " has no Windows-1252 form (write it as \\xHH)");
        }
        // The position in the table is the distance from 0x80: 0x2122 stands at index 25 and
        // becomes 0x99.
        out += static_cast<char>(0x80 + (at - std::begin(kCp1252High)));
    }
    return out;
}

Manifest ReadManifest(const std::filesystem::path& file) {
    std::error_code error;
    // A folder can open as a stream on some platforms and then read as empty, so it is refused
    // here. A missing file passes this test and fails at the open below.
    if (std::filesystem::exists(file, error) && !std::filesystem::is_regular_file(file, error))
        throw std::runtime_error(file.string() + ": not a manifest file");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error(file.string() + ": cannot be read");
    std::filesystem::path base = file.parent_path();
    Manifest m;
    std::string section;
    std::string sectionShown;  // as the manifest writes it
    std::map<std::string, int> seenSetup;
    // Holds one map per [member] section, in step with m.members, so each member may use the same
    // keys once.
    std::vector<std::map<std::string, int>> seenMember;
    std::string line;
    int number = 0;
    try {
        while (std::getline(in, line)) {
            ++number;
            // 0x01 is the mark Unquote sets before raw bytes; one in the manifest itself would
            // make Ansi misread the text.
            if (line.find('\x01') != std::string::npos)
                throw Fault("a control character");
            std::string text = Trim(line);
            if (text.empty() || text[0] == '#' || text[0] == ';')
                continue;
            if (text.front() == '[') {
                if (text.back() != ']')
                    throw Fault("a section name needs its closing ]");
                // The text has at least two characters here, since a lone [ fails the test for the
                // closing bracket, so size - 2 cannot wrap.
                sectionShown = Trim(text.substr(1, text.size() - 2));
                section = Lower(sectionShown);
                // Each [member] line starts a new member. The other sections may come again and
                // simply go on filling the same fields.
                if (section == "member") {
                    CheckRoom(m.members.size(), "a package");
                    m.members.emplace_back();
                    m.members.back().line = number;
                    seenMember.emplace_back();
                } else if (section != "setup" && !ListOf(m, section) && !PairsOf(m, section)) {
                    throw Fault("unknown section [" + section + "]");
                }
                continue;
            }
            if (section.empty())
                throw Fault("a line before the first section");
            if (auto* list = ListOf(m, section)) {
                // The whole line is the item, so an equals sign in it has no special meaning.
                std::string item = Ansi(Value(text));
                CheckListText(item);
                CheckRoom(list->size(), "[" + sectionShown + "]");
                list->push_back(item);
                if (list == &m.MergeMembersA)
                    m.MergeLinesA.push_back(number);
                if (list == &m.MergeMembersB)
                    m.MergeLinesB.push_back(number);
                continue;
            }
            if (auto* pairs = PairsOf(m, section)) {
                std::string first;
                std::size_t pos = 0;
                // A quoted first half may contain an equals sign, so it is unquoted before the
                // separator is looked for. An unquoted one ends at the first equals sign.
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
                // Catches a quoted first half with nothing, or something other than an equals
                // sign, behind it.
                if (pos >= text.size() || text[pos] != '=') {
                    throw Fault("a pair needs \"first = partner\"");
                }
                std::string a = Ansi(first);
                std::string b = Ansi(Value(text.substr(pos + 1)));
                CheckListText(a);
                CheckListText(b);
                CheckRoom(pairs->size(), "[" + sectionShown + "]");
                pairs->emplace_back(a, b);
                continue;
            }
            std::size_t eq = text.find('=');
            if (eq == std::string::npos)
                throw Fault("expected \"key = value\"");
            std::string key = Lower(Trim(text.substr(0, eq)));
            std::string raw = text.substr(eq + 1);
            if (section == "setup") {
                // The count lasts for the whole file, so a key repeated in a second [setup]
                // section is refused as well.
                if (seenSetup[key]++)
                    throw Fault("\"" + key + "\" is given twice");
                SetSetupKey(m, key, raw);
            } else {
                if (seenMember.back()[key]++)
                    throw Fault("\"" + key + "\" is given twice");
                SetMemberKey(m.members.back(), base, key, raw, number);
            }
        }
    } catch (const std::exception& e) {
        // Catches std::exception and not just Fault, because AnsiFromUtf8 throws a plain
        // runtime_error that needs the line number too.
        throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": " + e.what());
    }
    try {
        CheckMembers(m, std::max(number, 1));
    } catch (const LineFault& e) {
        throw std::runtime_error(file.string() + ":" + std::to_string(e.line) + ": " + e.what());
    }
    return m;
}

}  // namespace mkpackage
