// The decompression component: extracts the single member of a ZIP archive into a folder,
// through libzip for the archive and through the machine's own file calls for the output, so
// that simulated free space and read-only rules hold for what it writes. An archive its caller
// has just written may be read from the bytes it was written from, as long as the file is
// still the one they went into.
#include "platform/unzip.h"

#include <sys/stat.h>
#include <zip.h>

#include <cctype>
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
#include "platform/kernel/files.h"
#include "platform/machine.h"
#include "platform/machine/host.h"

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
// beginsAsArchive: its first bytes are a local header, so an archive that has lost its end.
WORD CodeForOpenError(int zipError, bool beginsAsArchive) {
    switch (zipError) {
        case ZIP_ER_MEMORY:
            return kOutOfMemory;
        case ZIP_ER_NOENT:
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            return kOpenArchiveFailed;
        case ZIP_ER_NOZIP:
            return beginsAsArchive ? kUnexpectedEnd : kStructureInvalid;
        case ZIP_ER_EOF:
            return kUnexpectedEnd;
        default:
            return kStructureInvalid;
    }
}

bool BeginsAsArchive(const BYTE* head, std::size_t size) {
    return size >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0;
}

bool FileBeginsAsArchive(const std::filesystem::path& archive) {
    std::ifstream in(archive, std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    return in && BeginsAsArchive(reinterpret_cast<const BYTE*>(head), sizeof head);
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

// The bytes of the archive the caller last wrote, with what the host said of its file then.
struct OfferedArchive {
    bool held = false;
    unsigned long long writes = 0;  // the file layer's count of writes when it was offered
    std::string dosPath;
    std::string host;
    struct stat written {};
    std::vector<BYTE> bytes;
};

OfferedArchive g_offer;
// The piece of the member between reading and writing, kept from call to call; never cleared,
// as only what a read put there is written.
std::unique_ptr<BYTE[]> g_piece;

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The offered bytes stand for the archive only while its path names the very file they were
// written to, unchanged since: anyone who removed, replaced, rewrote or renamed it (a user
// making room at a full disk among them) sends the component back to the file. A write
// through the file layer ends the offer whatever the host's clock says of it.
bool OfferHolds(const char* archivePath, const std::string& host) {
    if (!g_offer.held || g_offer.writes != FileWritesSoFar() || g_offer.dosPath != archivePath ||
        g_offer.host != host) {
        return false;
    }
    struct stat now {};
    const struct stat& then = g_offer.written;
    return stat(host.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == then.st_dev &&
           now.st_ino == then.st_ino && now.st_size == then.st_size &&
           SameTime(now.st_mtim, then.st_mtim) && SameTime(now.st_ctim, then.st_ctim);
}

// libzip over the offered bytes or over the file; on failure the component's code in *code.
std::unique_ptr<zip_t, ArchiveCloser> OpenArchive(const std::filesystem::path& host,
                                                  bool fromMemory, WORD* code) {
    if (!fromMemory) {
        int openError = 0;
        std::unique_ptr<zip_t, ArchiveCloser> archive(
            zip_open(host.c_str(), ZIP_RDONLY, &openError));
        if (!archive) {
            *code =
                CodeForOpenError(openError, openError == ZIP_ER_NOZIP && FileBeginsAsArchive(host));
        }
        return archive;
    }
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_t, ArchiveCloser> archive;
    zip_source_t* source =
        zip_source_buffer_create(g_offer.bytes.data(), g_offer.bytes.size(), 0, &error);
    if (source != nullptr) {
        archive.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
        if (!archive) {
            zip_source_free(source);
        }
    }
    if (!archive) {
        *code = CodeForOpenError(zip_error_code_zip(&error),
                                 BeginsAsArchive(g_offer.bytes.data(), g_offer.bytes.size()));
    }
    zip_error_fini(&error);
    return archive;
}

bool SameAsciiName(const char* a, const std::string& b) {
    if (std::strlen(a) != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < b.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y && !(x < 0x80 && y < 0x80 && std::tolower(x) == std::tolower(y))) {
            return false;
        }
    }
    return true;
}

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

    std::unique_ptr<zip_t, ArchiveCloser> archive;
    zip_stat_t stat;
    const char* name = nullptr;
    for (bool fromMemory = OfferHolds(archivePath, host->string());; fromMemory = false) {
        WORD code = kOk;
        archive = OpenArchive(*host, fromMemory, &code);
        if (!archive)
            return code;

        zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
        if (entries <= 0)
            return kNoFiles;
        // One member per archive: more would put files where no one asked for them.
        if (entries > 1)
            return kStructureInvalid;

        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), 0, ZIP_FL_ENC_RAW, &stat) != 0)
            return kStructureInvalid;
        name = zip_get_name(archive.get(), 0, ZIP_FL_ENC_RAW);
        if (name == nullptr || !IsBareFileName(name))
            return kStructureInvalid;
        // A member stored under the archive's own name overwrites the archive as it is read:
        // that is what the file does, so it is read from the file.
        if (!fromMemory || !SameAsciiName(name, host->filename().string()))
            break;
    }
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

    if (!g_piece)
        g_piece = std::make_unique_for_overwrite<BYTE[]>(kChunk);
    WORD result = kOk;
    for (;;) {
        zip_int64_t got = zip_fread(member.get(), g_piece.get(), kChunk);
        if (got < 0) {
            result = CodeForReadError(zip_error_code_zip(zip_file_get_error(member.get())));
            break;
        }
        if (got == 0)
            break;
        UINT wrote = _lwrite(out, g_piece.get(), static_cast<UINT>(got));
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

void OfferArchive(const char* archivePath, HFILE written, const BYTE* bytes, std::size_t size) {
    WithdrawArchive();
    const int fd = host::DescriptorOf(written);
    // libzip takes no bytes from memory as an empty archive but an empty file as no archive:
    // an empty file is always read as a file.
    if (archivePath == nullptr || fd < 0 || bytes == nullptr || size == 0) {
        return;
    }
    try {
        if (fstat(fd, &g_offer.written) != 0 || !S_ISREG(g_offer.written.st_mode) ||
            static_cast<unsigned long long>(g_offer.written.st_size) != size) {
            return;
        }
        g_offer.dosPath = archivePath;
        g_offer.host = host::HostPathOf(written);
        g_offer.bytes.assign(bytes, bytes + size);
        g_offer.writes = FileWritesSoFar();
        g_offer.held = true;
    } catch (const std::bad_alloc&) {
        WithdrawArchive();
    }
}

void WithdrawArchive() {
    g_offer.held = false;
}

void RegisterDunzip() {
    RegisterBuiltinLibrary("dunzip.dll", "dunzip", reinterpret_cast<FARPROC>(&dunzip));
}

}  // namespace win::unzip
