/*
 * Foretells what the setup would do with a package held in memory, or unpacks it into a host
 * folder. ReadPackage yields the member table, and NameFaults finds names that make the setup
 * refuse the whole package. Each member is then handled by its kind: Unzip for an archive,
 * MergeImageFault when checking a database for the merge, a plain copy when extracting a raw
 * member. CheckPackage gathers faults and warnings and writes nothing; ExtractPackage stops at a
 * name fault but otherwise leaves out only the members that fail. Both test that a member's bytes
 * lie inside the file before using them.
 */
#include "check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

#include "clientdb/record_format.h"
#include "platform/ansi.h"
#include "platform/machine.h"
#include "setup/package.h"

namespace mkpackage {

namespace {

// Members are counted from 1 in messages, so index 0 is called "member 1".
std::string Label(std::size_t index, const TableEntry& e) {
    return "member " + std::to_string(index + 1) + ", " + e.name;
}

// Names in the table separate folders with a backslash: "SYSTEM\X.DLL" gives "X.DLL", and a name
// without one is returned whole.
std::string BaseName(const std::string& name) {
    std::size_t slash = name.find_last_of('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The match is by name, not by position, so when several members share a name from either list,
// each of them counts as a merge member.
bool IsMergeMember(const PackageView& view, const TableEntry& e) {
    for (const auto* list : {&view.info.MergeMembersA, &view.info.MergeMembersB}) {
        for (const std::string& name : *list) {
            if (SameMemberName(name.c_str(), e.name.c_str()))
                return true;
        }
    }
    return false;
}

// Stored as they are: a first member named dunzip.dll, and the members the merge reads.
bool IsRaw(const PackageView& view, std::size_t index) {
    // The position matters for dunzip.dll: the same name further down the table is treated as an
    // archive, unless a merge list names it.
    const TableEntry& e = view.entries[index];
    return (index == 0 && SameMemberName(e.name.c_str(), "dunzip.dll")) || IsMergeMember(view, e);
}

// What the reader refuses the whole package for.
void NameFaults(const PackageView& view, std::vector<std::string>* faults) {
    // Goes through every name instead of stopping at the first bad one, so that one run reports
    // them all. ExtractPackage relies on an empty result before it turns names into host paths.
    for (std::size_t i = 0; i < view.entries.size(); ++i) {
        if (const char* fault = MemberNameFault(view.entries[i].name.c_str()))
            faults->push_back(Label(i, view.entries[i]) +
                              ": the setup refuses the package for this name (" + fault + ")");
    }
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {
        {"MergeMembersA", &view.info.MergeMembersA}, {"MergeMembersB", &view.info.MergeMembersB}};
    for (const auto& [listName, list] : lists) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string& name = (*list)[i];
            // A negative index means that no member has the listed name. The lambda lets the
            // lookup read names straight from the view without building a second list.
            if (MergeMemberIndex(name.c_str(), view.entries.size(),
                                 [&](std::size_t j) { return view.entries[j].name.c_str(); }) < 0) {
                faults->push_back(std::string(listName) + " entry " + std::to_string(i + 1) + ", " +
                                  name + ": names no member, the setup refuses the package");
            }
        }
    }
}

// zip_discard frees the archive without trying to write anything back, which suits one that is
// opened read-only and never changed.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
    void operator()(zip_file_t* member) const { zip_fclose(member); }
};

// The name the setup's extraction accepts: a bare file name.
bool IsBareFileName(const char* name) {
    // Empty names, "." and "..", and names over 255 bytes are refused, and so are control
    // characters, both slashes and the colon. Bytes are compared as unsigned char; otherwise
    // letters from 0x80 up could be negative and be taken for control characters.
    std::size_t length = std::strlen(name);
    if (length == 0 || length > 255 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char* p = name; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

// data is empty whenever fault is set, so half-read contents are not passed on. mtime is set only
// when the archive records a time; raw members have none.
struct Unzipped {
    std::string fault;  // empty when the setup would extract the member as it is listed
    Bytes data;
    std::optional<std::time_t> mtime;
};

// The member's archive as the setup's extraction and size check meet it.
Unzipped Unzip(const Bytes& file, const TableEntry& e) {
    // The caller must have tested view.Inside for e, because offset and stored are used here
    // without a check.
    Unzipped out;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip that the buffer is not its to free. It reads straight from file, which
    // therefore has to outlive the archive.
    zip_source_t* source = zip_source_buffer_create(file.data() + e.offset, e.stored, 0, &error);
    if (source == nullptr) {
        out.fault = "its archive cannot be read";
        return out;
    }
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        // A successful open hands the source to the archive; after a failed one it still belongs
        // to this function. The message is built before zip_error_fini, since the text may live in
        // error.
        zip_source_free(source);
        out.fault = std::string("not a readable ZIP archive (") + zip_error_strerror(&error) +
                    "): the setup would end with #1002 or #1003";
        zip_error_fini(&error);
        return out;
    }
    zip_error_fini(&error);
    zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    if (entries <= 0) {
        out.fault = "its archive holds no file: the setup would end with #1011";
        return out;
    }
    if (entries > 1) {
        out.fault = "its archive holds " + std::to_string(entries) +
                    " files, not one: the setup would end with #1003";
        return out;
    }
    // The raw flag gives the name's bytes as stored, without conversion to UTF-8, so they can be
    // compared with the bytes in the table.
    const char* name = zip_get_name(archive.get(), 0, ZIP_FL_ENC_RAW);
    if (name == nullptr || !IsBareFileName(name)) {
        out.fault = std::string("its archive holds \"") + (name ? name : "") +
                    "\", not a bare file name: the setup would end with #1003";
        return out;
    }
    // The archive holds only the last part of the member's name: for "SYSTEM\X.DLL" it must hold
    // X.DLL.
    if (!SameMemberName(name, BaseName(e.name).c_str())) {
        out.fault = std::string("its archive holds \"") + name + "\", not " + BaseName(e.name) +
                    ": the setup would not find the file it extracts (#21)";
        return out;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), 0, ZIP_FL_ENC_RAW, &st) != 0) {
        out.fault = "its archive's entry cannot be read: the setup would end with #1003";
        return out;
    }
    // A field of st means something only when its bit in valid is set, so each one is tested
    // together with its bit, here and below.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
        out.fault = "its archive is encrypted: the setup would end with #1041";
        return out;
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) {
        out.fault = "its archive uses an unknown method: the setup would end with #1042";
        return out;
    }
    // Declared after archive and so destroyed before it, on every way out: the open member is
    // closed while its archive still exists.
    std::unique_ptr<zip_file_t, MemberCloser> member(zip_fopen_index(archive.get(), 0, 0));
    if (!member) {
        out.fault = std::string("its archive's file cannot be opened (") +
                    zip_strerror(archive.get()) + "): the setup would end with #1003";
        return out;
    }
    unsigned char buffer[32768];
    // Reads until zip_fread returns 0, because the checksum can be compared only after the last
    // byte. A mismatch shows up as a negative result with ZIP_ER_CRC, which gets a message of its
    // own.
    for (;;) {
        zip_int64_t got = zip_fread(member.get(), buffer, sizeof buffer);
        if (got < 0) {
            zip_error_t* why = zip_file_get_error(member.get());
            bool crc = zip_error_code_zip(why) == ZIP_ER_CRC;
            out.fault = std::string("its archive's data is damaged (") + zip_error_strerror(why) +
                        "): the setup would end with " + (crc ? "#1039" : "#1002 or #1003");
            out.data.clear();
            return out;
        }
        if (got == 0)
            break;
        out.data.insert(out.data.end(), buffer, buffer + got);
    }
    // Unpacking without an error is not enough: the length must also equal the installed size in
    // the table.
    if (out.data.size() != e.installed) {
        out.fault = "its file holds " + std::to_string(out.data.size()) + " bytes, the table " +
                    std::to_string(e.installed) + ": the setup would end with #21";
        out.data.clear();
        return out;
    }
    if (st.valid & ZIP_STAT_MTIME)
        out.mtime = st.mtime;
    return out;
}

// A merge member is read in place as a database image of the current generation: its records
// one after the other, up to its installed size. Where they stop, the merge stops.
std::string MergeImageFault(const Bytes& file, const TableEntry& e) {
    using namespace dbformat;
    // With installed no larger than stored, and the stored bytes known to lie inside the file, the
    // reads up to end below stay in the buffer.
    if (e.installed > e.stored) {
        return "the merge would read " + std::to_string(e.installed) + " bytes, more than the " +
               std::to_string(e.stored) + " stored";
    }
    const unsigned char* image = file.data() + e.offset;
    const std::uint64_t end = e.installed;
    // The size is tested first, so the signature is looked at only when a whole file header is
    // there.
    if (end < kCurrentFileHeader || !CurrentFileSignature(image))
        return "not a database image (no file header with its signature): the merge would take "
               "nothing from it";
    std::uint64_t p = kCurrentFileHeader;
    // Runs while a whole record header still fits. A record of length 0 still moves p on by its
    // header, so the loop comes to an end.
    while (p + kCurrentRecordHeader <= end) {
        RecordHeader header = DecodeHeader(image + p, 1);
        if (!HasRecordSignature(header)) {
            return "a record header without its signature at byte " + std::to_string(p) +
                   ": the merge would stop there";
        }
        // A record may end exactly at end, which is the normal finish; only one that goes beyond
        // it is a fault.
        std::uint64_t next = p + kCurrentRecordHeader + header.length;
        if (next > end) {
            char gid[16];
            std::snprintf(gid, sizeof gid, "0x%08X", static_cast<unsigned>(header.gid));
            return std::string("record ") + gid + " at byte " + std::to_string(p) +
                   " runs past the member's end";
        }
        p = next;
    }
    // Fewer bytes than a record header are left over after the last whole record.
    if (p != end)
        return "the member ends inside a record header at byte " + std::to_string(p);
    return {};
}

// What the machine would find for a name in a host folder: an existing entry of that name
// ignoring case (the first in order when there are several), else the name as given.
std::filesystem::path Find(const std::filesystem::path& folder, const std::string& name) {
    // Raises only a to z and leaves other bytes alone, so the result does not depend on the locale
    // of the host.
    auto upper = [](std::string text) {
        for (char& c : text) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        return text;
    };
    std::optional<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string candidate = entry.path().filename().string();
        // The smallest matching name wins, because the order in which directory_iterator lists
        // entries is unspecified. With "System" and "system" both there, "System" is taken on each
        // run.
        if (upper(candidate) == upper(name) && (!found || candidate < *found))
            found = candidate;
    }
    return folder / found.value_or(name);
}

// The host path of a member's name under dir, its folders made.
std::filesystem::path Place(const std::filesystem::path& dir, const std::string& name) {
    // For "SYSTEM\X.DLL" this goes to an existing folder such as "system", or makes SYSTEM, and
    // then looks for X.DLL in it. Names are taken as they are, so they must have passed
    // NameFaults.
    std::filesystem::path at = dir;
    std::size_t start = 0;
    for (std::size_t slash; (slash = name.find('\\', start)) != std::string::npos;
         start = slash + 1) {
        at = Find(at, name.substr(start, slash - start));
        std::error_code error;
        if (!std::filesystem::is_directory(at, error)) {
            if (!std::filesystem::create_directory(at, error))
                throw std::runtime_error(at.string() + ": the folder cannot be made");
        }
    }
    return Find(at, name.substr(start));
}

void SetTime(const std::filesystem::path& path, std::time_t when) {
    // utimensat takes the access time first and the modification time second; both get the same
    // whole second.
    timespec times[2];
    times[0].tv_sec = when;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error(path.string() + ": its time cannot be set");
}

}  // namespace

// A package whose table cannot be read yields that single fault. Otherwise the names are judged in
// one pass and the contents in a second, so name warnings come before content faults in their own
// list.
CheckReport CheckPackage(const Bytes& file) {
    CheckReport report;
    PackageView view;
    try {
        view = ReadPackage(file);
    } catch (const DamagedPackage& e) {
        report.faults.push_back(e.what());
        return report;
    }
    report.members = view.entries.size();
    NameFaults(view, &report.faults);
    if (view.entries.empty())
        report.warnings.push_back("the package holds no member: the setup would install nothing");
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < view.entries.size(); ++i) {
        const TableEntry& e = view.entries[i];
        std::string key = e.name;
        for (char& c : key)
            c = win::AnsiUpperChar(c);
        // emplace keeps the first index for a name, so if members 2, 5 and 9 share one, both 5 and
        // 9 are reported as named like member 2.
        if (auto [at, fresh] = seen.emplace(key, i); !fresh) {
            report.warnings.push_back(Label(i, e) + ": named like member " +
                                      std::to_string(at->second + 1) +
                                      " (ignoring case): it replaces what that one installs");
        }
        std::size_t start = 0;
        // The condition does not change inside the loop; it only skips names that NameFaults has
        // reported. The loop takes one part between backslashes at a time and ends at the last
        // part or at the first that is not 8.3, so a member gets at most one such warning.
        while (MemberNameFault(e.name.c_str()) == nullptr) {
            std::size_t slash = e.name.find('\\', start);
            std::string part =
                e.name.substr(start, slash == std::string::npos ? slash : slash - start);
            if (!part.empty() && !win::FitsDosName(part)) {
                report.warnings.push_back(Label(i, e) + ": \"" + part +
                                          "\" is not a DOS 8.3 name, which the directory "
                                          "search does not show");
                break;
            }
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
    }
    for (std::size_t i = 0; i < view.entries.size(); ++i) {
        const TableEntry& e = view.entries[i];
        if (!view.Inside(e, file.size())) {
            // For offset 1000, stored 500 and a file of 1200 bytes, 1500 - 1200 = 300 are missing.
            // If the file ends before the offset, at 900, max picks 1000 and the whole 500 count
            // as missing.
            const std::uint64_t missing =
                e.offset + e.stored - std::max<std::uint64_t>(e.offset, file.size());
            report.faults.push_back(Label(i, e) + ": the file ends " + std::to_string(missing) +
                                    " bytes before its stored bytes do (cut short): the setup "
                                    "would end with #8");
            continue;
        }
        if (MemberNameFault(e.name.c_str()) != nullptr)
            continue;
        std::string fault;
        // Merge members are asked for first because IsRaw is true for them as well. A raw first
        // dunzip.dll that is no merge member falls through both branches without a fault.
        if (IsMergeMember(view, e))
            fault = MergeImageFault(file, e);
        else if (!IsRaw(view, i))
            fault = Unzip(file, e).fault;
        if (!fault.empty())
            report.faults.push_back(Label(i, e) + ": " + fault);
    }
    return report;
}

ExtractReport ExtractPackage(const Bytes& file, const std::filesystem::path& dir) {
    ExtractReport report;
    PackageView view;
    try {
        view = ReadPackage(file);
    } catch (const DamagedPackage& e) {
        report.faults.push_back(e.what());
        return report;
    }
    NameFaults(view, &report.faults);
    // A name fault stops everything before the first folder is made, since the setup would refuse
    // such a package as a whole. Faults found later cost only the member concerned.
    if (!report.faults.empty())
        return report;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // The folder itself is tested, not the result of create_directories, which is false also when
    // the folder was there already.
    if (!std::filesystem::is_directory(dir, error))
        throw std::runtime_error(dir.string() + ": the folder cannot be made");
    for (std::size_t i = 0; i < view.entries.size(); ++i) {
        const TableEntry& e = view.entries[i];
        if (!view.Inside(e, file.size())) {
            report.faults.push_back(Label(i, e) +
                                    ": its stored bytes run past the end of the file (cut short)");
            continue;
        }
        Unzipped member;
        if (IsRaw(view, i)) {
            const auto* begin = file.data() + e.offset;
            // Raw members are copied at their stored size, with no look at the installed size.
            member.data.assign(begin, begin + e.stored);
        } else {
            member = Unzip(file, e);
            if (!member.fault.empty()) {
                report.faults.push_back(Label(i, e) + ": " + member.fault);
                continue;
            }
        }
        // The path is made only after the contents have been read, so a member that fails leaves
        // no empty folders behind.
        std::filesystem::path target = Place(dir, e.name);
        WriteHostFile(target, member.data, false);
        // Set after the write, which would otherwise replace the time with the current one.
        if (member.mtime)
            SetTime(target, *member.mtime);
        report.written.push_back(target);
    }
    return report;
}

}  // namespace mkpackage
