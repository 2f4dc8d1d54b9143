// A whole setup run that installs a package whose MERGE.DB of n records merges into the
// client's MAIN.IDX of n records (half of the merged GIDs exist with the same length and are
// rewritten in place, half are new and appended), against the sqlite3 program upserting the
// same records into a table of n rows in one transaction. Both start from a fresh copy of their
// database every run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/compare.h"
#include "support/machine.h"
#include "support/package.h"
#include "support/run.h"
#include "support/tempdir.h"
#include "unit/destination/client_tree.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;

constexpr const char* kUsage =
    "usage: bench_merge_vs_sqlite [--pairs P] [--warmups W] [N ...]\n"
    "For each N (default 10000 and 100000): a whole setup run merging N records into a\n"
    "MAIN.IDX of N, against sqlite3 upserting the same records into a table of N rows.\n";

// First GID of the generated records; the others count up from it without gaps.
constexpr std::uint32_t kBase = 0x14100000;

// One list of these feeds both Image and InsertSql, which is how the two sides get identical
// records.
struct Record {
    std::uint32_t gid;
    Bytes data;
};

// The length depends on the GID alone, never on the salt, so a merged record is as long as the one
// it replaces. It lies between 16 and 112 bytes: GID kBase gets 112 and kBase + 1 gets 22.
Bytes DataFor(std::uint32_t gid, std::uint32_t salt) {
    Bytes data(16 + (gid * 7) % 97);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Only the low 8 bits are kept. Record kBase starts 0, 17, 34 with salt 0 and 1, 18, 35
        // with salt 1, so every byte of a rewritten record differs from the old one.
        data[i] = static_cast<unsigned char>(gid * 31 + i * 17 + salt);
    }
    return data;
}

// A database of the current format: the header, the version record the client is judged by
// when version is set, then the records.
Bytes Image(const std::vector<Record>& records, bool withVersion) {
    // The 0x6D is also the value RunCase puts in AcceptedDbVersions, so the two belong together.
    // MERGE.DB is built without a version.
    Bytes out = withVersion ? targettest::Database(targettest::Version{0x6D, 0x26})
                            : targettest::Database(std::nullopt);
    for (const Record& r : records) {
        targettest::PutRecord(out, r.gid, r.data);
    }
    return out;
}

// Two digits a byte, high half first, as an SQL blob literal X'...' wants them: byte 0x1F gives
// 1f.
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

// The plain form fills the empty base table, where a repeated GID would be an error. The upsert
// form replaces the row when the GID exists. Without BEGIN and COMMIT, sqlite3 would commit each
// statement by itself, and the run would mostly measure commits.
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

// 100000 as 100,000.
std::string Grouped(std::size_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so an inserted comma does not move the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567. The position is signed because a number of one or two
    // digits starts below zero.
    for (auto at = static_cast<long>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

// The live records of a database file, as idbtool lists them.
long LiveRecords(const fs::path& file) {
    const support::RunResult run =
        support::RunProgram({support::ToolBinary("idbtool").string(), "list", file.string()});
    // Without this a failed listing would be counted as a database with few or no records.
    if (run.exitStatus != 0) {
        throw std::runtime_error("idbtool list failed: " + run.err);
    }
    long live = 0;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        // The length is tested first because size() - 5 would wrap round on a shorter line. The
        // space in the pattern keeps out a longer word that merely ends in these letters.
        live += line.size() >= 5 && line.compare(line.size() - 5, 5, " live") == 0 ? 1 : 0;
    }
    return live;
}

// Builds both starting databases once, then has Compare run the two programs on copies. With n =
// 10000 MAIN.IDX holds GIDs kBase to kBase + 9999 and the merge brings kBase + 5000 to kBase +
// 14999: 5000 are rewritten, 5000 are new, and 15000 remain. An odd n rewrites one more than it
// adds.
void RunCase(std::size_t n, const bench::Options& options) {
    std::vector<Record> main, merge;
    for (std::size_t i = 0; i < n; ++i) {
        const auto gid = static_cast<std::uint32_t>(kBase + i);
        main.push_back({gid, DataFor(gid, 0)});
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto gid = static_cast<std::uint32_t>(kBase + n / 2 + i);
        merge.push_back({gid, DataFor(gid, 1)});  // same length as in MAIN.IDX where it exists
    }
    // Both databases end with the n records, the n / 2 new ones, and (MAIN.IDX) the version
    // and version text records.
    const auto expected = static_cast<long>(n + n / 2);

    support::TempDir work("nuvbench");
    support::TempMachine machine;
    targettest::MakeInstallation(machine, "C:\\HALVANA");
    machine.WriteFile("C:\\HALVANA\\IDB\\MAIN.IDX", Image(main, true));
    machine.WriteFile("C:\\WINDOWS\\WIN.INI",
                      "[windows]\r\nload=\r\n\r\n[VURO]\r\nAppPath=C:\\HALVANA\r\n");
    machine.Write();
    // Relative to the root, so that the check can find the file in each run's own copy.
    const fs::path mainIdx =
        fs::relative(machine.Host("C:\\HALVANA\\IDB\\MAIN.IDX"), machine.Root());
    support::PackageBuilder package;
    package.AcceptedDbVersions = {0x6D};
    package.VersionString = "2.6";
    package.DbVersion = 0x0127;
    package.AddFile("IDB\\MERGE.DB", Image(merge, false));
    const fs::path program = work.path() / "SETUP.EXE";
    support::AttachPackage(support::SetupBinary(), package.Build(), program);
    const fs::path answers = work.path() / "answers.txt";
    support::WriteHostText(answers, "");

    const fs::path baseDb = work.path() / "base.sqlite";
    const fs::path create = work.path() / "create.sql";
    const fs::path upsert = work.path() / "upsert.sql";
    // In SQLite an INTEGER PRIMARY KEY is the row's own key, so the upsert finds a row by GID
    // without a second index. ON CONFLICT(gid) also depends on this column being unique.
    support::WriteHostText(create,
                           "CREATE TABLE records(gid INTEGER PRIMARY KEY, type TEXT, flags "
                           "INTEGER, data BLOB);\n" +
                               InsertSql(main, false));
    support::WriteHostText(upsert, InsertSql(merge, true));
    // TimeRun serves here only to feed the script to sqlite3 on its standard input; the times are
    // dropped and just the status is looked at.
    if (bench::TimeRun(bench::MakeCommand({"sqlite3", baseDb.string()}, {}, create)).status != 0) {
        throw std::runtime_error("sqlite3 could not create the table");
    }

    bench::Side setup{"setup",
                      [&](const fs::path& fresh) {
                          bench::CopyTree(machine.Root(), fresh);
                          return bench::SetupCommand(program, fresh / "machine.ini", answers);
                      },
                      [&](const fs::path& fresh, const bench::Timed&) {
                          const long live = LiveRecords(fresh / mainIdx);
                          // For n = 10000 this asks for 15002 live records. A merge that appended
                          // the existing GIDs as further live records would give more.
                          if (live != expected + 2) {
                              throw std::runtime_error("MAIN.IDX holds " + std::to_string(live) +
                                                       " live records");
                          }
                      }};
    bench::Side sqlite{
        "sqlite3",
        [&](const fs::path& fresh) {
            // Done before the clock starts. Without an overwrite option copy_file throws if the
            // file exists, so a folder used before would be noticed.
            fs::copy_file(baseDb, fresh / "records.sqlite");
            return bench::MakeCommand({"sqlite3", (fresh / "records.sqlite").string()}, {}, upsert);
        },
        [&](const fs::path& fresh, const bench::Timed&) {
            const support::RunResult count =
                support::RunProgram({"/usr/bin/sqlite3", (fresh / "records.sqlite").string(),
                                     "SELECT count(*) FROM records"});
            // The output ends with a newline, where atol stops reading.
            if (std::atol(count.out.c_str()) != expected) {
                throw std::runtime_error("the table holds " + count.out + " rows");
            }
        }};
    bench::Report(bench::Compare("merge of " + Grouped(n) + " records into " + Grouped(n), setup,
                                 sqlite, options));
}

}  // namespace

int main(int argc, char** argv) {
    bench::Flags flags(argc, argv, kUsage);
    const bench::Options options = flags.Common();
    flags.Done();
    std::vector<std::size_t> sizes;
    for (const std::string& size : flags.Positional()) {
        // Each flag takes the argument after it as its value, so in "--pairs 3 10000" only 10000
        // arrives here as a size.
        sizes.push_back(static_cast<std::size_t>(std::stoul(size)));
    }
    if (sizes.empty()) {
        sizes = {10000, 100000};
    }
    try {
        for (std::size_t n : sizes) {
            // Each size builds its own machine and databases and prints its own report. The first
            // failure skips the sizes that remain.
            RunCase(n, options);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_merge_vs_sqlite: %s\n", e.what());
        return 1;
    }
    return 0;
}
