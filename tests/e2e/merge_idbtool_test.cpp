// The database tool as users and tests run it: files it creates, records it writes, what it
// lists and prints, and how its check reports damage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run.h"
#include "support/tempdir.h"

namespace {

using support::Bytes;

// Runs the idbtool binary as a separate process and judges it by exit status, printed text and the
// bytes it leaves on disk. A test names files in the fixture's temporary folder, drives the tool
// through Tool() and reads the result back with Read(). Expected offsets are worked out by hand
// from the layout: a 25-byte file header, then records of a 26-byte header and their data.
// Commands on one file build on each other, so their order matters.
class IdbTool : public ::testing::Test {
  protected:
    // Takes the arguments by value so that the binary's path can be put in front; callers pass the
    // subcommand and what follows it.
    support::RunResult Tool(std::vector<std::string> args) {
        args.insert(args.begin(), support::ToolBinary("idbtool").string());
        return support::RunProgram(args);
    }
    std::string File(const std::string& name) const { return (dir_.path() / name).string(); }
    Bytes Read(const std::string& name) const { return support::ReadHostFile(dir_.path() / name); }

    support::TempDir dir_{"nuvidbtool"};
};

// Zero bytes are kept. The range is not checked, so from + count must not exceed the size; callers
// assert the file's size first.
std::string Text(const Bytes& b, std::size_t from, std::size_t count) {
    return {b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count)};
}

TEST_F(IdbTool, CreatesEitherFileGenerationWithItsId) {
    ASSERT_EQ(Tool({"create", File("main.idx")}).exitStatus, 0);
    Bytes current = Read("main.idx");
    ASSERT_EQ(current.size(), 25u);
    // The explicit length is needed: without it the string would stop before the zero byte, which
    // is the signature's ninth.
    EXPECT_EQ(Text(current, 0, 9), std::string("NUVDB-25\0", 9));
    // The id is stored low byte first, so these bytes are 0x01000401, the value used when --id is
    // not given.
    EXPECT_EQ(Text(current, 9, 4), std::string("\x01\x04\x00\x01", 4));
    EXPECT_EQ(Text(current, 13, 12), std::string(12, '\0'));

    ASSERT_EQ(Tool({"create", "--old", "--id", "0x0A0B0C0D", File("old.db")}).exitStatus, 0);
    Bytes old = Read("old.db");
    ASSERT_EQ(old.size(), 10u);
    EXPECT_EQ(Text(old, 0, 6), std::string("DC\x0D\x0C\x0B\x0A", 6));

    // main.idx exists by now, so create must fail and leave its bytes alone; with --force the
    // 25-byte file gives way to a 10-byte one.
    auto again = Tool({"create", "--old", File("main.idx")});
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_EQ(Read("main.idx"), current);
    EXPECT_EQ(Tool({"create", "--old", "--force", File("main.idx")}).exitStatus, 0);
    EXPECT_EQ(Read("main.idx").size(), 10u);
}

TEST_F(IdbTool, PutsListsAndShowsRecords) {
    ASSERT_EQ(Tool({"create", File("m.db")}).exitStatus, 0);
    ASSERT_EQ(Tool({"put", File("m.db"), "0x14000044", "--text", "2.5", "--type", "t"}).exitStatus,
              0);
    ASSERT_EQ(Tool({"put", File("m.db"), "7", "--text", "secret", "--scramble"}).exitStatus, 0);
    support::WriteHostFile(dir_.path() / "bytes.bin", {0x00, 0x02, 0xFF});
    ASSERT_EQ(
        Tool({"put", File("m.db"), "0x01000001", "--from-file", File("bytes.bin"), "--type", "p"})
            .exitStatus,
        0);
    // Another length: the first copy is flagged, the new one appended.
    ASSERT_EQ(Tool({"put", File("m.db"), "0x14000044", "--text", "2.6b", "--type", "t"}).exitStatus,
              0);

    Bytes file = Read("m.db");
    // The scrambled record's data lies XORed in the file.
    const std::size_t secretAt = 25 + 26 + 3 + 26;
    // Offset 80 is 25 for the file header, 26 + 3 for the record before and 26 for this record's
    // own header. 's' is 0x73, so the stored byte is 0x29.
    EXPECT_EQ(file[secretAt], static_cast<unsigned char>('s' ^ 0x5A));

    auto list = Tool({"list", File("m.db")});
    ASSERT_EQ(list.exitStatus, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = list.out.find('\n', at)) != std::string::npos;
         at = end + 1) {
        lines.push_back(list.out.substr(at, end - at));
    }
    // One title line and four headers: the replaced copy is still listed.
    ASSERT_EQ(lines.size(), 5u) << list.out;
    auto fields = [](const std::string& line) {
        std::vector<std::string> out;
        std::size_t at = 0;
        // A run of spaces counts as one separator. For the last field end is npos, so substr takes
        // the rest of the line, and moving at to the line's size ends the loop.
        while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
            std::size_t end = line.find(' ', at);
            out.push_back(line.substr(at, end - at));
            at = end == std::string::npos ? line.size() : end;
        }
        return out;
    };
    using F = std::vector<std::string>;
    // The fifth column is where the record's header starts: 25, then 25 + 26 + 3 = 54, 54 + 26 + 6
    // = 86 and 86 + 26 + 3 = 115. Flags 0x24 are 0x20 plus 0x04 for deleted; 0x22 is 0x20 plus
    // 0x02 for scrambled.
    EXPECT_EQ(fields(lines[1]), (F{"0x14000044", "t", "0x24", "3", "25", "deleted"}));
    EXPECT_EQ(fields(lines[2]), (F{"0x00000007", "b", "0x22", "6", "54", "live"}));
    EXPECT_EQ(fields(lines[3]), (F{"0x01000001", "p", "0x00", "3", "86", "live"}));
    EXPECT_EQ(fields(lines[4]), (F{"0x14000044", "t", "0x20", "4", "115", "live"}));

    EXPECT_EQ(Tool({"show", File("m.db"), "7", "--raw"}).out, "secret");
    EXPECT_EQ(Tool({"show", File("m.db"), "0x14000044", "--text"}).out, "2.6b\n");
    // 16777217 is 0x01000001 in decimal, so this also shows that both notations reach the same
    // record. Without a format switch the data is printed as hex.
    EXPECT_EQ(Tool({"show", File("m.db"), "16777217"}).out, "00 02 ff\n");
    EXPECT_EQ(Tool({"show", File("m.db"), "0x99"}).exitStatus, 1);
    EXPECT_EQ(Tool({"check", File("m.db")}).exitStatus, 0);
}

TEST_F(IdbTool, OldFileRefusesARecordItsLengthFieldCannotHold) {
    ASSERT_EQ(Tool({"create", "--old", File("old.db")}).exitStatus, 0);
    // 70000 is above 65535, the largest value that fits in 16 bits.
    support::WriteHostFile(dir_.path() / "big.bin", Bytes(70000, 'x'));
    auto put = Tool({"put", File("old.db"), "1", "--from-file", File("big.bin")});
    EXPECT_EQ(put.exitStatus, 1);
    EXPECT_NE(put.err.find("70000 bytes"), std::string::npos) << put.err;
    // Still the bare 10-byte header: the refused put appended nothing.
    EXPECT_EQ(Read("old.db").size(), 10u);

    ASSERT_EQ(Tool({"create", File("new.db")}).exitStatus, 0);
    ASSERT_EQ(Tool({"put", File("new.db"), "1", "--from-file", File("big.bin")}).exitStatus, 0);
    EXPECT_EQ(Tool({"show", File("new.db"), "1", "--raw"}).out, std::string(70000, 'x'));
}

TEST_F(IdbTool, CheckReportsDamageWithExitStatusOne) {
    ASSERT_EQ(Tool({"create", File("good.db")}).exitStatus, 0);
    for (const char* text : {"one", "two", "three"}) {
        // text[1] is promoted to int, so the GIDs are character codes: 110, 119 and 104. They
        // differ, so no put replaces an earlier record.
        ASSERT_EQ(
            Tool({"put", File("good.db"), std::to_string(text[1]), "--text", text}).exitStatus, 0);
    }
    Bytes good = Read("good.db");
    auto ok = Tool({"check", File("good.db")});
    EXPECT_EQ(ok.exitStatus, 0);
    EXPECT_NE(ok.out.find("ok"), std::string::npos);

    struct Case {
        const char* name;
        Bytes bytes;
        const char* says;
    };
    Bytes garbage = good;
    // The ten bytes push the first record from 25 to 35, where good headers follow one another and
    // the check can pick up again.
    garbage.insert(garbage.begin() + 25, 10, 'G');
    Bytes garbageBeforeLast = good;
    // The first two records take 26 + 3 = 29 bytes each, so the last one starts at 83. With a
    // single header after the garbage, the check cannot resynchronise.
    garbageBeforeLast.insert(garbageBeforeLast.begin() + 25 + 29 + 29, 10, 'G');
    // Removes two of the five data bytes of "three"; the header stays whole but promises more than
    // is left.
    Bytes cut(good.begin(), good.end() - 2);
    Bytes cutHeader(good.begin(), good.begin() + 25 + 29 + 10);
    Bytes noHeader(good.begin() + 25, good.end());
    const Case cases[] = {
        {"garbage before two records", garbage, "bad record header at 25: resynchronised at 35"},
        {"garbage before the last record", garbageBeforeLast, "no two good headers follow"},
        {"last record cut", cut, "run past the end of the file"},
        {"cut inside a header", cutHeader, "the file ends inside a record header"},
        {"no file header", noHeader, "file header: missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::WriteHostFile(dir_.path() / "bad.db", c.bytes);
        auto check = Tool({"check", File("bad.db")});
        EXPECT_EQ(check.exitStatus, 1) << check.out;
        EXPECT_NE(check.out.find(c.says), std::string::npos) << check.out;
    }
    EXPECT_EQ(Tool({"check", File("missing.db")}).exitStatus, 1);
}

// A MAIN.IDX whose last record header an interrupted write cut short: it opened before the put
// and must open after it with every record it held.
TEST_F(IdbTool, PutIntoAFileWithATornTailLeavesAFileThatOpens) {
    // 65 bytes: a 25-byte file header, a whole record of 26 + 4 bytes and a 10-byte fragment. The
    // record's header holds marker, GID, length, type and flags, and its last four bytes repeat
    // the record's own offset, 25.
    const Bytes partialTail = {'N', 'U', 'V', 'D', 'B', '-', '2', '5', 0, 0x01, 0x04, 0x00, 0x01, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               // the version record, build 2
                               'R', '2', 'D', '2', 0x06, 0, 0, 0x14, 4, 0, 0, 0, 'b', 0x20, 0, 0, 0,
                               0, 0, 0, 0, 0, 25, 0, 0, 0, 0, 2, 0, 0,
                               // ten bytes of a header
                               'R', 'E', 0x06, 0, 0, 0x14, 0, 'b', 0x20, 0};
    support::WriteHostFile(dir_.path() / "main.idx", partialTail);
    auto before = Tool({"check", File("main.idx")});
    EXPECT_EQ(before.exitStatus, 1);
    EXPECT_NE(before.out.find("the file ends inside a record header"), std::string::npos);

    // put has to drop the fragment before it appends, or the new header would sit behind ten stray
    // bytes and the check below would fail.
    ASSERT_EQ(Tool({"put", File("main.idx"), "0x14000100", "--text", "x"}).exitStatus, 0);
    auto after = Tool({"check", File("main.idx")});
    EXPECT_EQ(after.exitStatus, 0) << after.out;
    EXPECT_EQ(Tool({"show", File("main.idx"), "0x14000100", "--raw"}).out, "x");
    EXPECT_EQ(Tool({"show", File("main.idx"), "0x14000006"}).out, "00 02 00 00\n");
    // 55 bytes were whole before the put, so the size of 82 leaves no room for the fragment.
    EXPECT_EQ(Read("main.idx").size(), 55u + 26 + 1);

    // A record whose data runs past the end is listed as torn; show gives the copy before it.
    Bytes torn = Read("main.idx");
    // The header claims nine data bytes but two follow. Its offset field, 82, is the end of the
    // file it is appended to.
    const Bytes cut = {'R', '2', 'D', '2', 0x06, 0, 0, 0x14, 9,  0, 0, 0, 'b', 0x20,
                       0,   0,   0,   0,   0,    0, 0, 0,    82, 0, 0, 0, 7,   7};
    torn.insert(torn.end(), cut.begin(), cut.end());
    support::WriteHostFile(dir_.path() / "main.idx", torn);
    auto list = Tool({"list", File("main.idx")});
    EXPECT_NE(list.out.find("82 torn"), std::string::npos) << list.out;
    EXPECT_EQ(Tool({"show", File("main.idx"), "0x14000006"}).out, "00 02 00 00\n");
}

TEST_F(IdbTool, HelpNamesEverySubcommand) {
    auto help = Tool({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    // A new subcommand is covered once its name is added to this list.
    for (const char* sub : {"create", "list", "show", "put", "check"}) {
        EXPECT_NE(help.out.find(sub), std::string::npos) << sub;
    }
}

}  // namespace
