// Client installations for the target tests: the program file, a main database of the current
// format written byte by byte, its companion index file, and the database's DOS stamp.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/machine.h"
#include "support/package.h"
#include "support/tempdir.h"

namespace targettest {

inline constexpr std::uint32_t kMainDatabaseId = 0x01000401;
inline constexpr std::uint32_t kVersionGid = 0x14000006;

inline void PutDword(support::Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

// One current-format record: signature, GID, length, type, flags, 8 zero bytes, own offset.
inline void PutRecord(support::Bytes& out, std::uint32_t gid, const support::Bytes& data,
                      char type = 'b', unsigned char flags = 0x20) {
    const auto own = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), {'R', '2', 'D', '2'});
    PutDword(out, gid);
    PutDword(out, static_cast<std::uint32_t>(data.size()));
    out.push_back(static_cast<unsigned char>(type));
    out.push_back(flags);
    out.insert(out.end(), 8, 0);
    PutDword(out, own);
    out.insert(out.end(), data.begin(), data.end());
}

struct Version {
    unsigned char major = 0;
    unsigned char minor = 0;
};

// A database with the given id; with a version, its version record holds 0, major, minor.
inline support::Bytes Database(std::optional<Version> version,
                               std::uint32_t databaseId = kMainDatabaseId) {
    support::Bytes out = {'N', 'U', 'V', 'D', 'B', '-', '2', '5', 0};
    PutDword(out, databaseId);
    out.insert(out.end(), 12, 0);
    PutRecord(out, 0x14000044, support::ToBytes("Halvana 2.5"), 't');
    if (version) {
        PutRecord(out, kVersionGid, {0, version->major, version->minor});
    }
    return out;
}

inline std::uint32_t StampOf(support::DosTime t) {
    return (static_cast<std::uint32_t>(t.date) << 16) | t.time;
}

// Sets a host file's modification time so that the DOS date and time read back as t.
inline void SetDosTime(const std::filesystem::path& file, support::DosTime t) {
    std::tm tm{};
    tm.tm_year = 80 + (t.date >> 9);
    tm.tm_mon = ((t.date >> 5) & 0x0F) - 1;
    tm.tm_mday = t.date & 0x1F;
    tm.tm_hour = t.time >> 11;
    tm.tm_min = (t.time >> 5) & 0x3F;
    tm.tm_sec = (t.time & 0x1F) * 2;
    tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    if (utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot set the time of " + file.string());
    }
}

inline support::DosTime Day(int day, int hour = 12) {
    support::DosTime t;
    t.date = static_cast<std::uint16_t>((44 << 9) | (6 << 5) | day);
    t.time = static_cast<std::uint16_t>(hour << 11);
    return t;
}

struct Installation {
    std::optional<Version> version = Version{0x6D, 0x26};
    support::DosTime stamp = Day(15);
    bool programFile = true;
    bool database = true;
    bool companion = true;  // IDB\MAIN.ind beside the database
};

// Makes the host folder an installation as described.
inline void MakeInstallationAt(const std::filesystem::path& folder, const Installation& how = {}) {
    std::filesystem::create_directories(folder / "IDB");
    if (how.programFile) {
        support::WriteHostText(folder / "VURO.EXE", "MZ client");
    }
    if (how.database) {
        support::WriteHostFile(folder / "IDB" / "MAIN.IDX", Database(how.version));
        SetDosTime(folder / "IDB" / "MAIN.IDX", how.stamp);
    }
    if (how.companion) {
        support::WriteHostText(folder / "IDB" / "MAIN.ind", "index");
    }
}

// Makes folder (a DOS path) an installation as described.
inline void MakeInstallation(const support::TempMachine& m, const std::string& folder,
                             const Installation& how = {}) {
    MakeInstallationAt(m.Host(folder), how);
}

}  // namespace targettest
