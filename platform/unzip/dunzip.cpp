// The decompression component: extracts the single member of a ZIP archive into a folder,
// through libzip for the archive and through the machine's own file calls for the output, so
// that simulated free space and read-only rules hold for what it writes.
#include "platform/unzip.h"

#include <zip.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/kernel.h"
#include "platform/machine.h"

namespace win::unzip {

namespace {

// Result codes of the component.
constexpr WORD kOk = 0;
constexpr WORD kUnexpectedEnd = 2;
constexpr WORD kStructureInvalid = 3;
constexpr WORD kOutOfMemory = 4;
constexpr WORD kNoFiles = 11;
constexpr WORD kCreateFailed = 28;
constexpr WORD kOpenArchiveFailed = 29;
constexpr WORD kBadCrc = 39;
constexpr WORD kEncrypted = 41;
constexpr WORD kUnknownMethod = 42;
constexpr WORD kSyntaxError = 47;
constexpr WORD kDiskFull = 50;

constexpr WORD kCommandSize = 80;
constexpr WORD kOperationExtract = 8;
constexpr std::size_t kChunk = 32768;

WORD ReadWord(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}
DWORD ReadDword(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

const char* TextAt(const BYTE* command, int offset) {
    DWORD far = ReadDword(command + offset);
    if (far == 0)
        return nullptr;
    return static_cast<const char*>(FarPointerTarget(far));
}

// The stored name must be a bare file name: nothing that points into another folder, another
// drive or above the extraction folder may come out of a member.
bool IsBareFileName(const char* name) {
    std::size_t length = std::strlen(name);
    if (length == 0 || length > 255)
        return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char* p = name; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

// libzip gives its reason for refusing an archive; the component speaks in its own codes.
WORD CodeForOpenError(int zipError, const std::filesystem::path& archive) {
    switch (zipError) {
        case ZIP_ER_MEMORY:
            return kOutOfMemory;
        case ZIP_ER_NOENT:
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            return kOpenArchiveFailed;
        case ZIP_ER_NOZIP: {
            // An archive that begins as one but has lost its end is a cut archive.
            std::ifstream in(archive, std::ios::binary);
            char head[4] = {};
            in.read(head, 4);
            if (in && std::memcmp(head, "PK\x03\x04", 4) == 0)
                return kUnexpectedEnd;
            return kStructureInvalid;
        }
        case ZIP_ER_EOF:
            return kUnexpectedEnd;
        default:
            return kStructureInvalid;
    }
}

WORD CodeForReadError(int zipError) {
    switch (zipError) {
        case ZIP_ER_CRC:
            return kBadCrc;
        case ZIP_ER_MEMORY:
            return kOutOfMemory;
        case ZIP_ER_COMPNOTSUPP:
            return kUnknownMethod;
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            return kEncrypted;
        case ZIP_ER_EOF:
            return kUnexpectedEnd;
        default:
            return kStructureInvalid;
    }
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
    void operator()(zip_file_t* member) const { zip_fclose(member); }
};

// The member's modification time as DOS date and time (local time, 2-second steps).
void DosStamp(std::time_t mtime, unsigned* date, unsigned* time) {
    std::tm local{};
    if (localtime_r(&mtime, &local) == nullptr || local.tm_year < 80) {
        *date = (1 << 5) | 1;  // 1980-01-01
        *time = 0;
        return;
    }
    if (local.tm_year > 80 + 127)
        local.tm_year = 80 + 127;
    *date = static_cast<unsigned>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                  local.tm_mday);
    *time = static_cast<unsigned>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

WORD Extract(const char* archivePath, const char* directory) {
    std::optional<std::filesystem::path> host = ResolveDosPath(archivePath);
    if (!host)
        return kOpenArchiveFailed;

    int openError = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(host->c_str(), ZIP_RDONLY, &openError));
    if (!archive)
        return CodeForOpenError(openError, *host);

    zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    if (entries <= 0)
        return kNoFiles;
    // One member per archive: more would put files where no one asked for them.
    if (entries > 1)
        return kStructureInvalid;

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), 0, ZIP_FL_ENC_RAW, &stat) != 0)
        return kStructureInvalid;
    const char* name = zip_get_name(archive.get(), 0, ZIP_FL_ENC_RAW);
    if (name == nullptr || !IsBareFileName(name))
        return kStructureInvalid;
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return kEncrypted;
    if ((stat.valid & ZIP_STAT_COMP_METHOD) &&
        !zip_compression_method_supported(stat.comp_method, 0))
        return kUnknownMethod;

    std::unique_ptr<zip_file_t, MemberCloser> member(zip_fopen_index(archive.get(), 0, 0));
    if (!member)
        return CodeForReadError(zip_error_code_zip(zip_get_error(archive.get())));

    std::string target = directory;
    if (!target.empty() && target.back() != '\\' && target.back() != '/')
        target += '\\';
    target += name;

    HFILE out = _lcreat(target.c_str(), 0);
    if (out == HFILE_ERROR)
        return kCreateFailed;

    std::vector<BYTE> buffer(kChunk);
    WORD result = kOk;
    for (;;) {
        zip_int64_t got = zip_fread(member.get(), buffer.data(), buffer.size());
        if (got < 0) {
            result = CodeForReadError(zip_error_code_zip(zip_file_get_error(member.get())));
            break;
        }
        if (got == 0)
            break;
        UINT wrote = _lwrite(out, buffer.data(), static_cast<UINT>(got));
        if (wrote != static_cast<UINT>(got)) {
            result = kDiskFull;
            break;
        }
    }
    if (result == kOk && (stat.valid & ZIP_STAT_MTIME)) {
        unsigned date = 0;
        unsigned time = 0;
        DosStamp(stat.mtime, &date, &time);
        _dos_setftime(out, date, time);
    }
    if (_lclose(out) != 0 && result == kOk)
        result = kDiskFull;
    // A member that did not come out whole leaves nothing behind.
    if (result != kOk)
        _unlink(target.c_str());
    return result;
}

}  // namespace

WORD dunzip(BYTE* command) {
    if (command == nullptr)
        return kSyntaxError;
    if (ReadWord(command) != kCommandSize || ReadWord(command + 2) != kOperationExtract)
        return kSyntaxError;
    const char* archivePath = TextAt(command, 0x04);
    const char* directory = TextAt(command, 0x12);
    if (archivePath == nullptr || directory == nullptr)
        return kSyntaxError;
    try {
        return Extract(archivePath, directory);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

void RegisterDunzip() {
    RegisterBuiltinLibrary("dunzip.dll", "dunzip", reinterpret_cast<FARPROC>(&dunzip));
}

}  // namespace win::unzip
