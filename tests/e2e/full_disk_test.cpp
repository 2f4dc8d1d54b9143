// A whole install with the disk full at each of its writes in turn. A first run, with room,
// lists every write and how much of the drive the run had used before it; each later run gets
// [disk X] FreeBytes set to the middle of one write, so that this write comes up short unless
// one before it did, or a check for room refused it first (the sweep's table says which). Every
// run ends with its code, a user stop or a user exit, or completes (where the program gives up a
// file it had set aside, or where its steps do not ask whether a write went through: the
// Program Manager item, VERSION.INF, WIN.INI, the log); it never dies or hangs. SYSTEM.INI and
// MAIN.IDX stay whole, nothing outside the destination and the Windows folder changes, and the
// log is written where there is room for it (and where the summary line says, once a run ends
// with one). NUV_SWEEP_TABLE=FILE appends the sweep's table to FILE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "whole_install.h"

namespace {

using wholeinstall::Layout;
using wholeinstall::WholeInstall;
using Change = win::testing::FileChange;

constexpr unsigned long long kRoomy = 30000000;
// Answers the first disk-space prompt with Retry; the next takes its default, Cancel.
constexpr const char* kAnswers = "retry retry\n";

// How many bytes a change takes from its drive.
long long Growth(const Change& c) {
    if (c.kind == Change::Kind::Write)
        return std::max(0LL, c.offset + c.count - c.sizeBefore);
    if (c.kind == Change::Kind::Replace)
        return std::max(0LL, c.count - c.sizeBefore);
    return 0;
}

// The DOS path of a host path of the machine.
std::string Dos(const WholeInstall& run, const std::string& host) {
    const std::string root = run.machine.Root().string() + "/drive_";
    if (host.rfind(root, 0) != 0)
        return host;
    std::string dos = std::string(1, host[root.size()]) + ":";
    for (char c : host.substr(root.size() + 1))
        dos += c == '/' ? '\\' : c;
    return dos.size() == 2 ? dos + "\\" : dos;
}

std::string WhatIsWritten(const std::string& dos, bool replacesSetAside) {
    std::string upper = dos;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto ends = [&](const std::string& tail) {
        return upper.size() >= tail.size() && upper.substr(upper.size() - tail.size()) == tail;
    };
    if (upper.find("\\~DEC") != std::string::npos)
        return "temporary archive";
    if (ends("\\NUVSITMP.SHT"))
        return "SYSTEM.INI copy";
    if (ends("\\SYSTEM.NUV"))
        return "SYSTEM.INI backup";
    if (ends("\\DOSGAME.PIF"))
        return "PIF";
    if (ends("\\PMGROUP.$$$"))
        return "group file";
    if (ends("\\PROGMAN.INI"))
        return "PROGMAN.INI";
    if (ends("\\MAIN.IDX"))
        return "MAIN.IDX append";
    if (ends("\\UPDATE.LOG"))
        return "log";
    if (ends("\\VERSION.INF"))
        return "VERSION.INF";
    if (ends("\\WIN.INI"))
        return "WIN.INI";
    if (upper.find("\\WINDOWS\\SYSTEM\\") != std::string::npos)
        return "system file copy";
    return replacesSetAside ? "member (old file set aside)" : "member";
}

// The first change of a run that the drive had no room for.
std::optional<std::size_t> FirstShort(const std::vector<Change>& changes, char drive) {
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change& c = changes[i];
        if (c.drive == drive && c.freeBefore &&
            static_cast<unsigned long long>(Growth(c)) > *c.freeBefore)
            return i;
    }
    return std::nullopt;
}

struct Sweep {
    std::string name;
    char client;
    Layout layout;
    char full;                  // the drive whose FreeBytes is swept
    bool tempOnClient = false;  // the temporary folder on the client's drive (else C:\WINDOWS)
    // The drives' sectors: one byte makes clusters of one byte, so that the space check asks
    // for no more than the files' own sizes (while a drive then shows 64 KB free at most).
    int bytesPerSector = 512;
};

void PrintTo(const Sweep& sweep, std::ostream* out) {
    *out << sweep.name;
}

// Bytes in the files of a drive's host folder.
unsigned long long DriveBytes(const WholeInstall& run, char drive) {
    unsigned long long bytes = 0;
    const auto folder = run.machine.Host(std::string(1, drive) + ":\\");
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            bytes += e.file_size();
    return bytes;
}

// The update.log files a run left, with their texts.
std::vector<std::pair<std::string, std::string>> Logs(const WholeInstall& run) {
    std::vector<std::pair<std::string, std::string>> logs;
    for (const std::string& place :
         {run.dest + "\\update.log", std::string("C:\\update.log"),
          std::string("C:\\WINDOWS\\TEMP\\update.log"), std::string("D:\\TEMP\\update.log")}) {
        if (run.machine.Exists(place))
            logs.emplace_back(place, run.Read(place));
    }
    return logs;
}

class FullDisk : public ::testing::TestWithParam<Sweep> {};

TEST_P(FullDisk, EveryWriteCutShortEndsTheRunSoundly) {
    const Sweep sweep = GetParam();
    auto prepare = [&](WholeInstall& run, unsigned long long freeBytes) {
        if (sweep.tempOnClient) {
            run.machine.MakeDir(std::string(1, sweep.client) + ":\\TEMP");
            run.machine.Set("windows", "TempDir", std::string(1, sweep.client) + ":\\TEMP");
        }
        for (char drive : {'C', sweep.client}) {
            const std::string section = std::string("disk ") + drive;
            run.machine.Set(section, "BytesPerSector", std::to_string(sweep.bytesPerSector));
            run.machine.Set(section, "SectorsPerCluster", "1");
            run.machine.Set(section, "FreeBytes",
                            std::to_string(drive == sweep.full ? freeBytes : kRoomy));
        }
    };

    // Reading the database closes it, which deletes its companion index: the runs compared
    // start from machines nobody has read.
    const auto oldDb = WholeInstall(sweep.client, sweep.layout).Database();
    ASSERT_TRUE(oldDb.has_value());
    WholeInstall first(sweep.client, sweep.layout);
    prepare(first, kRoomy);
    const std::string oldIni = first.Read("C:\\WINDOWS\\SYSTEM.INI");
    support::ChildRunOptions roomy;
    roomy.args = first.Args();
    roomy.answers = kAnswers;
    const auto trace = support::RunSetupInChild(first.machine, roomy);
    ASSERT_EQ(trace.result.exitStatus, 0) << trace.result.err;
    ASSERT_FALSE(FirstShort(trace.changes, sweep.full).has_value());
    const std::string newIni = first.Read("C:\\WINDOWS\\SYSTEM.INI");
    const auto newDb = first.Database();
    ASSERT_TRUE(newDb.has_value());

    std::ostringstream table;
    std::set<std::string> kinds;
    int exact = 0;
    std::set<std::string> setAside;
    for (std::size_t k = 0; k < trace.changes.size(); ++k) {
        const Change& point = trace.changes[k];
        if (point.kind == Change::Kind::Rename && point.to.find("~OLD") != std::string::npos)
            setAside.insert(point.host);
        const long long growth = Growth(point);
        if (point.drive != sweep.full || growth <= 0)
            continue;
        const unsigned long long used = kRoomy - *point.freeBefore;
        const unsigned long long freeBytes = used + static_cast<unsigned long long>(growth + 1) / 2;
        const std::string what =
            WhatIsWritten(Dos(first, point.host), setAside.count(point.host) != 0);
        const std::string where = Dos(first, point.host) + " +" + std::to_string(growth);

        WholeInstall run(sweep.client, sweep.layout);
        prepare(run, freeBytes);
        const auto outside = run.Outside();
        std::map<char, unsigned long long> startBytes;
        for (char drive : {'C', sweep.client})
            startBytes[drive] = DriveBytes(run, drive);
        support::ChildRunOptions options;
        options.args = run.Args();
        options.answers = kAnswers;
        const auto cut = support::RunSetupInChild(run.machine, options);
        const std::string at =
            sweep.name + ", " + what + " " + where + ", FreeBytes " + std::to_string(freeBytes);

        const auto shortAt = FirstShort(cut.changes, sweep.full);
        std::string firstShort;
        if (!shortAt) {
            firstShort = "none: refused before writing";
        } else if (*shortAt == k && Dos(run, cut.changes[k].host) == Dos(first, point.host)) {
            firstShort = "this write";
            ++exact;
            kinds.insert(what);
        } else {
            // Up to the first write cut short a run goes as the one with room did; a write that
            // this one made elsewhere shows that a check for room sent it another way first.
            const Change& cutShort = cut.changes[*shortAt];
            const bool sameWay =
                *shortAt < k && cutShort.kind == trace.changes[*shortAt].kind &&
                Dos(run, cutShort.host) == Dos(first, trace.changes[*shortAt].host);
            firstShort = (sameWay ? "earlier: " : "on another way: ") +
                         WhatIsWritten(Dos(run, cutShort.host), setAside.count(point.host) != 0) +
                         " " + Dos(run, cutShort.host);
        }
        EXPECT_EQ(cut.result.signal, 0) << at << "\n" << cut.result.err;
        const int status = cut.result.exitStatus;
        EXPECT_TRUE(status >= 0 && status <= 3) << "exit " << status << ", " << at;

        std::vector<std::string> faults;
        const std::string ini = run.Read("C:\\WINDOWS\\SYSTEM.INI");
        if (!run.machine.Exists("C:\\WINDOWS\\SYSTEM.INI"))
            faults.push_back("no SYSTEM.INI");
        else if (ini != oldIni && ini != newIni)
            faults.push_back("SYSTEM.INI neither file");
        const auto db = run.Database();
        if (!db) {
            faults.push_back("MAIN.IDX does not open");
        } else {
            for (const auto& [gid, bytes] : *oldDb) {
                auto it = db->find(gid);
                const bool rewritten =
                    it != db->end() && newDb->count(gid) != 0 && it->second == newDb->at(gid);
                if (it == db->end() || (it->second != bytes && !rewritten))
                    faults.push_back("MAIN.IDX lost GID " + std::to_string(gid));
            }
        }
        if (const auto now = run.Outside(); now != outside) {
            std::string which;
            for (const auto& [path, facts] : now)
                if (!outside.count(path) || outside.at(path) != facts)
                    which += " " + Dos(run, path);
            for (const auto& [path, facts] : outside)
                if (!now.count(path))
                    which += " " + Dos(run, path) + " (gone)";
            faults.push_back("changed outside:" + which);
        }
        // The log goes where there is room for it; on a drive with none it cannot be written.
        const auto logs = Logs(run);
        bool logged = false;
        for (const auto& [place, text] : logs)
            logged = logged || text.find("Peak handles = ") != std::string::npos;
        long long logSize = 0;
        for (const Change& c : cut.changes)
            if (c.kind == Change::Kind::Write && Dos(run, c.host).size() > 10 &&
                WhatIsWritten(Dos(run, c.host), false) == "log")
                logSize = std::max(logSize, c.offset + c.count);
        std::string room;
        for (char drive : {'C', sweep.client}) {
            const unsigned long long start = drive == sweep.full ? freeBytes : kRoomy;
            const long long taken = static_cast<long long>(DriveBytes(run, drive)) -
                                    static_cast<long long>(startBytes[drive]);
            const long long left = static_cast<long long>(start) - taken;
            if (logSize > 0 && left >= logSize && room.find(drive) == std::string::npos)
                room += drive;
        }
        if (!logged && !room.empty())
            faults.push_back("no whole log, though drive " + room + ": had room for it");
        // The summary line says where the log went: that file holds it whole.
        const std::string& err = cut.result.err;
        if (const auto named = err.find("update.log written to "); named != std::string::npos) {
            const auto open = err.find('(', named);
            const auto close = err.find(')', open);
            const std::string host = open == std::string::npos || close == std::string::npos
                                         ? std::string()
                                         : err.substr(open + 1, close - open - 1);
            const std::string text =
                std::filesystem::exists(host) ? support::ReadHostText(host) : std::string();
            if (text.find("Peak handles = ") == std::string::npos)
                faults.push_back("the summary names " + host + ", which holds no whole log");
        } else if (err.find("update.log not written") != std::string::npos && logged) {
            faults.push_back("the summary says no log was written, and one was");
        }
        for (const auto& fault : faults)
            ADD_FAILURE() << fault << ", " << at;

        std::string logPlaces;
        for (const auto& [place, text] : logs)
            logPlaces += (logPlaces.empty() ? "" : " ") + place + (text.empty() ? " (empty)" : "");
        table << "| " << sweep.name << " | " << what << " | " << where << " | " << freeBytes
              << " | " << firstShort << " | " << status << " | "
              << (faults.empty() ? "ok" : [&] {
                     std::string all;
                     for (const auto& f : faults)
                         all += (all.empty() ? "" : "; ") + f;
                     return all;
                 }())
              << " | " << (logPlaces.empty() ? "none" : logPlaces) << " |\n";
    }
    EXPECT_GT(exact, 0) << "no write of " << sweep.name << " could be cut short alone";
    if (const char* file = std::getenv("NUV_SWEEP_TABLE")) {
        std::ofstream out(file, std::ios::app);
        out << table.str();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, FullDisk,
    ::testing::Values(Sweep{"C: client", 'C', Layout::Staircase, 'C'},
                      Sweep{"D: client, C: swept", 'D', Layout::Small, 'C'},
                      Sweep{"D: client and temporary folder, C: swept", 'D', Layout::Small, 'C',
                            true},
                      Sweep{"D: client, D: swept", 'D', Layout::Small, 'D', false, 1}),
    [](const ::testing::TestParamInfo<Sweep>& param) { return std::to_string(param.index); });

}  // namespace
