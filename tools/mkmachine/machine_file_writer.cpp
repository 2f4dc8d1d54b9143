#include "tools/mkmachine/machine_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace mkmachine {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void CannotWrite(const fs::path& file, int error) {
    throw std::runtime_error(file.string() + ": cannot be written: " + std::strerror(error));
}

// Writes all of text to fd; the errno of the failure, 0 when all of it is written.
int WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

// A file that did not exist: created exclusively, so nothing that appears meanwhile is lost.
void WriteExclusive(const fs::path& file, const std::string& text) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            throw FileExists(file.string() + " exists (--force writes over it)");
        }
        CannotWrite(file, errno);
    }
    int error = WriteAll(fd, text);
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(file.c_str());
        CannotWrite(file, error);
    }
}

// Written beside the old file and renamed over it: a write that fails leaves the old one whole.
void WriteReplacing(const fs::path& given, const std::string& text) {
    std::error_code ec;
    // Through a link the file it leads to is replaced, not the link; a file not there yet is
    // simply made.
    const bool link = fs::is_symlink(fs::symlink_status(given, ec));
    const fs::path file = link ? fs::weakly_canonical(given, ec) : given;
    if (ec && ec != std::errc::no_such_file_or_directory) {
        CannotWrite(given, ec.value());
    }
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        CannotWrite(given, errno);
    }
    // The permissions the old file had, or those of a new file.
    struct stat old {};
    mode_t mode = 0;
    if (stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    int error = WriteAll(fd, text);
    if (error == 0 && fchmod(fd, mode) != 0) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(name.data(), file.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(name.data());
        CannotWrite(given, error);
    }
}

}  // namespace

void WriteNewFile(const fs::path& file, const std::string& text, bool replace) {
    if (replace) {
        WriteReplacing(file, text);
    } else {
        WriteExclusive(file, text);
    }
}

void WriteMachineFile(const win::MachineSpec& machine) {
    // Written beside and renamed over, so a failed write leaves an earlier machine file whole.
    WriteNewFile(machine.file, win::MachineFileText(machine), true);
}

}  // namespace mkmachine
