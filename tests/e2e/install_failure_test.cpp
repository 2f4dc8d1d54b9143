// Whole setup runs where the install meets damaged members, a full disk, hostile names, and
// member archives made by other tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/install_e2e.h"
#include "support/tempdir.h"

namespace {

using installe2e::InstallRun;
using installe2e::Snapshot;
using installe2e::Stamp;
using installe2e::StampOf;

// Looks only at boxes of kind "error", so a code shown in a retry or ask box does not count. The
// match is a plain substring search through each text.
bool BoxMentions(const support::RunResult& r, const std::string& what) {
    for (const auto& text : r.BoxTexts("error"))
        if (text.find(what) != std::string::npos)
            return true;
    return false;
}

// The content goes in uncompressed, so its bytes stand in the archive as they are. A test can then
// flip one bit of the content without breaking a deflate stream, and the archive stays about as
// large as the content.
support::Bytes StoredZip(const std::string& name, const std::string& content) {
    return support::ZipMember(name, support::ToBytes(content), {}, /*store=*/true);
}

// Damages the second of three members, to show that the member before it stays installed, the
// damaged one leaves no file and the one after it is not reached.
TEST(InstallFailure, BadCrcEndsTheRunWithItsCode) {
    InstallRun run;
    const std::string content(4000, 'c');
    support::Bytes archive = StoredZip("BAD.DAT", content);
    // A ZIP local header has 30 fixed bytes, with the lengths of the name and the extra field as
    // little-endian 16-bit values at 26 and 28; the member's data follows both. For "BAD.DAT", 7
    // bytes long, and no extra field this gives 30 + 7 + 0 = 37.
    std::size_t data = 30 + (archive[26] | (archive[27] << 8)) + (archive[28] | (archive[29] << 8));
    // Turns one 'c' (0x63) into 'C' (0x43). The length and the headers stay right, so only the
    // checksum can tell.
    archive[data + 10] ^= 0x20;
    run.package.AddFile("GOOD.TXT", "good");
    // The table gives the true size, 4000, which leaves the CRC as the only thing wrong with this
    // member.
    run.package.AddRaw("BAD.DAT", archive, static_cast<std::uint32_t>(content.size()));
    run.package.AddFile("LATER.TXT", "later");
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_TRUE(BoxMentions(run.result, "#1039")) << run.result.transcriptText;
    EXPECT_EQ(run.Read("C:\\HALVANA\\GOOD.TXT"), "good");
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\BAD.DAT"));
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\LATER.TXT"));
    // The gauge was closed; the final position is not sent after a failure.
    EXPECT_EQ(run.Gauge("pos"), (std::vector<long>{0, 4}));
    // The failure path also has to close each window it opened, so the two counts must agree.
    EXPECT_EQ(run.result.Of("close").size(), run.result.Of("open").size());
}

TEST(InstallFailure, CutArchiveEndsTheRunAsMalformed) {
    InstallRun run;
    support::Bytes archive =
        support::ZipMember("CUT.DAT", support::ToBytes(std::string(9000, 'x')));
    // Half the length is gone from the end, and with it the ZIP's end record, which stands last.
    // The test accepts either of two codes and so does not fix which check notices the cut first.
    archive.resize(archive.size() / 2);
    run.package.AddRaw("CUT.DAT", archive, 9000);
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_TRUE(BoxMentions(run.result, "#1002") || BoxMentions(run.result, "#1003"))
        << run.result.transcriptText;
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\CUT.DAT"));
}

TEST(InstallFailure, SizeThatDiffersFromTheTableIsAFailure) {
    InstallRun run;
    // The archive itself is sound and yields 3 bytes, but the table promises 4. Extraction
    // succeeds, and the failure comes from comparing the sizes.
    run.package.AddRaw("A.TXT", support::ZipMember("A.TXT", support::ToBytes("abc")), 4);
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_TRUE(BoxMentions(run.result, "#21")) << run.result.transcriptText;
}

// With the destination given by -P a failure cleans up after itself, unlike the run in
// BadCrcEndsTheRunWithItsCode, where the member installed first stays.
TEST(InstallFailure, FailureUnderPresetDestinationRemovesWhatWasInstalled) {
    InstallRun run;
    // Stands in the destination before the run, so the cleanup must tell it from what the run
    // brought: FIRST.TXT goes, while this file keeps the client's text.
    run.machine.WriteFile("C:\\HALVANA\\KEEP.CFG", "mine");
    run.package.RenameRules = {{"*.CFG", ""}};
    run.package.AddFile("FIRST.TXT", "first");
    run.package.AddFile("KEEP.CFG", "shipped");
    // Placed last, so that there are already handled members to clean up when it fails.
    run.package.AddRaw("BROKEN.DAT", support::ToBytes("not an archive at all"), 5);
    run.Run("", {"-P", "C:\\HALVANA"});
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\FIRST.TXT"));
    EXPECT_EQ(run.Read("C:\\HALVANA\\KEEP.CFG"), "mine");
    EXPECT_TRUE(run.Logged("Cleaning up"));
    EXPECT_TRUE(BoxMentions(run.result, "#1003")) << run.result.transcriptText;
}

TEST(InstallFailure, FullDiskRetryExtractsAgainAndCancelGivesDiskFull) {
    InstallRun run;
    // The temporary archives go to another drive, so only the extraction meets the full disk.
    run.machine.AddDrive('D', "fixed");
    run.machine.MakeDir("D:\\TEMP");
    run.machine.Set("windows", "TempDir", "D:\\TEMP");
    // 60,000 bytes are less than the 100,000 that BIG.DAT unpacks to, so each attempt at
    // extraction runs out of room.
    run.machine.Set("disk C", "FreeBytes", "60000");
    run.machine.Set("disk C", "BytesPerSector", "512");
    run.machine.Set("disk C", "SectorsPerCluster", "1");
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += static_cast<char>('a' + (i * 7919) % 26);
    big = big + big + big + big + big;  // 100,000 bytes
    // The table claims little, so the space check passes and the extraction meets the limit.
    run.package.AddRaw("BIG.DAT", support::ZipMember("BIG.DAT", support::ToBytes(big)), 1000);
    // Each line answers one retry box. The third box finds no line left and takes its default.
    run.Run("retry retry\nretry retry\n");
    EXPECT_EQ(run.result.exitStatus, 1);
    // Two retries, then the default Cancel: three prompts, so three extractions.
    const auto boxes = run.result.BoxTexts("retry");
    EXPECT_EQ(boxes.size(), 3u);
    for (const auto& text : boxes)
        EXPECT_NE(text.find("more disk space"), std::string::npos);
    EXPECT_TRUE(BoxMentions(run.result, "#1050")) << run.result.transcriptText;
    // The part written before the disk filled up must not stay behind under the member's name.
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\BIG.DAT"));
}

TEST(InstallFailure, ArchiveWhoseStoredNameClimbsOutIsRefused) {
    InstallRun run;
    // The package table names a harmless X.TXT; the hostile name is the one stored inside the
    // archive. The first climbs with "..", the second is an absolute DOS path.
    run.package.AddRaw("X.TXT", support::ZipMember("../x", support::ToBytes("evil")), 4);
    run.package.AddRaw("Y.TXT", support::ZipMember("C:\\EVIL", support::ToBytes("evil")), 4);
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_TRUE(BoxMentions(run.result, "#1003")) << run.result.transcriptText;
    EXPECT_FALSE(run.machine.Exists("C:\\x"));
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\X.TXT"));
    // Walks the whole host folder of the machine and not just drive C, so a file that landed above
    // the drive's own folder is found too.
    for (const auto& [name, info] : Snapshot(run.machine.Root())) {
        // Compares the last path component only. For a name without a slash rfind gives npos, and
        // npos + 1 wraps to 0, which takes the whole name.
        EXPECT_NE(name.substr(name.rfind('/') + 1), "x") << name;
        EXPECT_EQ(name.find("EVIL"), std::string::npos) << name;
    }
}

// Member archives made by Info-ZIP zip and by Python's zipfile, as other build chains would.
TEST(InstallFailure, ArchivesFromOtherToolsInstallTheSame) {
    InstallRun run;
    support::TempDir work("nuvzips");
    const std::string zipped(30000, 'z');
    // The different tail makes a file that lost its last bytes stand out from the run of equal
    // letters.
    const std::string streamed = std::string(20000, 'p') + "end";
    support::WriteHostText(work.path() / "INFOZIP.DAT", zipped);
    const std::string cd = "cd '" + work.path().string() + "' && ";
    // The fixed time has an even second because DOS times count in steps of two: 09:08:06 survives
    // the trip through the archive exactly. The option -fd makes zip write data descriptors.
    ASSERT_EQ(support::RunProgram({"/bin/sh", "-c",
                                   cd + "touch -t 202211100908.06 INFOZIP.DAT && "
                                        "zip -q -fd info.zip INFOZIP.DAT"})
                  .exitStatus,
              0);
    support::WriteHostText(work.path() / "py.txt", streamed);
    // On an output that cannot seek, zipfile cannot go back to fill in the CRC and sizes in the
    // local header, so it writes them in a data descriptor after the data. The setup has to cope
    // with a local header that lacks them.
    const char* script = R"PY(
import sys, zipfile, io
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def seekable(self): return False
    def write(self, b): return self.f.write(b)
data = open(sys.argv[1], "rb").read()
info = zipfile.ZipInfo("PYTHON.DAT", date_time=(2019, 7, 8, 9, 10, 12))
info.compress_type = zipfile.ZIP_DEFLATED
with open(sys.argv[2], "wb") as f:
    with zipfile.ZipFile(Unseekable(f), "w") as z:
        with z.open(info, "w") as m:
            m.write(data)
)PY";
    support::WriteHostText(work.path() / "mk.py", script);
    ASSERT_EQ(support::RunProgram({"/bin/sh", "-c", cd + "python3 mk.py py.txt py.zip"}).exitStatus,
              0);
    // The archive's stored name has no folder; the table's name, with DATA in it, decides where
    // the file goes.
    run.package.AddRaw("DATA\\INFOZIP.DAT", support::ReadHostFile(work.path() / "info.zip"),
                       static_cast<std::uint32_t>(zipped.size()));
    run.package.AddRaw("PYTHON.DAT", support::ReadHostFile(work.path() / "py.zip"),
                       static_cast<std::uint32_t>(streamed.size()));
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.Read("C:\\HALVANA\\DATA\\INFOZIP.DAT"), zipped);
    // The expected stamp is the time given to touch above, not the time of the install. Both touch
    // and HostStamp work in local time, so the zone cancels out.
    EXPECT_EQ(run.DosStamp("C:\\HALVANA\\DATA\\INFOZIP.DAT"),
              StampOf(Stamp(2022, 11, 10, 9, 8, 6)));
    EXPECT_EQ(run.Read("C:\\HALVANA\\PYTHON.DAT"), streamed);
    EXPECT_EQ(run.DosStamp("C:\\HALVANA\\PYTHON.DAT"), StampOf(Stamp(2019, 7, 8, 9, 10, 12)));
}

// A member that cannot be extracted, or comes out at the wrong size, puts the file it was to
// replace back as it was: a broken package never leaves the client without one of its files.
TEST(InstallFailure, ABrokenMemberLeavesTheFileItReplacesInPlace) {
    // installedSize is the size the package table claims, and code is the text the error box must
    // hold.
    struct Case {
        const char* what;
        support::Bytes stored;
        std::uint32_t installedSize;
        const char* code;
    };
    const std::string content(3000, 'n');
    support::Bytes crc = StoredZip("NUV.EXE", content);
    std::size_t data = 30 + (crc[26] | (crc[27] << 8)) + (crc[28] | (crc[29] << 8));
    crc[data + 5] ^= 0x01;
    // The faults differ in how far the member gets. Text that is no archive yields nothing,
    // whereas the last case extracts all 3000 bytes and fails only against the claimed 3001, so a
    // complete new file has to give way to the old one.
    const Case cases[] = {
        {"bad CRC", crc, static_cast<std::uint32_t>(content.size()), "#1039"},
        {"not an archive", support::ToBytes("no archive here"), 10, "#1003"},
        {"size differs", StoredZip("NUV.EXE", content), 3001, "#21"},
    };
    for (const Case& c : cases) {
        InstallRun run;
        // The file must exist before the run, since the test is about what happens to the one
        // being replaced.
        run.machine.WriteFile("C:\\HALVANA\\NUV.EXE", "the client's own program");
        run.package.AddFile("FIRST.TXT", "first");
        run.package.AddRaw("NUV.EXE", c.stored, c.installedSize);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 1) << c.what;
        EXPECT_TRUE(BoxMentions(run.result, c.code)) << c.what << run.result.transcriptText;
        EXPECT_EQ(run.Read("C:\\HALVANA\\NUV.EXE"), "the client's own program") << c.what;
        // Only the failing member is undone; with no -P the member installed before it stays.
        EXPECT_EQ(run.Read("C:\\HALVANA\\FIRST.TXT"), "first") << c.what;
        EXPECT_TRUE(run.Logged("Put back the previous C:\\HALVANA\\NUV.EXE")) << c.what;
        // Nothing is left beside it.
        for (const auto& [name, info] : Snapshot(run.machine.Host("C:\\HALVANA")))
            EXPECT_EQ(name.find("~OLD"), std::string::npos) << c.what << " leaves " << name;
    }
}

// The successful counterpart of the test above: the old file is set aside under a name with ~OLD
// while the new one goes in, and that copy must be gone at the end.
TEST(InstallFailure, AReplacedFileIsGoneOnceItsSuccessorIsIn) {
    InstallRun run;
    run.machine.WriteFile("C:\\HALVANA\\NUV.EXE", "old");
    run.package.AddFile("NUV.EXE", "the new program");
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.transcriptText;
    EXPECT_EQ(run.Read("C:\\HALVANA\\NUV.EXE"), "the new program");
    for (const auto& [name, info] : Snapshot(run.machine.Host("C:\\HALVANA")))
        EXPECT_EQ(name.find("~OLD"), std::string::npos) << name;
}

// A read-only client file replaced by two runs in a row: no set-aside copy piles up beside it.
TEST(InstallFailure, AReadOnlyFileIsReplacedRunAfterRunWithNothingLeftBeside) {
    InstallRun run;
    run.machine.WriteFile("C:\\HALVANA\\NUV.EXE", "old");
    run.package.AddFile("NUV.EXE", "the new program");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Needed in each round, because the file the previous round installed is writable. Without
        // it the second run would meet an ordinary file and have no read-only replacement to log.
        std::filesystem::permissions(run.machine.Host("C:\\HALVANA\\NUV.EXE"),
                                     std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.transcriptText;
        EXPECT_EQ(run.Read("C:\\HALVANA\\NUV.EXE"), "the new program");
        EXPECT_TRUE(
            run.Logged("Replaced read-only C:\\HALVANA\\NUV.EXE; the new one is not read-only"));
        for (const auto& [name, info] : Snapshot(run.machine.Host("C:\\HALVANA")))
            EXPECT_EQ(name.find("~OLD"), std::string::npos) << name;
    }
}

// The file set aside takes no room that a plain replacement would have had: on a disk that
// holds the new file only once the old one is gone, the old one goes and the member installs.
TEST(InstallFailure, AFullDiskGivesUpTheSetAsideFileBeforeAsking) {
    InstallRun run;
    run.machine.AddDrive('D', "fixed");
    run.machine.MakeDir("D:\\TEMP");
    run.machine.Set("windows", "TempDir", "D:\\TEMP");
    // The 60,000 free bytes cannot hold the new 100,000, but together with the 50,000 of the old
    // file they make 110,000, which is enough.
    run.machine.Set("disk C", "FreeBytes", "60000");
    run.machine.Set("disk C", "BytesPerSector", "512");
    run.machine.Set("disk C", "SectorsPerCluster", "1");
    run.machine.WriteFile("C:\\HALVANA\\BIG.DAT", std::string(50000, 'o'));
    std::string big;
    // The largest product, 99,999 * 7919 = 791,892,081, still fits in a 32-bit int.
    for (int i = 0; i < 100000; ++i)
        big += static_cast<char>('a' + (i * 7919) % 26);
    // The table claims the true size here, unlike the full-disk test above, so the space check
    // must let 100,000 bytes through with only 60,000 free.
    run.package.AddRaw("BIG.DAT", support::ZipMember("BIG.DAT", support::ToBytes(big)),
                       static_cast<std::uint32_t>(big.size()));
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.transcriptText;
    // The old file has to be given up without asking; a retry box would mean the user was troubled
    // first.
    EXPECT_TRUE(run.result.BoxTexts("retry").empty()) << run.result.transcriptText;
    EXPECT_EQ(run.Read("C:\\HALVANA\\BIG.DAT"), big);
    for (const auto& [name, info] : Snapshot(run.machine.Host("C:\\HALVANA")))
        EXPECT_EQ(name.find("~OLD"), std::string::npos) << name;
}

// A member that fails at any point after its temporary archive was made takes the archive
// with it: a damaged archive, member data cut off by the end of the package, a temporary drive
// too full for the copy.
TEST(InstallFailure, NoTemporaryArchiveOutlivesAFailedMember) {
    enum class Fault { BadCrc, CutPackage, FullTempDrive };
    struct Case {
        const char* what;
        Fault fault;
        const char* code;
    };
    // The faults strike at different stages: while the temporary archive is being written to a
    // full drive, while its data is read from a shortened package, and once the archive is
    // complete but its content fails the CRC.
    const Case cases[] = {
        {"damaged member", Fault::BadCrc, "#1039"},
        {"package cut inside the member", Fault::CutPackage, "#8"},
        {"temporary drive full", Fault::FullTempDrive, "#9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallRun run;
        run.machine.AddDrive('D', "fixed");
        run.machine.MakeDir("D:\\TEMP");
        run.machine.Set("windows", "TempDir", "D:\\TEMP");
        run.package.AddFile("FIRST.TXT", "first");
        // Stored without compression, this makes an archive of over 300,000 bytes, three times
        // what the full temporary drive offers below.
        const std::string content(300000, 'c');
        support::Bytes archive = StoredZip("BIG.DAT", content);
        if (c.fault == Fault::BadCrc) {
            std::size_t data =
                30 + (archive[26] | (archive[27] << 8)) + (archive[28] | (archive[29] << 8));
            archive[data + 10] ^= 0x20;
        }
        if (c.fault == Fault::FullTempDrive) {
            run.machine.Set("disk D", "BytesPerSector", "512");
            run.machine.Set("disk D", "SectorsPerCluster", "1");
            run.machine.Set("disk D", "FreeBytes", "100000");
        }
        run.package.AddRaw("BIG.DAT", archive, static_cast<std::uint32_t>(content.size()));
        if (c.fault == Fault::CutPackage) {
            // BIG.DAT was added last, so the 1000 bytes dropped from the end of the package are
            // missing from its data. Run builds the package itself, so the shortened bytes are
            // attached by hand and started through RunProgram.
            support::Bytes bytes = run.package.Build();
            bytes.resize(bytes.size() - 1000);
            run.RunProgram(support::AttachPackage(support::SetupBinary(), bytes,
                                                  run.machine.Root() / "CUT.EXE"));
        } else {
            run.Run();
        }
        EXPECT_EQ(run.result.exitStatus, 1) << run.result.transcriptText;
        EXPECT_TRUE(BoxMentions(run.result, c.code)) << run.result.transcriptText;
        // The first member is in before the fault, which shows that the run failed at BIG.DAT and
        // not earlier.
        EXPECT_EQ(run.Read("C:\\HALVANA\\FIRST.TXT"), "first");
        // The streamed expression is evaluated only if the check fails, and then names a leftover
        // file. When the folder is empty, begin() of the empty listing is not read.
        EXPECT_TRUE(std::filesystem::is_empty(run.machine.Host("D:\\TEMP")))
            << Snapshot(run.machine.Host("D:\\TEMP")).begin()->first;
    }
}

}  // namespace
