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
    Reader(const Bytes& bytes, std::size_t at) : bytes_(bytes), pos_(at) {}

    std::size_t Position() const { return pos_; }

    void Need(std::size_t n, const std::string& what) const {
        if (n > bytes_.size() - std::min(pos_, bytes_.size())) {
            throw std::runtime_error("cut short in " + what + " at offset " + std::to_string(pos_));
        }
    }
    std::uint16_t Word(const std::string& what) {
        Need(2, what);
        auto v = static_cast<std::uint16_t>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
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
    std::string String(std::size_t limit, const std::string& what) {
        std::uint16_t n = Word(what);
        if (limit != 0 && n > limit - 1) {
            throw std::runtime_error(what + ": length " + std::to_string(n) +
                                     " over its limit of " + std::to_string(limit - 1));
        }
        return Text(n, what);
    }

  private:
    const Bytes& bytes_;
    std::size_t pos_;
};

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

std::string Hex4(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04X", v);
    return buffer;
}

// What the stored bytes of a member are: a ZIP archive's one entry with its time, or raw.
std::string DescribeStored(const Bytes& file, std::size_t offset, std::size_t size) {
    if (size < 4 || offset + size > file.size() || file[offset] != 'P' || file[offset + 1] != 'K') {
        return "raw";
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(file.data() + offset, size, 0, &error);
    if (source == nullptr)
        return "raw";
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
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

Bytes BuildPackage(const Manifest& m) {
    std::vector<Bytes> stored;
    std::vector<std::uint32_t> installed;
    for (const MemberSpec& member : m.members) {
        Bytes content = ReadHostFile(member.source);
        if (content.size() > 0xFFFFFFFFu)
            throw std::runtime_error(member.source.string() + ": too large");
        installed.push_back(
            member.installedSize.value_or(static_cast<std::uint32_t>(content.size())));
        if (member.storage == Storage::Raw) {
            stored.push_back(std::move(content));
        } else {
            stored.push_back(packaging::ZipOneFile(
                member.storedName, content, member.dosStamp->first, member.dosStamp->second));
        }
    }
    std::vector<packaging::StoredMember> members;
    for (std::size_t i = 0; i < m.members.size(); ++i) {
        members.push_back({m.members[i].name, installed[i], std::move(stored[i])});
    }
    return packaging::WritePackage(m, members);
}

std::string ListPackage(const Bytes& file) {
    std::ostringstream out;
    std::size_t block = 0;
    std::string locatorText;
    if (file.size() >= 2 && file[0] == 'R' && file[1] == 'S') {
        out << "install file of " << file.size() << " bytes, package at offset 0\n";
    } else {
        std::size_t count = 0;
        std::size_t at = packaging::FindLocator(file, &count);
        if (count == 0)
            throw std::runtime_error("neither a package nor a setup program (no locator block)");
        if (count > 1)
            throw std::runtime_error("the locator marker occurs more than once");
        if (at + 32 > file.size())
            throw std::runtime_error("the locator block is cut short");
        block = file[at + 8] | file[at + 9] << 8 | file[at + 10] << 16 |
                static_cast<std::size_t>(file[at + 11]) << 24;
        for (std::size_t i = 12; i < 31 && file[at + i] != 0; ++i)
            locatorText += static_cast<char>(file[at + i]);
        if (block == 0)
            throw std::runtime_error("setup program without a package (locator offset 0)");
        out << "setup program of " << file.size() << " bytes, package at offset " << block << "\n";
        out << "LocatorText " << Show(locatorText) << "\n";
    }
    Reader r(file, block);
    if (r.Text(2, "magic") != "RS")
        throw std::runtime_error("the setup-info block does not begin with RS");
    const std::pair<const char*, std::size_t> strings[] = {
        {"SpareText", 257},    {"GroupName", 64},     {"ItemTitle", 128},   {"ItemFile", 64},
        {"FrameTitle", 64},    {"VersionString", 32}, {"WelcomeText", 512}, {"NotFoundText", 256},
        {"LaunchProgram", 32}, {"NotFirstDisk", 32}};
    for (const auto& [name, limit] : strings)
        out << name << " " << Show(r.String(limit, name)) << "\n";
    for (const char* name : {"SkipModem", "QuietFinish", "WriteVersionInf"}) {
        out << name << " " << r.Word(name) << "\n";
    }
    out << "DbVersion " << Hex4(r.Word("DbVersion")) << "\n";
    std::uint16_t k = r.Word("SpareDwords");
    out << "SpareDwords " << k;
    for (std::uint16_t i = 0; i < k; ++i)
        out << (i ? ", " : ": ") << r.Dword("SpareDwords");
    out << "\n";
    std::vector<std::string> mergeA, mergeB;
    for (const char* name : {"SparePairs", "RenameRules", "DestSubdirs", "WinDirDeletes",
                             "DestDeletes", "MergeMembersA", "MergeMembersB"}) {
        bool pairs = std::string(name) == "SparePairs" || std::string(name) == "RenameRules";
        std::uint16_t n = r.Word(name);
        out << name << " " << n << "\n";
        for (std::uint16_t i = 0; i < n; ++i) {
            std::string first = r.String(128, name);
            out << "  " << Show(first);
            if (pairs)
                out << " = " << Show(r.String(128, name));
            out << "\n";
            if (std::string(name) == "MergeMembersA")
                mergeA.push_back(first);
            if (std::string(name) == "MergeMembersB")
                mergeB.push_back(first);
        }
    }
    for (const char* name : {"AcceptedDbVersions", "SpareWords"}) {
        std::uint16_t n = r.Word(name);
        if (n > 64)
            throw std::runtime_error(std::string(name) + ": count " + std::to_string(n) +
                                     " over 64");
        out << name << " " << n;
        for (std::uint16_t i = 0; i < n; ++i)
            out << (i ? ", " : ": ") << Hex4(r.Word(name));
        out << "\n";
    }
    std::uint16_t count = r.Word("file table count");
    struct Entry {
        std::string name;
        std::uint32_t installed, stored;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        std::string what = "file table entry " + std::to_string(i);
        Entry e;
        e.name = r.String(0, what);
        e.installed = r.Dword(what);
        e.stored = r.Dword(what);
        total += e.installed;
        entries.push_back(e);
    }
    std::size_t position = r.Position();
    out << "files " << count << ", installed " << total << " bytes, data from offset " << position
        << "\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        out << "  " << i << " " << Show(e.name) << " offset " << position << " stored " << e.stored
            << " installed " << e.installed << " " << DescribeStored(file, position, e.stored)
            << "\n";
        position += e.stored;
    }
    if (position > file.size()) {
        out << "the member data runs " << position - file.size()
            << " bytes beyond the end of the file\n";
    } else if (position < file.size()) {
        out << (file.size() - position) << " bytes follow the last member\n";
    } else {
        out << "the last member ends at the end of the file\n";
    }
    return out.str();
}

Bytes ReadHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        throw std::runtime_error(path.string() + ": cannot be read");
    }
    Bytes bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) {
        throw std::runtime_error(path.string() + ": cannot be read");
    }
    return bytes;
}

void WriteHostFile(const std::filesystem::path& path, const Bytes& bytes, bool executable) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error(path.string() + ": cannot be written");
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error(path.string() + ": cannot be written");
    if (executable) {
        using std::filesystem::perms;
        std::filesystem::permissions(path, perms::owner_all | perms::group_read |
                                               perms::group_exec | perms::others_read |
                                               perms::others_exec);
    }
}

}  // namespace mkpackage
