#include "support/package.h"

#include <zip.h>

#include <algorithm>
#include <stdexcept>

#include "support/tempdir.h"

namespace support {

namespace {

void PutWord(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void PutDword(Bytes& out, std::uint32_t v) {
    PutWord(out, v & 0xFFFF);
    PutWord(out, v >> 16);
}

void PutString(Bytes& out, const std::string& s) {
    PutWord(out, static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

void PutList(Bytes& out, const std::vector<std::string>& list) {
    PutWord(out, static_cast<std::uint32_t>(list.size()));
    for (const auto& s : list) {
        PutString(out, s);
    }
}

void PutPairs(Bytes& out, const std::vector<std::pair<std::string, std::string>>& pairs) {
    PutWord(out, static_cast<std::uint32_t>(pairs.size()));
    for (const auto& [first, partner] : pairs) {
        PutString(out, first);
        PutString(out, partner);
    }
}

void PutWords(Bytes& out, const std::vector<std::uint16_t>& words) {
    PutWord(out, static_cast<std::uint32_t>(words.size()));
    for (auto w : words) {
        PutWord(out, w);
    }
}

std::string BaseOf(const std::string& name) {
    auto pos = name.find_last_of('\\');
    return pos == std::string::npos ? name : name.substr(pos + 1);
}

}  // namespace

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes ZipMember(const std::string& storedName, const Bytes& content, DosTime stamp, bool store) {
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
    zip_source_keep(target);
    zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_int64_t index = zip_file_add(archive, storedName.c_str(), data, ZIP_FL_ENC_CP437);
    if (index < 0) {
        zip_source_free(data);
        zip_discard(archive);
        zip_source_free(target);
        throw std::runtime_error("zip: cannot add " + storedName);
    }
    auto i = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, i, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    zip_file_set_dostime(archive, i, stamp.time, stamp.date, 0);
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(target);
        throw std::runtime_error("zip: cannot write the archive");
    }
    Bytes out;
    if (zip_source_open(target) == 0) {
        zip_source_seek(target, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(target);
        zip_source_seek(target, 0, SEEK_SET);
        out.resize(static_cast<std::size_t>(std::max<zip_int64_t>(size, 0)));
        zip_source_read(target, out.data(), out.size());
        zip_source_close(target);
    }
    zip_source_free(target);
    return out;
}

PackageBuilder& PackageBuilder::AddFile(const std::string& name, const std::string& content,
                                        DosTime stamp) {
    return AddFile(name, ToBytes(content), stamp);
}

PackageBuilder& PackageBuilder::AddFile(const std::string& name, const Bytes& content,
                                        DosTime stamp) {
    Members.push_back({name, static_cast<std::uint32_t>(content.size()),
                       ZipMember(BaseOf(name), content, stamp)});
    return *this;
}

PackageBuilder& PackageBuilder::AddRaw(const std::string& name, const Bytes& stored,
                                       std::optional<std::uint32_t> installedSize) {
    Members.push_back(
        {name, installedSize.value_or(static_cast<std::uint32_t>(stored.size())), stored});
    return *this;
}

Bytes PackageBuilder::BuildHeader() const {
    Bytes out{'R', 'S'};
    for (const auto* s :
         {&SpareText, &GroupName, &ItemTitle, &ItemFile, &FrameTitle, &VersionString, &WelcomeText,
          &NotFoundText, &LaunchProgram, &NotFirstDisk}) {
        PutString(out, *s);
    }
    for (auto w : {SkipModem, QuietFinish, WriteVersionInf, DbVersion}) {
        PutWord(out, w);
    }
    PutWord(out, static_cast<std::uint32_t>(SpareDwords.size()));
    for (auto d : SpareDwords) {
        PutDword(out, d);
    }
    PutPairs(out, SparePairs);
    PutPairs(out, RenameRules);
    PutList(out, DestSubdirs);
    PutList(out, WinDirDeletes);
    PutList(out, DestDeletes);
    PutList(out, MergeMembersA);
    PutList(out, MergeMembersB);
    PutWords(out, AcceptedDbVersions);
    PutWords(out, SpareWords);
    PutWord(out, static_cast<std::uint32_t>(Members.size()));
    for (const auto& m : Members) {
        PutString(out, m.name);
        PutDword(out, m.installedSize);
        PutDword(out, static_cast<std::uint32_t>(m.stored.size()));
    }
    return out;
}

Bytes PackageBuilder::Build() const {
    Bytes out = BuildHeader();
    for (const auto& m : Members) {
        out.insert(out.end(), m.stored.begin(), m.stored.end());
    }
    return out;
}

Bytes LocatorMarker() {
    std::string marker = "_Zo";
    marker += "ffZ_";
    Bytes out(marker.begin(), marker.end());
    out.push_back(0);
    return out;
}

std::filesystem::path AttachPackage(const std::filesystem::path& setupBinary, const Bytes& package,
                                    const std::filesystem::path& out,
                                    const std::string& locatorText) {
    Bytes image = ReadHostFile(setupBinary);
    Bytes marker = LocatorMarker();
    auto at = std::search(image.begin(), image.end(), marker.begin(), marker.end());
    if (at == image.end()) {
        throw std::runtime_error("the setup binary holds no locator block");
    }
    auto offset = static_cast<std::size_t>(at - image.begin());
    auto size = static_cast<std::uint32_t>(image.size());
    for (int i = 0; i < 4; ++i) {
        image[offset + 8 + static_cast<std::size_t>(i)] =
            static_cast<unsigned char>((size >> (8 * i)) & 0xFF);
    }
    for (std::size_t i = 0; i < 20; ++i) {
        image[offset + 12 + i] =
            i < locatorText.size() && i < 19 ? static_cast<unsigned char>(locatorText[i]) : 0;
    }
    image.insert(image.end(), package.begin(), package.end());
    WriteHostFile(out, image);
    std::filesystem::permissions(out, std::filesystem::perms::owner_all |
                                          std::filesystem::perms::group_exec |
                                          std::filesystem::perms::others_exec);
    return out;
}

}  // namespace support
