/*
 * Turns a manifest into package bytes, reads such bytes back into a PackageView, and prints that
 * view as text. Building loads each member's source, keeps it raw or wraps it in a one-file
 * archive, and leaves the byte layout to the packaging functions. Reading finds the setup-info
 * block, directly or through a locator, then walks the fields with one forward cursor in the order
 * WriteHeader stores them, so a field added or moved there must change here too. Listing needs the
 * view together with the same file bytes it was read from, since the view holds only offsets of
 * member data.
 */
#include "package.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mkpackage {

namespace {

// Reads the package layout back, naming the field where the bytes run out.
class Reader {
  public:
    // Keeps a reference to the bytes, which must outlive the reader. The start may lie past the
    // end; Need copes with that.
    Reader(const Bytes& bytes, std::size_t at) : bytes_(bytes), pos_(at) {}

    std::size_t Position() const { return pos_; }

    // Throws unless n more bytes remain. Clamping pos_ to the size keeps the unsigned subtraction
    // from wrapping when the cursor starts beyond the end. With 10 bytes and the cursor at 8, a
    // need of 2 passes and a need of 3 throws.
    void Need(std::size_t n, const std::string& what) const {
        if (n > bytes_.size() - std::min(pos_, bytes_.size())) {
            throw DamagedPackage("cut short in " + what + " at offset " + std::to_string(pos_));
        }
    }
    // Low byte first: 34 12 reads as 0x1234. The cursor moves only after Need has passed, so an
    // error reports where the value began.
    std::uint16_t Word(const std::string& what) {
        Need(2, what);
        auto v = static_cast<std::uint16_t>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    // The low word comes first. Two separate statements fix the order of the reads; within one
    // expression the compiler could call Word in either order.
    std::uint32_t Dword(const std::string& what) {
        std::uint32_t lo = Word(what);
        std::uint32_t hi = Word(what);
        return lo | hi << 16;
    }
    std::string Text(std::size_t n, const std::string& what) {
        Need(n, what);
        std::string s(bytes_.begin() + static_cast<long>(pos_),
                      bytes_.begin() + static_cast<long>(pos_ + n));
        pos_ += n;
        return s;
    }
    // Reads a 16-bit length and that many bytes. The limit is one above the longest accepted
    // length, so 64 admits 63 characters; 0 means no limit beyond the 16-bit length itself. The
    // message subtracts 2 from the position to point at the length word already consumed.
    std::string String(std::size_t limit, const std::string& what) {
        std::uint16_t n = Word(what);
        if (limit != 0 && n > limit - 1) {
            throw DamagedPackage(what + ": length " + std::to_string(n) + " at offset " +
                                 std::to_string(pos_ - 2) + " over its limit of " +
                                 std::to_string(limit - 1));
        }
        return Text(n, what);
    }

  private:
    const Bytes& bytes_;
    std::size_t pos_;
};

// Quotes text for the listing so that it stays on one line of printable ASCII. Quotes and
// backslashes are escaped, and other bytes outside 32 to 126 become two hex digits: byte 0xE4
// gives \xE4. The loop variable is unsigned so that high bytes index the digit table correctly.
std::string Show(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            default:
                if (c < 32 || c >= 127) {
                    static const char* hex = "0123456789ABCDEF";
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Pads to at least four digits, so 0x30A prints as 0x030A; a larger value prints in full and still
// fits the buffer.
std::string Hex4(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04X", v);
    return buffer;
}

// What the stored bytes of a member are: a ZIP archive's one entry with its time, or raw.
std::string DescribeStored(const Bytes& file, std::size_t offset, std::size_t size) {
    // The size and range tests come first, so the two signature bytes are read only when they
    // exist. A member whose stored bytes run past the end of the file is therefore listed as raw.
    if (size < 4 || offset + size > file.size() || file[offset] != 'P' || file[offset + 1] != 'K') {
        return "raw";
    }
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the memory: it still belongs to file, which must stay
    // unchanged until the archive is discarded.
    zip_source_t* source = zip_source_buffer_create(file.data() + offset, size, 0, &error);
    if (source == nullptr)
        return "raw";
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        // A failed open leaves the source with the caller. After a successful open the archive
        // owns it, and zip_discard below releases both.
        zip_source_free(source);
        zip_error_fini(&error);
        return "raw (not a readable ZIP archive)";
    }
    std::string out;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    zip_stat_t st;
    zip_stat_init(&st);
    if (count >= 1 && zip_stat_index(archive, 0, 0, &st) == 0) {
        char when[32] = "";
        std::tm local{};
        // libzip converts the entry's DOS stamp to time_t as local time, so converting back with
        // localtime_r shows the date and time as stored in the archive.
        time_t mtime = st.mtime;
        localtime_r(&mtime, &local);
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        out = "zip " + Show(st.name ? st.name : "") + " " + when + " size " +
              std::to_string(st.size) +
              (st.comp_method == ZIP_CM_DEFLATE ? " deflate"
               : st.comp_method == ZIP_CM_STORE ? " store"
                                                : " other method");
        if (count != 1)
            out += " (" + std::to_string(count) + " entries)";
    } else {
        out = "zip (empty)";
    }
    zip_discard(archive);
    return out;
}

}  // namespace

// Members keep their manifest order, which becomes the order of both the file table and the data.
// Any source that cannot be read ends the build with an exception, so no partial package is
// returned.
Bytes BuildPackage(const Manifest& m) {
    std::vector<packaging::StoredMember> members;
    for (const MemberSpec& member : m.members) {
        Bytes content = ReadHostFile(member.source);
        if (content.size() > 0xFFFFFFFFu)
            throw std::runtime_error(member.source.string() + ": too large");
        // Taken before content is moved from below. It is the unpacked size, which for a raw
        // member equals the stored size and for a zipped one usually differs.
        const auto installed = static_cast<std::uint32_t>(content.size());
        if (member.storage == Storage::Raw) {
            members.push_back({member.name, installed, std::move(content)});
        } else {
            // The archive holds the file under the base of its name: the setup extracts it into
            // the member's folder and finds it there by its table name.
            std::size_t slash = member.name.find_last_of('\\');
            // For SUB\A.TXT the archive entry is A.TXT while the table keeps SUB\A.TXT; a name
            // without a backslash serves as both.
            std::string base =
                slash == std::string::npos ? member.name : member.name.substr(slash + 1);
            // A Zip member must have its dosStamp filled in by now, because it is dereferenced
            // here. Raw members don't need one.
            members.push_back({member.name, installed,
                               packaging::ZipOneFile(base, content, member.dosStamp->first,
                                                     member.dosStamp->second)});
        }
    }
    return packaging::WritePackage(m, members);
}

// Checks the structure up to the end of the file table and throws at the first fault. Member data
// is not examined: data running past the end of the file still gives a view, with dataEnd above
// the file size.
PackageView ReadPackage(const Bytes& file) {
    PackageView view;
    // A file starting with RS is taken as a bare package and is never searched for a locator.
    if (file.size() >= 2 && file[0] == 'R' && file[1] == 'S') {
        view.block = 0;
    } else {
        std::size_t count = 0;
        std::size_t at = packaging::FindLocator(file, &count);
        if (count == 0)
            throw DamagedPackage("neither a package nor a setup program (no locator block)");
        if (count > 1)
            throw DamagedPackage("the locator marker occurs more than once");
        // The block is 32 bytes: 8 of marker, 4 of package offset and 20 of text. This check
        // covers all the fixed indexes used below.
        if (at + 32 > file.size())
            throw DamagedPackage("the locator block is cut short");
        view.program = true;
        // The offset is stored low byte first: 00 20 01 00 gives 0x12000, or 73728. The top byte
        // is widened before the shift because a value of 0x80 or more would otherwise reach the
        // sign bit of an int.
        view.block = file[at + 8] | file[at + 9] << 8 | file[at + 10] << 16 |
                     static_cast<std::size_t>(file[at + 11]) << 24;
        // Takes at most 19 characters, from bytes 12 to 30, and stops at the first zero.
        // AttachToProgram keeps byte 31 zero.
        for (std::size_t i = 12; i < 31 && file[at + i] != 0; ++i)
            view.locatorText += static_cast<char>(file[at + i]);
        // Zero marks a setup program to which nothing has been attached; AttachToProgram accepts
        // only a program in that state.
        if (view.block == 0)
            throw DamagedPackage("setup program without a package (locator offset 0)");
    }
    Reader r(file, view.block);
    // The size test runs first, so an offset beyond the end is reported as a missing RS, not as a
    // text cut short.
    if (file.size() < view.block + 2 || r.Text(2, "magic") != "RS")
        throw DamagedPackage("the setup-info block at offset " + std::to_string(view.block) +
                             " does not begin with RS");
    packaging::SetupInfo& info = view.info;
    // Each field is paired with its name for messages and its String limit, in stored order. The
    // strings carry no tags in the file, so swapping two rows would put texts in the wrong fields
    // without an error.
    const std::pair<std::string packaging::SetupInfo::*, std::pair<const char*, std::size_t>>
        strings[] = {{&packaging::SetupInfo::SpareText, {"SpareText", 257}},
                     {&packaging::SetupInfo::GroupName, {"GroupName", 64}},
                     {&packaging::SetupInfo::ItemTitle, {"ItemTitle", 128}},
                     {&packaging::SetupInfo::ItemFile, {"ItemFile", 64}},
                     {&packaging::SetupInfo::FrameTitle, {"FrameTitle", 64}},
                     {&packaging::SetupInfo::VersionString, {"VersionString", 32}},
                     {&packaging::SetupInfo::WelcomeText, {"WelcomeText", 512}},
                     {&packaging::SetupInfo::NotFoundText, {"NotFoundText", 256}},
                     {&packaging::SetupInfo::LaunchProgram, {"LaunchProgram", 32}},
                     {&packaging::SetupInfo::NotFirstDisk, {"NotFirstDisk", 32}}};
    for (const auto& [field, what] : strings)
        info.*field = r.String(what.second, what.first);
    info.SkipModem = r.Word("SkipModem");
    info.QuietFinish = r.Word("QuietFinish");
    info.WriteVersionInf = r.Word("WriteVersionInf");
    info.DbVersion = r.Word("DbVersion");
    // This count has no limit of its own; one that is too large ends in DamagedPackage when the
    // bytes run out.
    std::uint16_t k = r.Word("SpareDwords");
    for (std::uint16_t i = 0; i < k; ++i)
        info.SpareDwords.push_back(r.Dword("SpareDwords"));
    for (auto* pairs : {&info.SparePairs, &info.RenameRules}) {
        const char* name = pairs == &info.SparePairs ? "SparePairs" : "RenameRules";
        std::uint16_t n = r.Word(name);
        for (std::uint16_t i = 0; i < n; ++i) {
            // The first text is read into a variable because the order in which two calls in one
            // argument list run is not fixed, and the partner must be read second.
            std::string first = r.String(128, name);
            pairs->emplace_back(first, r.String(128, name));
        }
    }
    const std::pair<std::vector<std::string>*, const char*> lists[] = {
        {&info.DestSubdirs, "DestSubdirs"},
        {&info.WinDirDeletes, "WinDirDeletes"},
        {&info.DestDeletes, "DestDeletes"},
        {&info.MergeMembersA, "MergeMembersA"},
        {&info.MergeMembersB, "MergeMembersB"}};
    for (const auto& [list, name] : lists) {
        std::uint16_t n = r.Word(name);
        for (std::uint16_t i = 0; i < n; ++i)
            list->push_back(r.String(128, name));
    }
    for (auto* words : {&info.AcceptedDbVersions, &info.SpareWords}) {
        const char* name = words == &info.SpareWords ? "SpareWords" : "AcceptedDbVersions";
        // Remembers where the count starts, since reading it moves the cursor and the message
        // should point at the count.
        std::size_t at = r.Position();
        std::uint16_t n = r.Word(name);
        if (n > 64)
            throw DamagedPackage(std::string(name) + ": count " + std::to_string(n) +
                                 " at offset " + std::to_string(at) + " over 64");
        for (std::uint16_t i = 0; i < n; ++i)
            words->push_back(r.Word(name));
    }
    std::uint16_t count = r.Word("file table count");
    for (std::uint16_t i = 0; i < count; ++i) {
        // Messages number the entries from 1, whereas ListPackage numbers them from 0.
        std::string what = "file table entry " + std::to_string(i + 1);
        TableEntry e;
        e.name = r.String(0, what);
        e.installed = r.Dword(what);
        e.stored = r.Dword(what);
        view.entries.push_back(e);
    }
    view.dataStart = r.Position();
    // The table stores sizes only, so offsets are running sums in table order. With dataStart 500
    // and stored sizes 100 and 40, the members lie at 500 and 600 and dataEnd is 640. The sum is
    // 64 bits wide because several 32-bit sizes can exceed 32 bits.
    std::uint64_t position = view.dataStart;
    for (TableEntry& e : view.entries) {
        e.offset = position;
        position += e.stored;
    }
    view.dataEnd = position;
    return view;
}

// Prints the fields in stored order, then one line for each member, then how the data's end
// compares with the file's end. Members that run past the end are still listed.
std::string ListPackage(const PackageView& view, const Bytes& file) {
    std::ostringstream out;
    if (view.program) {
        out << "setup program of " << file.size() << " bytes, package at offset " << view.block
            << "\n";
        out << "LocatorText " << Show(view.locatorText) << "\n";
    } else {
        out << "install file of " << file.size() << " bytes, package at offset 0\n";
    }
    const packaging::SetupInfo& info = view.info;
    const std::pair<const char*, const std::string*> strings[] = {
        {"SpareText", &info.SpareText},         {"GroupName", &info.GroupName},
        {"ItemTitle", &info.ItemTitle},         {"ItemFile", &info.ItemFile},
        {"FrameTitle", &info.FrameTitle},       {"VersionString", &info.VersionString},
        {"WelcomeText", &info.WelcomeText},     {"NotFoundText", &info.NotFoundText},
        {"LaunchProgram", &info.LaunchProgram}, {"NotFirstDisk", &info.NotFirstDisk}};
    for (const auto& [name, text] : strings)
        out << name << " " << Show(*text) << "\n";
    out << "SkipModem " << info.SkipModem << "\n";
    out << "QuietFinish " << info.QuietFinish << "\n";
    out << "WriteVersionInf " << info.WriteVersionInf << "\n";
    out << "DbVersion " << Hex4(info.DbVersion) << "\n";
    out << "SpareDwords " << info.SpareDwords.size();
    // A colon precedes the first value and commas the rest, as in "SpareDwords 2: 5, 7"; an empty
    // list shows just its count.
    for (std::size_t i = 0; i < info.SpareDwords.size(); ++i)
        out << (i ? ", " : ": ") << info.SpareDwords[i];
    out << "\n";
    for (const auto* pairs : {&info.SparePairs, &info.RenameRules}) {
        // The label is chosen by comparing addresses, so the loop must run over the fields
        // themselves and not over copies.
        out << (pairs == &info.SparePairs ? "SparePairs " : "RenameRules ") << pairs->size()
            << "\n";
        for (const auto& [first, partner] : *pairs)
            out << "  " << Show(first) << " = " << Show(partner) << "\n";
    }
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {
        {"DestSubdirs", &info.DestSubdirs},
        {"WinDirDeletes", &info.WinDirDeletes},
        {"DestDeletes", &info.DestDeletes},
        {"MergeMembersA", &info.MergeMembersA},
        {"MergeMembersB", &info.MergeMembersB}};
    for (const auto& [name, list] : lists) {
        out << name << " " << list->size() << "\n";
        for (const auto& item : *list)
            out << "  " << Show(item) << "\n";
    }
    for (const auto* words : {&info.AcceptedDbVersions, &info.SpareWords}) {
        out << (words == &info.SpareWords ? "SpareWords " : "AcceptedDbVersions ") << words->size();
        for (std::size_t i = 0; i < words->size(); ++i)
            out << (i ? ", " : ": ") << Hex4((*words)[i]);
        out << "\n";
    }
    // 64 bits wide, because the 32-bit installed sizes can add up to more than 4 GB.
    std::uint64_t total = 0;
    for (const TableEntry& e : view.entries)
        total += e.installed;
    out << "files " << view.entries.size() << ", installed " << total << " bytes, data from offset "
        << view.dataStart << "\n";
    for (std::size_t i = 0; i < view.entries.size(); ++i) {
        const TableEntry& e = view.entries[i];
        out << "  " << i << " " << Show(e.name) << " offset " << e.offset << " stored " << e.stored
            << " installed " << e.installed << " "
            << DescribeStored(file, static_cast<std::size_t>(e.offset), e.stored) << "\n";
    }
    if (view.dataEnd > file.size()) {
        out << "the member data runs " << view.dataEnd - file.size()
            << " bytes beyond the end of the file\n";
    } else if (view.dataEnd < file.size()) {
        out << (file.size() - view.dataEnd) << " bytes follow the last member\n";
    } else {
        out << "the last member ends at the end of the file\n";
    }
    return out.str();
}

Bytes ReadHostFile(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw std::runtime_error(path.string() + ": a folder, not a file");
    // A missing path passes this test and the one above, and is reported by the failed open below.
    // The error_code overloads keep the filesystem calls from throwing messages of their own.
    if (std::filesystem::exists(path, error) && !std::filesystem::is_regular_file(path, error))
        throw std::runtime_error(path.string() + ": not a regular file");
    // Opening at the end makes tellg return the file's size; the seek to 0 then goes back for the
    // read. An empty file gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        throw std::runtime_error(path.string() + ": cannot be read");
    }
    Bytes bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A read that delivers fewer bytes than the measured size sets the fail state, so a file that
    // shrinks in between is refused.
    if (!in) {
        throw std::runtime_error(path.string() + ": cannot be read");
    }
    return bytes;
}

// Replaces an existing file's content. A failed write throws but leaves whatever was written so
// far in place.
void WriteHostFile(const std::filesystem::path& path, const Bytes& bytes, bool executable) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error(path.string() + ": cannot be written");
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check must come after it: a full disk may show up only
    // here.
    out.close();
    if (!out)
        throw std::runtime_error(path.string() + ": cannot be written");
    if (executable) {
        using std::filesystem::perms;
        // Sets mode 0755, replacing the permissions the file had.
        std::filesystem::permissions(path, perms::owner_all | perms::group_read |
                                               perms::group_exec | perms::others_read |
                                               perms::others_exec);
    }
}

}  // namespace mkpackage
