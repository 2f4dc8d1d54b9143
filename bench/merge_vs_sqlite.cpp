// Merge speed: a MERGE.DB of n records into a MAIN.IDX of n records (half of the merged GIDs
// exist with the same length and are rewritten in place, half are new and appended), against
// the sqlite3 program upserting the same records into a table of n rows in one transaction.
// Both run side by side on the same data; the median of a few runs is reported.
//
//   bench_merge_vs_sqlite [n ...]      default: 10000 100000
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "clientdb/db.h"
#include "clientdb/merge.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "install/engine.h"
#include "platform/frontend.h"
#include "setup/package.h"
#include "support/machine.h"
#include "support/tempdir.h"
#include "ui/dialogs.h"
#include "ui/gauge.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;
constexpr std::uint32_t kBase = 0x14100000;

void Put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

struct Record {
    std::uint32_t gid;
    Bytes data;
};

Bytes DataFor(std::uint32_t gid, std::uint32_t salt) {
    Bytes data(16 + (gid * 7) % 97);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<unsigned char>(gid * 31 + i * 17 + salt);
    }
    return data;
}

Bytes Image(const std::vector<Record>& records) {
    Bytes out = {'N', 'U', 'V', 'D', 'B', '-', '2', '5', 0};
    Put32(out, DB_ID_MAIN);
    out.resize(25, 0);
    for (const Record& r : records) {
        const auto at = static_cast<std::uint32_t>(out.size());
        out.insert(out.end(), {'R', '2', 'D', '2'});
        Put32(out, r.gid);
        Put32(out, static_cast<std::uint32_t>(r.data.size()));
        out.push_back('b');
        out.push_back(0x20);
        out.resize(out.size() + 8, 0);
        Put32(out, at);
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    return out;
}

void WriteFile(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

std::string Hex(const Bytes& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (unsigned char b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string InsertSql(const std::vector<Record>& records, bool upsert) {
    std::string sql = "BEGIN;\n";
    for (const Record& r : records) {
        sql += "INSERT INTO records(gid, type, flags, data) VALUES(" + std::to_string(r.gid) +
               ", 'b', 32, X'" + Hex(r.data) + "')";
        if (upsert) {
            sql +=
                " ON CONFLICT(gid) DO UPDATE SET type = excluded.type, flags = "
                "excluded.flags, data = excluded.data";
        }
        sql += ";\n";
    }
    sql += "COMMIT;\n";
    return sql;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double merge;
    double sqlite;
};

Figures Measure(std::size_t n) {
    std::vector<Record> main;
    std::vector<Record> merge;
    for (std::size_t i = 0; i < n; ++i) {
        auto gid = static_cast<std::uint32_t>(kBase + i);
        main.push_back({gid, DataFor(gid, 0)});
    }
    for (std::size_t i = 0; i < n; ++i) {
        auto gid = static_cast<std::uint32_t>(kBase + n / 2 + i);
        merge.push_back({gid, DataFor(gid, 1)});  // same length as in MAIN.IDX where it exists
    }
    const Bytes mainImage = Image(main);
    const Bytes mergeImage = Image(merge);

    support::TempDir work("nuvbench");
    const auto baseDb = work.path() / "base.sqlite";
    WriteText(work.path() / "create.sql",
              "CREATE TABLE records(gid INTEGER PRIMARY KEY, type TEXT, flags INTEGER, data "
              "BLOB);\n" +
                  InsertSql(main, false));
    WriteText(work.path() / "upsert.sql", InsertSql(merge, true));
    const std::string create =
        "sqlite3 '" + baseDb.string() + "' < '" + (work.path() / "create.sql").string() + "'";
    if (std::system(create.c_str()) != 0) {
        throw std::runtime_error("sqlite3 could not create the table");
    }

    std::vector<double> mergeTimes;
    std::vector<double> sqliteTimes;
    for (int run = 0; run < kRuns; ++run) {
        // The merge, in this process, on a fresh machine.
        {
            support::TempMachine machine;
            machine.MakeDir("C:\\CLIENT\\IDB");
            machine.Install();
            win::InstallFrontend(win::MakeFrontend("script"));
            WriteFile(machine.Host("C:\\CLIENT\\IDB\\MAIN.IDX"), mainImage);
            WriteFile(machine.Host("C:\\CLIENT\\IDB\\MERGE.DB"), mergeImage);
            ResetRunState();
            ResetLog();
            ResetDialogs();
            AppInstance = 1;
            RegisterGaugeClass(AppInstance);
            SetupInfo = SetupInfoData{};
            std::strcpy(DestDir, "C:\\CLIENT");
            std::strcpy(MergeDir, DestDir);

            auto start = Clock::now();
            win::BOOL ok = MergeDatabase();
            auto end = Clock::now();
            ResetLog();
            if (!ok) {
                throw std::runtime_error("the merge failed");
            }
            DbHandle db = nullptr;
            if (DbOpen("C:\\CLIENT\\IDB\\MAIN.IDX", &db) != 0 || DbRecordCount(db) != n + n / 2) {
                throw std::runtime_error("the merged MAIN.IDX does not hold every record");
            }
            DbClose(db);
            mergeTimes.push_back(Seconds(start, end));
        }
        // The same upsert in SQLite, on a fresh copy of the table.
        {
            const auto db = work.path() / "run.sqlite";
            std::filesystem::copy_file(baseDb, db,
                                       std::filesystem::copy_options::overwrite_existing);
            const std::string upsert =
                "sqlite3 '" + db.string() + "' < '" + (work.path() / "upsert.sql").string() + "'";
            auto start = Clock::now();
            int status = std::system(upsert.c_str());
            auto end = Clock::now();
            if (status != 0) {
                throw std::runtime_error("sqlite3 failed the upsert");
            }
            sqliteTimes.push_back(Seconds(start, end));
        }
    }
    return {Median(mergeTimes), Median(sqliteTimes)};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(static_cast<std::size_t>(std::stoul(argv[i])));
    }
    if (sizes.empty()) {
        sizes = {10000, 100000};
    }
    if (std::system("sqlite3 -version > /dev/null") != 0) {
        std::cerr << "the sqlite3 program is needed (Debian package sqlite3)\n";
        return 1;
    }
    try {
        std::printf("%10s %12s %12s %10s\n", "records", "merge (s)", "sqlite3 (s)", "ratio");
        std::vector<std::pair<std::size_t, double>> merges;
        for (std::size_t n : sizes) {
            Figures f = Measure(n);
            merges.push_back({n, f.merge});
            std::printf("%10zu %12.4f %12.4f %10.3f\n", n, f.merge, f.sqlite, f.merge / f.sqlite);
            std::fflush(stdout);
        }
        if (merges.size() >= 2) {
            const auto& [n0, t0] = merges.front();
            const auto& [n1, t1] = merges.back();
            std::printf("growth: %.1fx the time for %.1fx the records\n", t1 / t0,
                        static_cast<double>(n1) / static_cast<double>(n0));
        }
        std::printf("ratio = merge time / sqlite3 time (below 1: the merge is faster)\n");
    } catch (const std::exception& e) {
        std::cerr << "bench_merge_vs_sqlite: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
