/*
 * Serializes a setup package into a byte vector, wraps single files in ZIP archives in memory, and
 * joins a package to a setup program. Small append helpers write little-endian numbers and counted
 * lists; WriteHeader calls them in the fixed field order and WritePackage adds the member data.
 * AttachToProgram locates the marker block, stores the package's offset and a text in it, and
 * appends the package. Failures are thrown as exceptions, and the inputs are never modified.
 */
#include "tools/packaging/package_layout.h"

#include <zip.h>

#include <algorithm>
#include <stdexcept>

namespace packaging {

namespace {

// Low byte first on any host: 0x1234 becomes 34 12.
void PutWord(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void PutDword(Bytes& out, std::uint32_t v) {
    PutWord(out, static_cast<std::uint16_t>(v & 0xFFFF));
    PutWord(out, static_cast<std::uint16_t>(v >> 16));
}

// A 16-bit count or length; one that does not fit would make the rest unreadable.
void PutCount(Bytes& out, std::size_t n, const char* what) {
    if (n > 0xFFFF) {
        throw std::length_error(std::string(what) + ": " + std::to_string(n) +
                                " over the 65,535 that the package layout can hold");
    }
    PutWord(out, static_cast<std::uint16_t>(n));
}

// Stores a byte count and the bytes, without a terminator. Only the 16-bit range is checked here;
// ReadPackage's tighter limits for single fields are not, so a GroupName of 100 bytes is written
// but refused on reading.
void PutString(Bytes& out, const std::string& s, const char* what) {
    PutCount(out, s.size(), what);
    out.insert(out.end(), s.begin(), s.end());
}

void PutList(Bytes& out, const std::vector<std::string>& list, const char* what) {
    PutCount(out, list.size(), what);
    for (const auto& s : list) {
        PutString(out, s, what);
    }
}

// The count is of pairs, not strings: two pairs give a count of 2 followed by four strings.
void PutPairs(Bytes& out, const PairList& pairs, const char* what) {
    PutCount(out, pairs.size(), what);
    for (const auto& [first, partner] : pairs) {
        PutString(out, first, what);
        PutString(out, partner, what);
    }
}

void PutWords(Bytes& out, const std::vector<std::uint16_t>& words, const char* what) {
    PutCount(out, words.size(), what);
    for (auto w : words) {
        PutWord(out, w);
    }
}

}  // namespace

// The order of the calls is the format: fields carry no tags, so a reader must follow the same
// sequence.
Bytes WriteHeader(const SetupInfo& m, const std::vector<StoredMember>& members) {
    Bytes out{'R', 'S'};
    const std::pair<const std::string*, const char*> strings[] = {
        {&m.SpareText, "SpareText"},         {&m.GroupName, "GroupName"},
        {&m.ItemTitle, "ItemTitle"},         {&m.ItemFile, "ItemFile"},
        {&m.FrameTitle, "FrameTitle"},       {&m.VersionString, "VersionString"},
        {&m.WelcomeText, "WelcomeText"},     {&m.NotFoundText, "NotFoundText"},
        {&m.LaunchProgram, "LaunchProgram"}, {&m.NotFirstDisk, "NotFirstDisk"}};
    for (const auto& [text, what] : strings) {
        PutString(out, *text, what);
    }
    // These four words are always present and have no count in front.
    for (auto w : {m.SkipModem, m.QuietFinish, m.WriteVersionInf, m.DbVersion}) {
        PutWord(out, w);
    }
    PutCount(out, m.SpareDwords.size(), "SpareDwords");
    for (auto d : m.SpareDwords) {
        PutDword(out, d);
    }
    PutPairs(out, m.SparePairs, "SparePairs");
    PutPairs(out, m.RenameRules, "RenameRules");
    PutList(out, m.DestSubdirs, "DestSubdirs");
    PutList(out, m.WinDirDeletes, "WinDirDeletes");
    PutList(out, m.DestDeletes, "DestDeletes");
    PutList(out, m.MergeMembersA, "MergeMembersA");
    PutList(out, m.MergeMembersB, "MergeMembersB");
    PutWords(out, m.AcceptedDbVersions, "AcceptedDbVersions");
    PutWords(out, m.SpareWords, "SpareWords");
    PutCount(out, members.size(), "file table");
    for (const auto& member : members) {
        // The stored size goes into 32 bits, and the cast below would silently drop the higher
        // ones.
        if (member.stored.size() > 0xFFFFFFFFu) {
            throw std::length_error(member.name + ": over 4 GB stored");
        }
        PutString(out, member.name, "file-table name");
        // The installed size is written as given, without comparing it with the stored bytes.
        PutDword(out, member.installedSize);
        PutDword(out, static_cast<std::uint32_t>(member.stored.size()));
    }
    return out;
}

// No member offset is stored anywhere, so the data must follow in table order without gaps; a
// reader finds each member by adding up the stored sizes before it.
Bytes WritePackage(const SetupInfo& info, const std::vector<StoredMember>& members) {
    Bytes out = WriteHeader(info, members);
    for (const auto& member : members) {
        out.insert(out.end(), member.stored.begin(), member.stored.end());
    }
    return out;
}

// Builds the archive in a libzip memory buffer and copies it out once it is closed. Each failure
// path releases what is still owned at that point before it throws.
Bytes ZipOneFile(const std::string& storedName, const Bytes& content, std::uint16_t dosDate,
                 std::uint16_t dosTime, bool store) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (target == nullptr) {
        throw std::runtime_error("zip: cannot make a buffer");
    }
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        zip_source_free(target);
        throw std::runtime_error("zip: cannot open the buffer");
    }
    // Takes a second reference, because closing or discarding the archive drops one and the
    // finished bytes are read from target afterwards.
    zip_source_keep(target);
    // libzip only points at content here and reads it during zip_close, so content must stay alive
    // and unchanged until then.
    zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_int64_t index =
        data != nullptr ? zip_file_add(archive, storedName.c_str(), data, ZIP_FL_ENC_CP437) : -1;
    // A successful zip_file_add hands data over to the archive; after a failure it must be freed
    // here.
    if (index < 0) {
        if (data != nullptr) {
            zip_source_free(data);
        }
        zip_discard(archive);
        zip_source_free(target);
        throw std::runtime_error("zip: cannot add " + storedName);
    }
    auto i = static_cast<zip_uint64_t>(index);
    // The method and the stamp must be set before zip_close, which does the compressing and
    // writing. libzip takes the time before the date, the reverse of this function's parameters.
    // If any of the three calls fails, the archive is still open and has to be discarded.
    if (zip_set_file_compression(archive, i, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9) != 0 ||
        zip_file_set_dostime(archive, i, dosTime, dosDate, 0) != 0 || zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(target);
        throw std::runtime_error("zip: cannot write the archive of " + storedName);
    }
    Bytes out;
    if (zip_source_open(target) == 0) {
        // Seeking to the end gives the archive's size, and the second seek goes back to read it
        // from the start. A failed tell returns -1, which is clamped to 0 below.
        zip_source_seek(target, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(target);
        zip_source_seek(target, 0, SEEK_SET);
        out.resize(static_cast<std::size_t>(std::max<zip_int64_t>(size, 0)));
        if (zip_source_read(target, out.data(), out.size()) !=
            static_cast<zip_int64_t>(out.size())) {
            out.clear();
        }
        zip_source_close(target);
    }
    zip_source_free(target);
    // Even the smallest archive has an end record, so empty output can only mean that opening,
    // measuring or reading the buffer failed.
    if (out.empty()) {
        throw std::runtime_error("zip: cannot read the archive of " + storedName);
    }
    return out;
}

Bytes LocatorMarker() {
    std::string marker = "_Zo";
    marker += "ffZ_";
    Bytes out(marker.begin(), marker.end());
    // The closing zero is the eighth byte and takes part in the search, so the seven characters
    // without it do not match.
    out.push_back(0);
    return out;
}

// Returns the first match, or the program's size if there is none. Callers must look at count
// before using the position.
std::size_t FindLocator(const Bytes& program, std::size_t* count) {
    const Bytes marker = LocatorMarker();
    std::size_t found = program.size();
    *count = 0;
    auto it = program.begin();
    while ((it = std::search(it, program.end(), marker.begin(), marker.end())) != program.end()) {
        if (*count == 0) {
            found = static_cast<std::size_t>(it - program.begin());
        }
        ++*count;
        // Moves on by one byte, not by the marker's length, so that every possible start is tried.
        ++it;
    }
    return found;
}

// All checks come before the copy is made and patched.
Bytes AttachToProgram(const Bytes& program, const Bytes& package, const std::string& locatorText) {
    std::size_t count = 0;
    const std::size_t at = FindLocator(program, &count);
    if (count == 0) {
        throw std::runtime_error("the program holds no locator block");
    }
    if (count > 1) {
        throw std::runtime_error("the program holds the locator marker more than once");
    }
    if (at + 32 > program.size()) {
        throw std::runtime_error("the locator block is cut short");
    }
    // A nonzero offset field means a package is already attached.
    if ((program[at + 8] | program[at + 9] | program[at + 10] | program[at + 11]) != 0) {
        throw std::runtime_error(
            "the program already carries a package; attach to the setup program as built");
    }
    if (program.size() > 0xFFFFFFFFu) {
        throw std::runtime_error("the program is too large");
    }
    // The text field has 20 bytes, and the last one stays zero as the terminator.
    if (locatorText.size() > 19) {
        throw std::runtime_error("LocatorText holds at most 19 characters");
    }
    Bytes out = program;
    // The package will start where the program now ends. A program of 73728 bytes (0x12000) gets
    // 00 20 01 00 at bytes 8 to 11 of the block.
    const auto offset = static_cast<std::uint32_t>(program.size());
    for (std::size_t i = 0; i < 4; ++i) {
        out[at + 8 + i] = static_cast<unsigned char>(offset >> (8 * i));
    }
    // Writes all 20 bytes, so a shorter text leaves nothing of the earlier one behind.
    for (std::size_t i = 0; i < 20; ++i) {
        out[at + 12 + i] = i < locatorText.size() ? static_cast<unsigned char>(locatorText[i]) : 0;
    }
    out.insert(out.end(), package.begin(), package.end());
    return out;
}

}  // namespace packaging
