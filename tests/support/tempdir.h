// A unique temporary folder, removed with everything in it when the object goes (kept when
// NUV_KEEP_TEST_DIRS is set, for looking at a failed test's machine).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace support {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "nuvtest");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::vector<unsigned char> ReadHostFile(const std::filesystem::path& file);
std::string ReadHostText(const std::filesystem::path& file);
void WriteHostFile(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);
void WriteHostText(const std::filesystem::path& file, const std::string& text);

}  // namespace support
