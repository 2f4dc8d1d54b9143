/*
 * Builds package bytes from a list of members and appends them to a copy of a program. AddFile
 * zips its content while AddRaw takes bytes as they stand; both append to Members in call order.
 * The build methods pass the builder itself, as the setup info, to the layout writer together with
 * that list, so set its fields before building.
 */
#include "support/package.h"

#include <stdexcept>

#include "support/tempdir.h"

namespace support {

namespace {

std::string BaseOf(const std::string& name) {
    auto pos = name.find_last_of('\\');
    return pos == std::string::npos ? name : name.substr(pos + 1);
}

}  // namespace

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes ZipMember(const std::string& storedName, const Bytes& content, DosTime stamp, bool store) {
    return packaging::ZipOneFile(storedName, content, stamp.date, stamp.time, store);
}

PackageBuilder& PackageBuilder::AddFile(const std::string& name, const std::string& content,
                                        DosTime stamp) {
    return AddFile(name, ToBytes(content), stamp);
}

PackageBuilder& PackageBuilder::AddFile(const std::string& name, const Bytes& content,
                                        DosTime stamp) {
    // The size recorded is that of the content before zipping, and the member's name keeps its
    // folder.
    Members.push_back({name, static_cast<std::uint32_t>(content.size()),
                       ZipMember(BaseOf(name), content, stamp)});
    return *this;
}

PackageBuilder& PackageBuilder::AddRaw(const std::string& name, const Bytes& stored,
                                       std::optional<std::uint32_t> installedSize) {
    // Without installedSize the stored byte count is recorded, which suits members that are not
    // compressed.
    Members.push_back(
        {name, installedSize.value_or(static_cast<std::uint32_t>(stored.size())), stored});
    return *this;
}

Bytes PackageBuilder::BuildHeader() const {
    return packaging::WriteHeader(*this, Members);
}

Bytes PackageBuilder::Build() const {
    return packaging::WritePackage(*this, Members);
}

std::filesystem::path AttachPackage(const std::filesystem::path& setupBinary, const Bytes& package,
                                    const std::filesystem::path& out,
                                    const std::string& locatorText) {
    Bytes image = packaging::AttachToProgram(ReadHostFile(setupBinary), package, locatorText);
    WriteHostFile(out, image);
    // The copy is written as plain data, so it needs execute bits before it can run; this replaces
    // the mode with 0711.
    std::filesystem::permissions(out, std::filesystem::perms::owner_all |
                                          std::filesystem::perms::group_exec |
                                          std::filesystem::perms::others_exec);
    return out;
}

}  // namespace support
