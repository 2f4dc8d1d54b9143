/*
 * Builds install packages in memory, writes them to a host file, and checks what the setup's
 * reader makes of them: the setup-info fields, the file table, the merge tables, member copies and
 * destination paths. Control runs from a builder through OpenPackage to ReadSetupInfo, which fill
 * globals such as SetupInfo, FileTable and the flags; the tests then compare those globals with
 * the builder. Failures show as a false return plus a number in FatalErrorCode. Since this state
 * is global, a test that reads several packages calls ReleasePackage and clears the code between
 * them.
 */
#include <cstring>
#include <string>

#include "platform/kernel.h"
#include "res/register.h"
#include "setup/driver.h"
#include "support/package.h"
#include "support/process_fixture.h"
#include "support/tempdir.h"

namespace spinetest {
namespace {

// The two helpers split at the point where failures differ. Open stops once the file is open, so a
// test can assert that step and then pin the failure on ReadSetupInfo; Read runs both steps and
// suits packages that should parse.
class PackageTest : public SetupFixture {
  protected:
    // One folder per test. Open writes the same package.bin in it each time, so a test with
    // several packages releases the earlier one before it opens the next.
    support::TempDir files{"nuvpkg"};

    // Writes the bytes as an install file and opens it as option X would.
    bool Open(const support::Bytes& bytes) {
        auto path = files.path() / "package.bin";
        support::WriteHostFile(path, bytes);
        // The path goes in through the option parser rather than straight into PackagePath, so
        // these tests also depend on -X being parsed correctly.
        ParseOptions(("-X " + path.string()).c_str());
        // Opening does not look at the contents: even an empty file opens, and its lack of a block
        // is reported later by ReadSetupInfo.
        return OpenPackage();
    }
    bool Read(const support::PackageBuilder& builder) {
        return Open(builder.Build()) && ReadSetupInfo();
    }
};

// Takes the bytes by value, so the caller's package stays whole and can be cut again at another
// size. A size above the current one would pad with zeros instead of cutting.
support::Bytes Cut(support::Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST_F(PackageTest, ReadsEveryFieldAndList) {
    support::PackageBuilder p;
    p.SpareText = "spare";
    p.GroupName = "Halvana";
    p.ItemTitle = "Halvana 2";
    p.ItemFile = "NUV.EXE";
    p.FrameTitle = "Halvana Update";
    p.VersionString = "2.1";
    p.WelcomeText = "Welcome.\nTwo lines.";
    p.NotFoundText = "Halvana 2.0";
    p.LaunchProgram = "NUVREG.EXE";
    p.WriteVersionInf = 1;
    p.DbVersion = 0x0102;
    // The second value has all 32 bits set, so a reader that kept 16 bits or extended a sign
    // wrongly would not return 0xFFFFFFFF.
    p.SpareDwords = {7, 0xFFFFFFFF};
    p.SparePairs = {{"a", "b"}};
    p.RenameRules = {{"*.CFG", ""}, {"OLD.EXE", "NEW.EXE"}};
    p.DestSubdirs = {"IDB", "DOWNLOAD"};
    p.WinDirDeletes = {"NUVOLD.INI"};
    p.DestDeletes = {"*.TMP"};
    p.AcceptedDbVersions = {0x0102, 0x0103};
    p.SpareWords = {9};
    p.AddFile("NUV.EXE", std::string(1000, 'n'));
    ASSERT_TRUE(Read(p));
    const SetupInfoData& s = SetupInfo;
    EXPECT_STREQ(s.SpareText, "spare");
    EXPECT_STREQ(s.GroupName, "Halvana");
    EXPECT_STREQ(s.ItemTitle, "Halvana 2");
    EXPECT_STREQ(s.ItemFile, "NUV.EXE");
    EXPECT_STREQ(s.FrameTitle, "Halvana Update");
    EXPECT_STREQ(s.VersionString, "2.1");
    EXPECT_STREQ(s.WelcomeText, "Welcome.\nTwo lines.");
    EXPECT_STREQ(s.NotFoundText, "Halvana 2.0");
    EXPECT_STREQ(s.LaunchProgram, "NUVREG.EXE");
    // This field is not set above, so the builder's default must come back as an empty string.
    EXPECT_STREQ(s.NotFirstDisk, "");
    EXPECT_EQ(WriteVersionInf, 1);
    EXPECT_EQ(s.DbVersion, 0x0102);
    ASSERT_EQ(s.SpareDwordCount, 2);
    EXPECT_EQ(s.SpareDwords[1], 0xFFFFFFFFu);
    ASSERT_EQ(s.RenameRules.count, 2);
    EXPECT_STREQ(s.RenameRules.firsts[0], "*.CFG");
    // In a paired list an empty partner is a real empty string. A list of single names, such as
    // DestSubdirs below, has no partner array at all, so code must check partners for null before
    // indexing it.
    EXPECT_STREQ(s.RenameRules.partners[0], "");
    EXPECT_STREQ(s.RenameRules.partners[1], "NEW.EXE");
    ASSERT_EQ(s.DestSubdirs.count, 2);
    EXPECT_STREQ(s.DestSubdirs.firsts[1], "DOWNLOAD");
    EXPECT_EQ(s.DestSubdirs.partners, nullptr);
    EXPECT_STREQ(s.WinDirDeletes.firsts[0], "NUVOLD.INI");
    EXPECT_STREQ(s.DestDeletes.firsts[0], "*.TMP");
    // An empty list has a count of 0 and a null array, and its merge table is not created. Callers
    // have to test the count or the pointer before they touch an entry.
    EXPECT_EQ(s.MergeMembersA.count, 0);
    EXPECT_EQ(s.MergeMembersA.firsts, nullptr);
    EXPECT_EQ(MergeTableA, nullptr);
    EXPECT_EQ(MergeTableB, nullptr);
    ASSERT_EQ(s.AcceptedDbVersionCount, 2);
    EXPECT_EQ(s.AcceptedDbVersions[1], 0x0103);
    EXPECT_EQ(s.SpareWords[0], 9);
    ASSERT_NE(FileTable, nullptr);
    ASSERT_EQ(FileTable->count, 1);
    EXPECT_STREQ(FileTable->entries[0]->name, "NUV.EXE");
    EXPECT_EQ(FileTable->entries[0]->installedSize, 1000u);
    EXPECT_EQ(FileTable->totalInstalled, 1000u);
    EXPECT_STREQ(LocatorText, "");
}

// The table stores no offsets, so the reader derives them: the first member starts where the
// header ends, and each later one starts after the stored bytes of those before it. The empty
// member adds nothing, so EMPTY and SUB\B.TXT share one offset.
TEST_F(PackageTest, DataOffsetsFollowTheTableBackToBack) {
    support::PackageBuilder p;
    p.AddRaw("dunzip.dll", support::Bytes(10, 1));
    p.AddFile("A.TXT", "aaaa");
    p.AddRaw("EMPTY", {});
    p.AddFile("SUB\\B.TXT", std::string(5000, 'b'));
    ASSERT_TRUE(Read(p));
    std::size_t position = p.BuildHeader().size();
    ASSERT_EQ(FileTable->count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(FileTable->entries[i]->dataOffset, position) << i;
        EXPECT_EQ(FileTable->entries[i]->storedSize, p.Members[i].stored.size()) << i;
        position += p.Members[i].stored.size();
    }
    // The total counts installed sizes, not stored ones: 10 + 4 + 0 + 5000 = 5014, however small
    // the compressed members are in the package.
    EXPECT_EQ(FileTable->totalInstalled, 10u + 4u + 0u + 5000u);
}

TEST_F(PackageTest, CommandLineFlagsWinOverTheBlocksWords) {
    support::PackageBuilder p;
    p.SkipModem = 0;
    p.QuietFinish = 0;
    p.WriteVersionInf = 0;
    // Set before the package is read, as the command line would have done. The zeros in the block
    // must not clear them.
    SkipModem = QuietFinish = WriteVersionInf = 1;
    ASSERT_TRUE(Read(p));
    EXPECT_EQ(SkipModem, 1);
    EXPECT_EQ(QuietFinish, 1);
    EXPECT_EQ(WriteVersionInf, 1);
}

TEST_F(PackageTest, BlockWordsSetFlagsTheCommandLineLeftOff) {
    support::PackageBuilder p;
    p.SkipModem = 1;
    // A value other than 0 or 1 shows that the block's word is taken over as it stands and is not
    // reduced to a yes or no.
    p.QuietFinish = 2;
    p.WriteVersionInf = 1;
    ASSERT_TRUE(Read(p));
    EXPECT_EQ(SkipModem, 1);
    EXPECT_EQ(QuietFinish, 2);
    EXPECT_EQ(WriteVersionInf, 1);
}

TEST_F(PackageTest, MergeSumsAndTables) {
    support::PackageBuilder p;
    // The first two names differ only in case and match the same member, so the lookup ignores
    // case. List A then sums to 100 + 30 = 130 and list B to 30 + 5 = 35.
    p.MergeMembersA = {"idb\\merge.db", "IDB\\MERGE.DB", "IDB\\BOTH.DB"};
    p.MergeMembersB = {"IDB\\BOTH.DB", "IDB\\ONLYB.DB"};
    p.AddFile("NUV.EXE", std::string(7, 'x'));
    p.AddRaw("IDB\\MERGE.DB", support::Bytes(100, 2));
    p.AddRaw("IDB\\BOTH.DB", support::Bytes(30, 3));
    p.AddRaw("IDB\\ONLYB.DB", support::Bytes(5, 4));
    ASSERT_TRUE(Read(p));
    // A name listed twice counts once; a name in both lists counts in both.
    EXPECT_EQ(MergeSizeA, 130u);
    EXPECT_EQ(MergeSizeB, 35u);
    ASSERT_NE(MergeTableA, nullptr);
    ASSERT_NE(MergeTableB, nullptr);
    ASSERT_EQ(MergeTableA->count, 3);
    // Merge tables point at the file table's own entries and keep one slot per list entry,
    // duplicates included. The count is therefore 3 although the sum took the repeated member
    // once.
    EXPECT_EQ(MergeTableA->entries[0], FileTable->entries[1]);
    EXPECT_EQ(MergeTableA->entries[1], FileTable->entries[1]);
    EXPECT_EQ(MergeTableA->entries[2], FileTable->entries[2]);
    ASSERT_EQ(MergeTableB->count, 2);
    EXPECT_EQ(MergeTableB->entries[0], FileTable->entries[2]);
    EXPECT_EQ(MergeTableB->entries[1], FileTable->entries[3]);
}

// A merge-list name that stands for no member leaves the merge nothing to read: the package is
// refused as it is read, with the entry named in the log.
TEST_F(PackageTest, AMergeListNameWithoutItsMemberIsRefusedWith6) {
    // Lists a and b go into the two merge lists and members into the file table. Entry numbers in
    // the expected log line start at 1. IDB\MERGE.D is a prefix of the member IDB\MERGE.DB, which
    // shows that the whole name has to match.
    struct Case {
        std::vector<std::string> a, b;
        std::vector<std::string> members;
        const char* line;
    } cases[] = {
        {{"IDB\\GHOST.DB", "IDB\\EXTRA.DB"},
         {},
         {"NUV.EXE", "IDB\\EXTRA.DB"},
         "Package: MergeMembersA entry 1, IDB\\GHOST.DB, names no member"},
        {{"IDB\\EXTRA.DB"},
         {"IDB\\MERGE.DB", "IDB\\MERGE.D"},
         {"IDB\\MERGE.DB", "IDB\\EXTRA.DB"},
         "Package: MergeMembersB entry 2, IDB\\MERGE.D, names no member"},
        // One mutated byte of the table's count leaves a list with no members at all.
        {{"IDB\\EXTRA.DB"},
         {},
         {},
         "Package: MergeMembersA entry 1, IDB\\EXTRA.DB, names no member"},
        // The folder is part of the name.
        {{"EXTRA.DB"},
         {},
         {"IDB\\EXTRA.DB"},
         "Package: MergeMembersA entry 1, EXTRA.DB, names no member"},
    };
    UseDestination();
    for (const Case& c : cases) {
        support::PackageBuilder p;
        p.MergeMembersA = c.a;
        p.MergeMembersB = c.b;
        for (const auto& name : c.members)
            p.AddRaw(name, support::Bytes(8, 1));
        // Opening must succeed, so that the 6 below can come from ReadSetupInfo alone.
        ASSERT_TRUE(Open(p.Build()));
        EXPECT_FALSE(ReadSetupInfo()) << c.line;
        EXPECT_EQ(FatalErrorCode, 6u) << c.line;
        FatalErrorCode = 0;  // the log then goes to the destination
        LogFlush();
        EXPECT_EQ(machine.ReadFile("C:\\HALVANA\\update.log"), std::string(c.line) + "\r\n");
        // Puts the globals back to their starting state. The log file is emptied as well, because
        // the comparison above is exact and a line left from this case would spoil the next one.
        ReleasePackage();
        SetupInfo = SetupInfoData{};
        FatalErrorCode = 0;
        ResetLog();
        machine.WriteFile("C:\\HALVANA\\update.log", "");
    }
}

// Names that would write outside the destination, or that name no file, mark the package as
// damaged or hostile: it is refused as a whole as it is read, before anything is installed.
TEST_F(PackageTest, AFileTableNameTheSetupWouldNotInstallIsRefusedWith6) {
    // The reason is checked twice, in the log line and as the direct result of MemberNameFault.
    // Where two reasons could apply, the table fixes which is given: /etc/passwd counts as an
    // absolute path, not as a forward slash.
    struct Case {
        std::string name;
        const char* why;
    } cases[] = {
        {"..\\EVIL.TXT", "a \"..\" component"},
        {"SUB\\..\\..\\EVIL.TXT", "a \"..\" component"},
        {"..", "a \"..\" component"},
        {"C:\\X", "a drive"},
        {"C:X", "a drive"},
        {"\\WINDOWS\\X", "an absolute path"},
        {"/etc/passwd", "an absolute path"},
        {"SUB/X.TXT", "a forward slash"},
        {"DIR\\", "not a file name"},
        {"A\\\\B.TXT", "not a file name"},
        {"SYSTEM\\.", "not a file name"},
        {"", "an empty name"},
    };
    UseDestination();
    for (const Case& c : cases) {
        support::PackageBuilder p;
        // The bad name stands between two good ones, so the log has to say member 2, counted from
        // 1, and one bad name has to refuse the whole package.
        p.AddFile("GOOD.TXT", "good");
        p.AddFile(c.name, "evil");
        p.AddFile("LATER.TXT", "later");
        ASSERT_TRUE(Open(p.Build()));
        EXPECT_FALSE(ReadSetupInfo()) << c.name;
        EXPECT_EQ(FatalErrorCode, 6u) << c.name;
        FatalErrorCode = 0;  // the log then goes to the destination
        LogFlush();
        EXPECT_EQ(machine.ReadFile("C:\\HALVANA\\update.log"),
                  "Package: member 2, " + c.name + ", refused (" + c.why + ")\r\n");
        EXPECT_STREQ(MemberNameFault(c.name.c_str()), c.why);
        ReleasePackage();
        SetupInfo = SetupInfoData{};
        FatalErrorCode = 0;
        ResetLog();
        machine.WriteFile("C:\\HALVANA\\update.log", "");
    }
    // What the setup installs: relative names, in folders, of any case; dots inside a name.
    for (const char* name : {"NUV.EXE", "HELP\\NUV.HLP", "SYSTEM\\NUVCOMM.DLL", "idb\\merge.db",
                             "A\\B\\C\\D.E", "..X", "X..", "...TXT"}) {
        // Null means the name is acceptable. Names like ..X and X.. pass because just a whole
        // component of two dots is refused, not two dots within a longer one.
        EXPECT_EQ(MemberNameFault(name), nullptr) << name;
    }
}

// The two lists are independent: with A empty its table stays null and its size 0, while B still
// gets its table and a size of 8.
TEST_F(PackageTest, OnlyAMergeListWithEntriesGetsATable) {
    support::PackageBuilder p;
    p.MergeMembersB = {"IDB\\MERGE.DB"};
    p.AddRaw("IDB\\MERGE.DB", support::Bytes(8, 2));
    ASSERT_TRUE(Read(p));
    EXPECT_EQ(MergeTableA, nullptr);
    ASSERT_NE(MergeTableB, nullptr);
    EXPECT_EQ(MergeSizeA, 0u);
    EXPECT_EQ(MergeSizeB, 8u);
}

// Each string field as the block stores it, with its limit.
struct LimitCase {
    // A pointer to member lets one loop set a different builder field in each case.
    std::string support::PackageBuilder::*field;
    // The limit includes the terminating zero. With 64, a string of 63 characters fits and one of
    // 64 is refused.
    std::size_t limit;
    // A function rather than an array reference, because the target arrays have different sizes; a
    // lambda without captures converts to this type and returns the array as a plain char pointer.
    char* (*target)();
};

TEST_F(PackageTest, AStringOfLimitMinusOneIsTakenAndOneOfTheLimitFailsWith5) {
    const LimitCase cases[] = {
        {&support::PackageBuilder::SpareText, 257, [] { return SetupInfo.SpareText; }},
        {&support::PackageBuilder::GroupName, 64, [] { return SetupInfo.GroupName; }},
        {&support::PackageBuilder::ItemTitle, 128, [] { return SetupInfo.ItemTitle; }},
        {&support::PackageBuilder::ItemFile, 64, [] { return SetupInfo.ItemFile; }},
        {&support::PackageBuilder::FrameTitle, 64, [] { return SetupInfo.FrameTitle; }},
        {&support::PackageBuilder::VersionString, 32, [] { return SetupInfo.VersionString; }},
        {&support::PackageBuilder::WelcomeText, 512, [] { return SetupInfo.WelcomeText; }},
        {&support::PackageBuilder::NotFoundText, 256, [] { return SetupInfo.NotFoundText; }},
        {&support::PackageBuilder::LaunchProgram, 32, [] { return SetupInfo.LaunchProgram; }},
        {&support::PackageBuilder::NotFirstDisk, 32, [] { return SetupInfo.NotFirstDisk; }},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.limit);
        support::PackageBuilder fits;
        fits.*c.field = std::string(c.limit - 1, 'q');
        ASSERT_TRUE(Read(fits));
        EXPECT_EQ(std::string(c.target()), fits.*c.field);
        EXPECT_EQ(FatalErrorCode, 0u);
        // The second package goes through the same globals, so the first is given back before it
        // is opened.
        ReleasePackage();

        support::PackageBuilder over;
        over.*c.field = std::string(c.limit, 'q');
        ASSERT_TRUE(Open(over.Build()));
        EXPECT_FALSE(ReadSetupInfo());
        EXPECT_EQ(FatalErrorCode, 5u);
        ReleasePackage();
        // The next case expects 0 after a good read, so the 5 from this one has to be cleared
        // here.
        FatalErrorCode = 0;
    }
}

TEST_F(PackageTest, ListStringsHaveALimitOf128) {
    support::PackageBuilder fits;
    // Both halves of the pair are at the longest accepted length, 127 characters plus the
    // terminating zero.
    fits.RenameRules = {{std::string(127, 'r'), std::string(127, 's')}};
    ASSERT_TRUE(Read(fits));
    EXPECT_EQ(std::strlen(SetupInfo.RenameRules.partners[0]), 127u);
    ReleasePackage();

    support::PackageBuilder over;
    // The long string is the second entry, after a good one, so the limit has to be checked for
    // later entries too. This list has no partners, unlike the one above.
    over.DestDeletes = {"ok", std::string(128, 'd')};
    ASSERT_TRUE(Open(over.Build()));
    EXPECT_FALSE(ReadSetupInfo());
    EXPECT_EQ(FatalErrorCode, 5u);
}

TEST_F(PackageTest, AWordArrayOver64IsRefusedWith5) {
    support::PackageBuilder p;
    // 64 words are accepted and 65 are not. The two halves of the test use different arrays, so
    // the bound is seen to hold for both.
    p.AcceptedDbVersions.assign(64, 0x0102);
    ASSERT_TRUE(Read(p));
    EXPECT_EQ(SetupInfo.AcceptedDbVersionCount, 64);
    ReleasePackage();
    support::PackageBuilder over;
    over.SpareWords.assign(65, 1);
    ASSERT_TRUE(Open(over.Build()));
    EXPECT_FALSE(ReadSetupInfo());
    EXPECT_EQ(FatalErrorCode, 5u);
}

TEST_F(PackageTest, AMissingInstallFileFailsWith3) {
    // Sets the path directly, as this test needs no file to be written. A path to a missing file
    // gives 3, unlike the 1 of the locator in the next test.
    std::snprintf(PackagePath, sizeof PackagePath, "%s", (files.path() / "none.bin").c_str());
    EXPECT_FALSE(OpenPackage());
    EXPECT_EQ(FatalErrorCode, 3u);
}

TEST_F(PackageTest, ALocatorOffsetOf0FailsWith1) {
    RegisterLocator();
    EXPECT_FALSE(OpenPackage());
    EXPECT_EQ(FatalErrorCode, 1u);
}

TEST_F(PackageTest, ABlockWithoutItsMagicFailsWith18) {
    support::Bytes bytes = support::PackageBuilder{}.Build();
    // Damages the second byte of the magic and leaves the length as it was, so the refusal cannot
    // come from a short read.
    bytes[1] = 'X';
    ASSERT_TRUE(Open(bytes));
    EXPECT_FALSE(ReadSetupInfo());
    EXPECT_EQ(FatalErrorCode, 18u);
    ReleasePackage();
    FatalErrorCode = 0;
    // An empty file also counts as having no magic and gives 18. A file cut after its first two
    // bytes gets past that check and gives 5, as the next test shows.
    ASSERT_TRUE(Open({}));
    EXPECT_FALSE(ReadSetupInfo());
    EXPECT_EQ(FatalErrorCode, 18u);
}

TEST_F(PackageTest, ABlockCutShortFailsWith5AndATableCutShortWith6) {
    support::PackageBuilder p;
    p.WelcomeText = "Welcome.";
    p.DestSubdirs = {"IDB"};
    p.AddFile("NUV.EXE", "n");
    p.AddFile("SECOND.EXE", "s");
    support::Bytes header = p.BuildHeader();
    // The table's count word lies right behind the spare words' count.
    std::size_t tableStart = header.size() - 2 - (2 + 7 + 8) - (2 + 10 + 8);
    // The code changes once the table's count is complete. At tableStart + 1 half of that word is
    // missing, which still gives 5.
    for (std::size_t size :
         {std::size_t{2}, std::size_t{5}, std::size_t{40}, tableStart - 1, tableStart + 1}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(Open(Cut(p.Build(), size)));
        EXPECT_FALSE(ReadSetupInfo());
        EXPECT_EQ(FatalErrorCode, 5u);
        ReleasePackage();
        FatalErrorCode = 0;
    }
    // From tableStart + 2 on the count is known and its entries are short, which gives 6. The last
    // two sizes drop the final byte of the first entry and of the second.
    for (std::size_t size :
         {tableStart + 2, tableStart + 5, tableStart + 2 + 17 - 1, header.size() - 1}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(Open(Cut(p.Build(), size)));
        EXPECT_FALSE(ReadSetupInfo());
        EXPECT_EQ(FatalErrorCode, 6u);
        ReleasePackage();
        FatalErrorCode = 0;
    }
    // The member data is not read here: a package without it still parses.
    ASSERT_TRUE(Open(header));
    EXPECT_TRUE(ReadSetupInfo());
}

// A table of thousands of entries, whose fields fall across every boundary of the reader's
// pieces, is read whole; cut anywhere inside, it fails with 6.
TEST_F(PackageTest, ALongFileTableIsReadWholeAndCutAnywhereFailsWith6) {
    support::PackageBuilder p;
    for (int i = 0; i < 3000; ++i) {
        // Name lengths vary with i, so the fields shift from entry to entry. Entry 8 is DX\F8.DAT,
        // with 3 stored bytes and an installed size of 24; the two sizes are unrelated on purpose,
        // so swapping them would show.
        const std::string name = "D" + std::string(static_cast<std::size_t>(i % 7), 'X') + "\\F" +
                                 std::to_string(i) + ".DAT";
        p.AddRaw(name,
                 support::Bytes(static_cast<std::size_t>(i % 5), static_cast<unsigned char>(i)),
                 static_cast<std::uint32_t>(i * 3));
    }
    const support::Bytes header = p.BuildHeader();
    // Makes sure the header is larger than a 16-bit size can count; fewer entries or shorter names
    // would quietly weaken the test.
    ASSERT_GT(header.size(), 65536u);
    ASSERT_TRUE(Read(p));
    ASSERT_EQ(FileTable->count, 3000);
    std::size_t position = header.size();
    for (int i = 0; i < 3000; ++i) {
        const PackageEntry& e = *FileTable->entries[i];
        ASSERT_EQ(std::string(e.name), p.Members[static_cast<std::size_t>(i)].name) << i;
        ASSERT_EQ(e.installedSize, static_cast<win::DWORD>(i * 3)) << i;
        ASSERT_EQ(e.storedSize, static_cast<win::DWORD>(i % 5)) << i;
        ASSERT_EQ(e.dataOffset, position) << i;
        position += static_cast<std::size_t>(i % 5);
    }
    ReleasePackage();
    const std::size_t tableStart = 1000;  // past the setup-info block, inside the table
    // 4099 is 4096 + 3, so successive cuts move 3 bytes against a 4096-byte grid and fall at
    // different places within the entries.
    for (std::size_t size = tableStart; size < header.size(); size += 4099) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(Open(Cut(p.Build(), size)));
        EXPECT_FALSE(ReadSetupInfo());
        EXPECT_EQ(FatalErrorCode, 6u);
        ReleasePackage();
        FatalErrorCode = 0;
    }
}

TEST_F(PackageTest, CopyMemberAppendsTheStoredBytes) {
    support::PackageBuilder p;
    // More than 65535 bytes, so the length does not fit a 16-bit count.
    support::Bytes big(70000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<unsigned char>(i * 7);
    p.AddRaw("EMPTY", {});
    p.AddRaw("BIG", big);
    ASSERT_TRUE(Read(p));
    win::HFILE out = win::_lcreat("C:\\COPY.BIN", 0);
    ASSERT_NE(out, win::HFILE_ERROR);
    // Bytes already in the output must survive: CopyMember writes at the current position and
    // neither rewinds nor truncates. The empty member succeeds and adds nothing.
    ASSERT_EQ(win::_lwrite(out, "head", 4), 4u);
    EXPECT_TRUE(CopyMember(out, FileTable->entries[0]));
    EXPECT_TRUE(CopyMember(out, FileTable->entries[1]));
    win::_lclose(out);
    std::string copied = machine.ReadFile("C:\\COPY.BIN");
    EXPECT_EQ(copied, "head" + std::string(big.begin(), big.end()));

    // Given room, the copy also keeps the bytes it wrote.
    out = win::_lcreat("C:\\KEPT.BIN", 0);
    ASSERT_NE(out, win::HFILE_ERROR);
    // The buffer must hold the member's whole stored size, since the call is given no length for
    // it.
    support::Bytes kept(big.size());
    EXPECT_TRUE(CopyMember(out, FileTable->entries[1], kept.data()));
    win::_lclose(out);
    EXPECT_EQ(kept, big);
    EXPECT_EQ(machine.ReadFile("C:\\KEPT.BIN"), std::string(big.begin(), big.end()));
}

TEST_F(PackageTest, CopyMemberOfDataBeyondTheFileFailsWith8) {
    support::PackageBuilder p;
    p.AddRaw("LIES", support::Bytes(100, 5));
    support::Bytes bytes = p.Build();
    // The table still promises 100 bytes while 99 are there. Parsing does not look at member data,
    // so ReadSetupInfo succeeds and the shortage comes out as 8 during the copy.
    ASSERT_TRUE(Open(Cut(bytes, bytes.size() - 1)));
    ASSERT_TRUE(ReadSetupInfo());
    win::HFILE out = win::_lcreat("C:\\COPY.BIN", 0);
    EXPECT_FALSE(CopyMember(out, FileTable->entries[0]));
    EXPECT_EQ(FatalErrorCode, 8u);
    win::_lclose(out);
}

TEST_F(PackageTest, AFirstMemberNamedDunzipInAnyCaseIsWrittenUnchanged) {
    UseDestination();
    support::PackageBuilder p;
    support::Bytes library = support::ToBytes("not a zip, the library itself");
    p.AddRaw("DunZip.DLL", library);
    p.AddFile("NUV.EXE", "n");
    ASSERT_TRUE(Read(p));
    EXPECT_TRUE(InstallDunzip());
    EXPECT_TRUE(DunzipShipped);
    // The file gets the fixed lower-case name whatever case the member had, and its bytes are
    // copied as stored, without being unpacked.
    EXPECT_EQ(machine.ReadFile("C:\\HALVANA\\dunzip.dll"), "not a zip, the library itself");
}

TEST_F(PackageTest, OnlyTheFirstEntryIsExaminedForTheLibrary) {
    UseDestination();
    support::PackageBuilder p;
    p.AddFile("NUV.EXE", "n");
    p.AddRaw("dunzip.dll", support::Bytes(4, 1));
    ASSERT_TRUE(Read(p));
    // A package whose first member is not the library is no error: the call returns true, writes
    // nothing and leaves DunzipShipped off.
    EXPECT_TRUE(InstallDunzip());
    EXPECT_FALSE(DunzipShipped);
    EXPECT_FALSE(machine.Exists("C:\\HALVANA\\dunzip.dll"));
}

TEST_F(PackageTest, TheLibraryCannotBeCreatedWithoutADestinationFolder) {
    // This folder is not created on the test machine, and InstallDunzip does not create it either,
    // so writing the library fails with 11.
    std::snprintf(DestDir, sizeof DestDir, "C:\\NOWHERE");
    support::PackageBuilder p;
    p.AddRaw("dunzip.dll", support::Bytes(4, 1));
    ASSERT_TRUE(Read(p));
    EXPECT_FALSE(InstallDunzip());
    EXPECT_EQ(FatalErrorCode, 11u);
}

// A drive root keeps its one separator: these paths are also stored in files other programs
// read (the PIF, the group file), where a doubled one would stay.
TEST_F(PackageTest, DestPathUnderADriveRootGivesOneSeparator) {
    struct Case {
        const char* destDir;
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"D:\\", "VURO.EXE", "D:\\VURO.EXE"},
        {"D:\\", "IDB\\MAIN.IDX", "D:\\IDB\\MAIN.IDX"},
        {"D:\\", "", "D:\\"},
        {"D:\\CLIENT", "VURO.EXE", "D:\\CLIENT\\VURO.EXE"},
        {"D:", "VURO.EXE", "D:\\VURO.EXE"},
    };
    char out[258];
    for (const Case& c : cases) {
        std::snprintf(DestDir, sizeof DestDir, "%s", c.destDir);
        EXPECT_STREQ(DestPath(out, c.name), c.path) << c.destDir << " + " << c.name;
    }
    // At the root the saved separator leaves room for one more character.
    std::snprintf(DestDir, sizeof DestDir, "D:\\");
    const std::string longest(253, 'n');
    EXPECT_EQ(std::string(DestPath(out, longest.c_str())), "D:\\" + longest);
    EXPECT_STREQ(DestPath(out, (longest + "n").c_str()), "");
}

TEST_F(PackageTest, DestPathJoinsOrRefusesWhatDoesNotFit) {
    std::snprintf(DestDir, sizeof DestDir, "D:\\CLIENT");
    char out[258];
    EXPECT_STREQ(DestPath(out, "IDB\\MAIN.IDX"), "D:\\CLIENT\\IDB\\MAIN.IDX");
    EXPECT_STREQ(DestPath(out, ""), "D:\\CLIENT");
    // 9 characters of folder, a separator and 250 more make 260, beyond what the buffer holds.
    // Callers must check for the empty result.
    std::string longName(250, 'n');
    EXPECT_STREQ(DestPath(out, longName.c_str()), "");
}

TEST_F(PackageTest, ReleaseGivesBackEveryBlock) {
    // Taken before the package is read; the comparison at the end is against this number, not
    // against zero.
    win::WORD before = MemGlobalCount();
    support::PackageBuilder p;
    // Many entries and long strings make the reader allocate a good deal, so a block that
    // ReleasePackage missed would show in the count.
    p.SpareDwords.assign(40, 1);
    p.MergeMembersA = {"IDB\\MERGE.DB"};
    p.DestSubdirs.assign(20, std::string(60, 'd'));
    for (int i = 0; i < 30; ++i)
        p.AddRaw("FILE" + std::to_string(i), support::Bytes(3, 1));
    p.AddRaw("IDB\\MERGE.DB", support::Bytes(3, 1));
    ASSERT_TRUE(Read(p));
    ReleasePackage();
    EXPECT_EQ(FileTable, nullptr);
    EXPECT_EQ(PackageFile, win::HFILE_ERROR);
    EXPECT_EQ(SetupInfo.DestSubdirs.count, 0);
    // Only the pools themselves remain.
    MemReleasePools();
    EXPECT_EQ(MemGlobalCount(), before);
}

TEST_F(PackageTest, AMemberNameThatCanNeverFitAPathIsRefusedWith6) {
    UseDestination();
    support::PackageBuilder fits;
    // 256 characters pass and 257 do not. The refusal is logged with the length instead of the
    // name. The exact log comparison below also shows that the accepted name logged nothing.
    fits.AddRaw(std::string(256, 'n'), support::Bytes(1, 1));
    ASSERT_TRUE(Read(fits));
    ReleasePackage();
    support::PackageBuilder over;
    over.AddRaw(std::string(257, 'n'), support::Bytes(1, 1));
    ASSERT_TRUE(Open(over.Build()));
    EXPECT_FALSE(ReadSetupInfo());
    EXPECT_EQ(FatalErrorCode, 6u);
    FatalErrorCode = 0;
    LogFlush();
    EXPECT_EQ(machine.ReadFile("C:\\HALVANA\\update.log"),
              "Package: member name of 257 characters refused\r\n");
}

TEST_F(PackageTest, DamagedPackagesFailWithACodeAndHoldNothingBack) {
    support::PackageBuilder p;
    p.WelcomeText = "Welcome.";
    p.RenameRules = {{"*.CFG", ""}};
    p.MergeMembersA = {"IDB\\MERGE.DB"};
    p.AcceptedDbVersions = {0x6D};
    p.AddRaw("IDB\\MERGE.DB", support::Bytes(20, 1));
    p.AddFile("NUV.EXE", "n");
    // Header alone, without member data, so the random changes fall in the parsed part.
    const support::Bytes good = p.BuildHeader();
    win::WORD before = MemGlobalCount();
    // A fixed seed makes the rounds repeat exactly, so a failing round can be run again. The upper
    // 16 bits are used because the low bits of such a generator repeat after a short cycle.
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 400; ++round) {
        support::Bytes bytes = good;
        // Overwrites one to three bytes. A new byte may equal the old one or land in harmless
        // text, so a round may still parse, and success is accepted below.
        for (int flips = 1 + static_cast<int>(next() % 3); flips > 0; --flips) {
            bytes[next() % bytes.size()] = static_cast<unsigned char>(next());
        }
        // About one round in four is also cut, possibly down to nothing.
        if (next() % 4 == 0)
            bytes.resize(next() % bytes.size());
        ASSERT_TRUE(Open(bytes));
        if (!ReadSetupInfo()) {
            EXPECT_TRUE(FatalErrorCode == 5 || FatalErrorCode == 6 || FatalErrorCode == 18)
                << FatalErrorCode;
        }
        // Needed after a failed read too: whatever was allocated before the refusal has to be
        // given back, or the count after the loop would be too high.
        ReleasePackage();
        SetupInfo = SetupInfoData{};
        FatalErrorCode = 0;
        ResetLog();
    }
    MemReleasePools();
    EXPECT_EQ(MemGlobalCount(), before);
}

}  // namespace
}  // namespace spinetest
