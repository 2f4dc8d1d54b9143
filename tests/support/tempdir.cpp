/*
 * Keeps a unique folder for as long as its object lives, and reads and writes whole host files.
 * The text functions go through the byte functions, which open files in binary mode, so CR LF and
 * zero bytes pass unchanged. Failures to create, read or write throw, while clean-up errors are
 * ignored because a destructor must not throw.
 */
#include "support/tempdir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace support {

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in the buffer itself, so they must stay at the end, and pattern
    // holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    if (std::getenv("NUV_KEEP_TEST_DIRS") != nullptr) {
        return;
    }
    std::error_code ignored;
    // Tests make files read-only; give the owner-write bit back so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    // The iterator visits what is inside the folder but not the folder itself, whose own bits are
    // needed to remove its entries.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<unsigned char> ReadHostFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadHostText(const std::filesystem::path& file) {
    auto bytes = ReadHostFile(file);
    return {bytes.begin(), bytes.end()};
}

void WriteHostFile(const std::filesystem::path& file, const std::vector<unsigned char>& bytes) {
    // Missing folders are made, so callers can write to a path whose folders do not exist yet; a
    // bare file name has no parent to make.
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path());
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // This also catches a failed open, since writing to a failed stream leaves it failed.
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

void WriteHostText(const std::filesystem::path& file, const std::string& text) {
    WriteHostFile(file, std::vector<unsigned char>(text.begin(), text.end()));
}

}  // namespace support
