// A whole install stopped by SIGKILL just before each of its changes to the disk (the run's
// own code in a child process, counting the file layer's changes), then run again to its end.
// At every stop SYSTEM.INI is there, the old file or the new one, and MAIN.IDX opens with every
// record it held; the second run ends with 0 and leaves no temporary file of the first.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "whole_install.h"

namespace {

using wholeinstall::WholeInstall;

// The stops: every change of the run, or, for a longer run, this many spread evenly over it.
constexpr std::size_t kMostStops = 400;

std::string Describe(const win::testing::FileChange& c) {
    return std::string(win::testing::FileChangeKindName(c.kind)) + " " + c.host +
           (c.to.empty() ? "" : " -> " + c.to);
}

TEST(InterruptedRun, EveryStopLeavesSystemIniAndTheDatabaseWholeAndARerunCompletes) {
    // The reference: the same install uninterrupted, for the new SYSTEM.INI and database.
    // Reading the database closes it, which deletes its companion index: the runs start from
    // machines nobody has read.
    const auto oldDb = WholeInstall().Database();
    ASSERT_TRUE(oldDb.has_value());
    WholeInstall reference;
    const std::string oldIni = reference.Read("C:\\WINDOWS\\SYSTEM.INI");
    support::ChildRunOptions whole;
    whole.args = reference.Args();
    const auto full = support::RunSetupInChild(reference.machine, whole);
    ASSERT_EQ(full.result.exitStatus, 0) << full.result.err;
    const std::string newIni = reference.Read("C:\\WINDOWS\\SYSTEM.INI");
    ASSERT_NE(newIni.find("device=vshare.386"), std::string::npos);
    const auto newDb = reference.Database();
    ASSERT_TRUE(newDb.has_value());
    ASSERT_TRUE(newDb->count(0x14000100));
    const std::size_t total = full.changes.size();
    ASSERT_GT(total, 20u);

    std::vector<unsigned long> stops;
    const std::size_t count = std::min(total, kMostStops);
    for (std::size_t i = 0; i < count; ++i)
        stops.push_back(static_cast<unsigned long>(1 + i * total / count));

    std::printf("stopping the run before each of %zu of its %zu changes\n", stops.size(), total);
    for (unsigned long stop : stops) {
        WholeInstall run;
        const auto args = run.Args();
        support::ChildRunOptions options;
        options.args = args;
        options.stopAt = stop;
        const auto killed = support::RunSetupInChild(run.machine, options);
        ASSERT_EQ(killed.result.signal, SIGKILL) << "stop " << stop << " of " << total;
        const std::string at =
            "stopped before change " + std::to_string(stop) + " of " + std::to_string(total) +
            " (" + (killed.changes.empty() ? "?" : Describe(killed.changes.back())) + ")";

        if (run.machine.Exists("C:\\WINDOWS\\SYSTEM.INI")) {
            const std::string ini = run.Read("C:\\WINDOWS\\SYSTEM.INI");
            EXPECT_TRUE(ini == oldIni || ini == newIni) << "SYSTEM.INI is neither file, " << at;
        } else {
            ADD_FAILURE() << "no SYSTEM.INI, " << at;
        }
        const auto db = run.Database();
        EXPECT_TRUE(db.has_value()) << "MAIN.IDX does not open, " << at;
        for (const auto& [gid, bytes] : db ? *oldDb : support::Records{}) {
            auto it = db->find(gid);
            const bool rewritten =
                newDb->count(gid) != 0 && it != db->end() && it->second == newDb->at(gid);
            EXPECT_TRUE(it != db->end() && (it->second == bytes || rewritten))
                << "GID " << gid << " is gone or holds other bytes, " << at;
        }

        support::RunOptions again;
        again.args = args;
        const auto rerun = support::RunSetup(run.machine, support::SetupBinary(), again);
        EXPECT_EQ(rerun.exitStatus, 0) << "the run after: " << rerun.err << ", " << at;
        const auto left = run.Leftovers();
        std::ostringstream names;
        for (const auto& name : left)
            names << " " << name;
        EXPECT_TRUE(left.empty()) << "left after the run after:" << names.str() << ", " << at;
        EXPECT_EQ(run.Read("C:\\WINDOWS\\SYSTEM.INI"), newIni) << at;
        const auto dbAfter = run.Database();
        EXPECT_TRUE(dbAfter.has_value()) << "MAIN.IDX does not open after the run after, " << at;
        for (const auto& [gid, bytes] : dbAfter ? *newDb : support::Records{})
            EXPECT_TRUE(dbAfter->count(gid) && dbAfter->at(gid) == bytes)
                << "GID " << gid << " after the run after, " << at;
    }
}

}  // namespace
