// Whole runs of the setup that merge a shipped MERGE.DB and a merge member into the client's
// MAIN.IDX, checked record by record with idbtool and through the transcript's gauge events.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "install_e2e.h"
#include "support/package.h"
#include "support/run.h"

namespace {

using support::Bytes;
using support::ToBytes;

struct Listed {
    std::string type;
    std::string flags;
    unsigned long length = 0;
    unsigned long offset = 0;
    std::string state;
};

// "idbtool list" parsed: GID (as printed) → its headers in file order.
std::multimap<std::string, Listed> ListRecords(const std::filesystem::path& file) {
    auto run =
        support::RunProgram({support::ToolBinary("idbtool").string(), "list", file.string()});
    // An ASSERT here would not compile, since it returns without a value. After a failure the
    // function still parses whatever was printed.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // A multimap keeps equal keys in the order they were inserted, which is what holds the copies
    // of one GID in file order.
    std::multimap<std::string, Listed> out;
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);  // the column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string gid;
        Listed r;
        // Length and offset are read as decimal numbers; GID and flags stay text, so tests compare
        // them as printed, such as "0x20".
        fields >> gid >> r.type >> r.flags >> r.length >> r.offset >> r.state;
        out.insert({gid, r});
    }
    return out;
}

// With --raw the data comes without hex or an added newline, so it can be compared with a literal.
std::string ShowText(const std::filesystem::path& file, const std::string& gid) {
    auto run = support::RunProgram(
        {support::ToolBinary("idbtool").string(), "show", file.string(), gid, "--raw"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.out;
}

// Records go in with type t whatever their GID, and one flags value serves the whole image. A
// caller that sets 0x02 passes data already XORed with 0x5A.
Bytes Image(const std::vector<std::pair<std::uint32_t, Bytes>>& records,
            unsigned char flags = 0x20) {
    Bytes out = {'N', 'U', 'V', 'D', 'B', '-', '2', '5', 0};
    targettest::PutDword(out, targettest::kMainDatabaseId);
    out.insert(out.end(), 12, 0);
    for (const auto& [gid, data] : records) {
        targettest::PutRecord(out, gid, data, 't', flags);
    }
    return out;
}

class MergeRun : public ::testing::Test, public installe2e::InstallRun {
  protected:
    // DbVersion carries the main number in its low byte and the minor one in its high byte: 0x27
    // is 39 and 0x01 is 1. Both this and VersionString are later looked for in MAIN.IDX.
    void SetUp() override {
        package.AddFile("NUV.EXE", "new client program");
        package.VersionString = "2.6";
        package.DbVersion = 0x0127;  // 39.1
    }
    std::filesystem::path Main() { return machine.Host("C:\\HALVANA\\IDB\\MAIN.IDX"); }
};

TEST_F(MergeRun, MergeFileAndMemberReachMainRecordByRecord) {
    // XOR with the same byte undoes itself, so the merge can recover the plain text by applying
    // 0x5A once more.
    Bytes scrambled = ToBytes("plain again");
    for (auto& b : scrambled) {
        b ^= 0x5A;
    }
    package.AddFile("IDB\\MERGE.DB", Image({{0x14000044, ToBytes("ignored: the stamp follows")},
                                            {0x14000300, ToBytes("from merge.db")},
                                            {0x01000300, ToBytes("an image")}}));
    package.MergeMembersA = {"IDB\\EXTRA.DB"};
    package.AddRaw("IDB\\EXTRA.DB", Image({{0x14000400, scrambled}}, 0x20 | 0x02));

    // The qualified name is needed: GoogleTest's Test class has a Run of its own, so a bare call
    // would be ambiguous between the two bases.
    auto run = InstallRun::Run();
    ASSERT_EQ(run.exitStatus, 0) << run.err << run.transcriptText;

    auto records = ListRecords(Main());
    // A replaced record leaves its old header behind, so a GID may be listed more than once, but
    // exactly one copy may be live. If none is, a default Listed comes back and the field checks
    // fail too.
    auto live = [&](const std::string& gid) {
        Listed found;
        int count = 0;
        auto [a, b] = records.equal_range(gid);
        for (auto it = a; it != b; ++it) {
            if (it->second.state == "live") {
                found = it->second;
                ++count;
            }
        }
        EXPECT_EQ(count, 1) << gid;
        return found;
    };
    EXPECT_EQ(ShowText(Main(), "0x14000300"), "from merge.db");
    // The image typed this record t, yet MAIN.IDX has b; 0x01000300 becomes p with flags 0x00.
    // Type and flags are therefore not simply copied from the shipped file.
    EXPECT_EQ(live("0x14000300").type, "b");
    EXPECT_EQ(live("0x14000300").flags, "0x20");
    EXPECT_EQ(ShowText(Main(), "0x01000300"), "an image");
    EXPECT_EQ(live("0x01000300").type, "p");
    EXPECT_EQ(live("0x01000300").flags, "0x00");
    EXPECT_EQ(ShowText(Main(), "0x14000400"), "plain again");
    // The member's record came with 0x22; the scramble bit 0x02 is gone along with the scrambling.
    EXPECT_EQ(live("0x14000400").flags, "0x20");
    // The stamp: version bytes 39 and 1, and the version text over what MERGE.DB brought.
    auto version = support::RunProgram(
        {support::ToolBinary("idbtool").string(), "show", Main().string(), "0x14000006"});
    EXPECT_EQ(version.out, "00 27 01\n");
    // MERGE.DB brought another text for this GID, so finding 2.6 shows that the stamp is written
    // after the merge.
    EXPECT_EQ(ShowText(Main(), "0x14000044"), "2.6");
    EXPECT_EQ(live("0x14000044").type, "t");

    auto check =
        support::RunProgram({support::ToolBinary("idbtool").string(), "check", Main().string()});
    EXPECT_EQ(check.exitStatus, 0) << check.out;

    EXPECT_FALSE(machine.Exists("C:\\HALVANA\\IDB\\MERGE.DB"));
    EXPECT_FALSE(machine.Exists("C:\\HALVANA\\IDB\\EXTRA.DB"));
    EXPECT_FALSE(machine.Exists("C:\\HALVANA\\IDB\\MAIN.ind"));

    // Dialog 224 counts the member's bytes by tens; dialog 210 counts MERGE.DB's records.
    const long member = static_cast<long>(package.Members.back().installedSize);
    EXPECT_EQ(Gauge("range", 224), std::vector<long>{member / 10});
    // "plain again" is 11 bytes long, and integer division makes that position 1.
    EXPECT_EQ(Gauge("pos", 224), std::vector<long>{11 / 10});
    EXPECT_EQ(Gauge("range", 210), std::vector<long>{3});
    // The position starts over once while the range is set a single time; the last value reaches
    // the range of 3.
    EXPECT_EQ(Gauge("pos", 210), (std::vector<long>{1, 2, 1, 2, 3}));
    EXPECT_TRUE(Logged("Old version: 0.0"));
    EXPECT_TRUE(Logged("New version: 39.1"));
    // Three records from MERGE.DB and one from EXTRA.DB; the stamp adds no such line.
    EXPECT_EQ(LinesFrom("Wrote GID").size(), 4u);

    std::string winIni = Read("C:\\WINDOWS\\WIN.INI");
    EXPECT_NE(winIni.find("Installed=US"), std::string::npos);
    EXPECT_NE(winIni.find("AppPath=C:\\HALVANA"), std::string::npos);
}

// An interrupted write left the client's MAIN.IDX with a torn last record header. The merge
// must leave a file that opens, with every record it held and every record it wrote, so that
// the next run still finds the client.
TEST_F(MergeRun, TornTailOfMainIsCutOffAndTheNextRunStillFindsTheClient) {
    Bytes main = support::ReadHostFile(Main());
    const std::size_t whole = main.size();
    // Ten bytes are fewer than a record header needs, so the file ends inside one.
    const Bytes fragment = {'R', 'E', 0x06, 0, 0, 0x14, 0, 'b', 0x20, 0};
    main.insert(main.end(), fragment.begin(), fragment.end());
    support::WriteHostFile(Main(), main);
    package.AddFile("IDB\\MERGE.DB", Image({{0x14000300, ToBytes("from merge.db")},
                                            {0x14000301, ToBytes("another")}}));

    auto first = InstallRun::Run();
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(LinesFrom("Wrote GID").size(), 2u);
    EXPECT_TRUE(Logged("Cut a torn record of 10 bytes from the end of C:\\HALVANA\\IDB\\MAIN.IDX"));
    auto check =
        support::RunProgram({support::ToolBinary("idbtool").string(), "check", Main().string()});
    // The check fails on stray bytes between records as well as at the end, so status 0 means the
    // fragment was cut before anything was appended.
    EXPECT_EQ(check.exitStatus, 0) << check.out;
    EXPECT_EQ(ShowText(Main(), "0x14000300"), "from merge.db");
    EXPECT_EQ(ShowText(Main(), "0x14000301"), "another");
    EXPECT_EQ(ShowText(Main(), "0x14000044"), "2.6");
    const Bytes after = support::ReadHostFile(Main());
    // The first 25 bytes are the file header, which neither the cut nor the merge may change.
    EXPECT_TRUE(std::equal(main.begin(), main.begin() + 25, after.begin()));
    // Compared with the size before the fragment was added, so the growth must come from new
    // records.
    EXPECT_GT(after.size(), whole);

    package.AcceptedDbVersions.push_back(0x27);  // the build the first run stamped
    // This run opens the MAIN.IDX that the first one cut and extended. The failure line must be
    // absent and the client must be chosen as most recent.
    auto second = InstallRun::Run();
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_FALSE(Logged("IAB:DBO failed on C:\\HALVANA\\IDB\\MAIN.IDX"));
    EXPECT_TRUE(Logged("Most recent = C:\\HALVANA")) << second.err;
}

TEST_F(MergeRun, MissingMainDatabaseIsFatal22AndTheInstallIsUndone) {
    package.AddFile("IDB\\MERGE.DB", Image({{0x14000300, ToBytes("x")}}));
    // With -P the destination is taken as given, so the run gets to the merge without a
    // main database.
    std::filesystem::remove(machine.Host("C:\\HALVANA\\IDB\\MAIN.IDX"));
    const std::string winIniBefore = Read("C:\\WINDOWS\\WIN.INI");
    auto run = InstallRun::Run("", {"-P", "C:\\HALVANA"});
    EXPECT_EQ(run.exitStatus, 1) << run.transcriptText;
    EXPECT_TRUE(Logged("Fatal error #22")) << run.transcriptText;
    // Neither the program nor the merge file may remain after the fatal error, and WIN.INI must
    // not claim an installation.
    EXPECT_FALSE(machine.Exists("C:\\HALVANA\\NUV.EXE"));
    EXPECT_FALSE(machine.Exists("C:\\HALVANA\\IDB\\MERGE.DB"));
    EXPECT_EQ(Read("C:\\WINDOWS\\WIN.INI").find("Installed=US"), std::string::npos);
    // Looks at the text read before the run: the client's AppPath was already on record there.
    EXPECT_NE(winIniBefore.find("AppPath"), std::string::npos);
}

}  // namespace
