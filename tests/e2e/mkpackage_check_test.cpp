// The package tool's check and extraction against what the setup itself does with the same
// package: the check finds every fault the setup stops at, and the extraction writes what the
// setup installs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/install_e2e.h"
#include "support/tempdir.h"

namespace {

using installe2e::HostStamp;
using installe2e::InstallRun;
using installe2e::Stamp;

// The tool's path goes in front as the program name, so callers pass just its options. The result
// carries exit status, standard output and standard error separately, which matters because
// --check reports faults on the first and --list on the second.
support::RunResult Mkpackage(std::vector<std::string> args) {
    args.insert(args.begin(), support::ToolBinary("mkpackage").string());
    return support::RunProgram(args);
}

// A merge member: a database image with one record.
support::Bytes MergeImage() {
    // The id and the text come back in the expectations: 0x14000200 is 335544832 in decimal and
    // "an extra area" is 13 bytes, which is what the setup's log line for the merge shows. Change
    // either here and that line must change too.
    support::Bytes image = targettest::Database(std::nullopt, 0x01000402);
    targettest::PutRecord(image, 0x14000200, support::ToBytes("an extra area"));
    return image;
}

// Repeatable filler of lower-case letters: one seed gives the same text in every run. The unsigned
// multiplication may wrap, which is well defined, and the letter is taken from the upper bits
// because the low bits of such a generator repeat quickly.
std::string Text(std::size_t size, unsigned seed) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        text += static_cast<char>('a' + (seed >> 16) % 26);
    }
    return text;
}

// A sound package: files for the client, one in a folder, a system file, a raw merge member.
void AddMembers(support::PackageBuilder& p) {
    // The order of the calls below is part of the tests. README.TXT has to stay fifth and last,
    // since the expected lines say "member 5" and ReadmeDataOffset takes the last member for it.
    // Members that a test adds afterwards start at number 6.
    p.DbVersion = 0x6D;
    p.MergeMembersA = {"IDB\\EXTRA.DB"};
    // The seconds in these stamps are even because a DOS time counts in steps of two seconds; an
    // odd second could not come back unchanged.
    p.AddFile("NUV.EXE", Text(5000, 1), Stamp(2024, 6, 15, 12, 30, 0));
    p.AddFile("HELP\\NUV.HLP", Text(300, 2), Stamp(1999, 12, 31, 23, 59, 58));
    p.AddFile("SYSTEM\\NUVCOMM.DLL", Text(200, 3), Stamp(2020, 2, 29, 8, 0, 0));
    p.AddRaw("IDB\\EXTRA.DB", MergeImage());
    // Stored without compression, so the 4000 letters lie in the package as they are. A changed
    // byte then alters one letter and breaks the checksum, without upsetting a compressed stream.
    p.AddRaw("README.TXT",
             support::ZipMember("README.TXT", support::ToBytes(Text(4000, 4)), {},
                                /*store=*/true),
             4000);
}

// Where the stored text of README.TXT (the last member, a stored archive) starts in the
// package.
std::size_t ReadmeDataOffset(const support::PackageBuilder& p) {
    // Members' stored bytes follow the header one after another, so the sum of the earlier ones
    // leads to the last. Call this before anything is added behind README.TXT.
    std::size_t offset = p.BuildHeader().size();
    for (std::size_t i = 0; i + 1 < p.Members.size(); ++i)
        offset += p.Members[i].stored.size();
    const support::Bytes& zip = p.Members.back().stored;
    // A ZIP local header has 30 fixed bytes, then the name and the extra field, whose lengths are
    // the little-endian words at 26 and 28. With the ten letters of README.TXT and no extra field
    // the data would start 30 + 10 + 0 = 40 bytes in.
    return offset + 30 + (zip[26] | (zip[27] << 8)) + (zip[28] | (zip[29] << 8));
}

// True as soon as one error box contains the text. It is a plain substring search, so the caller
// has to pass something that cannot also be the start of a longer code.
bool BoxMentions(const support::RunResult& r, const std::string& what) {
    for (const auto& text : r.BoxTexts("error"))
        if (text.find(what) != std::string::npos)
            return true;
    return false;
}

// Each package: what --check says of it, and that the setup stops at the same fault with the
// code the check names.
TEST(MkpackageCheck, TheCheckFindsWhatTheSetupStopsAt) {
    // A case spoils the package in one of two places: change edits the builder before Build, so
    // the package is well formed but has bad contents, while damage edits the finished bytes. The
    // latter also gets the builder, to work out offsets.
    struct Case {
        const char* what;
        std::function<void(support::PackageBuilder&)> change;
        std::function<void(support::Bytes&, const support::PackageBuilder&)> damage;
        std::string line;  // the fault line, after "FILE: "
        const char* code;  // the setup's fatal code, "" for a sound package
    } cases[] = {
        {"sound", nullptr, nullptr, "", ""},
        {"cut short", nullptr,
         [](support::Bytes& b, const support::PackageBuilder&) { b.resize(b.size() - 100); },
         "member 5, README.TXT: the file ends 100 bytes before its stored bytes do (cut short): "
         "the "
         "setup would end with #8",
         "#8"},
        {"a flipped byte in a member", nullptr,
         [](support::Bytes& b, const support::PackageBuilder& p) {
             // Flipping bit 0x20 turns a lower-case letter into its capital, for example 'a'
             // (0x61) into 'A' (0x41). Offset 1000 is well inside the 4000 letters, so the ZIP
             // headers stay intact and the checksum alone disagrees.
             b[ReadmeDataOffset(p) + 1000] ^= 0x20;
         },
         "member 5, README.TXT: its archive's data is damaged (CRC error): the setup would end "
         "with #1039",
         "#1039"},
        {"a hostile name", [](support::PackageBuilder& p) { p.AddFile("..\\EVIL.TXT", "evil"); },
         nullptr,
         "member 6, ..\\EVIL.TXT: the setup refuses the package for this name (a \"..\" component)",
         "#6"},
        {"a merge-list name without its member",
         [](support::PackageBuilder& p) { p.MergeMembersA.push_back("IDB\\GHOST.DB"); }, nullptr,
         "MergeMembersA entry 2, IDB\\GHOST.DB: names no member, the setup refuses the package",
         "#6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new machine for each case, so nothing installed by one case can be found by the next.
        InstallRun run;
        AddMembers(run.package);
        // A null entry in the table makes an empty std::function, which tests false here; calling
        // it would throw.
        if (c.change)
            c.change(run.package);
        support::Bytes bytes = run.package.Build();
        if (c.damage)
            c.damage(bytes, run.package);
        const auto file = run.machine.Root() / "package.bin";
        support::WriteHostFile(file, bytes);

        support::RunResult check = Mkpackage({"--check", file.string()});
        support::RunResult list = Mkpackage({"--list", file.string()});
        auto program = run.machine.Root() / "SETUP";
        // The setup carries the very bytes that the tool was given as a bare file, damage
        // included, so both judge the same package.
        support::AttachPackage(support::SetupBinary(), bytes, program);
        run.RunProgram(program);
        if (c.line.empty()) {
            EXPECT_EQ(check.exitStatus, 0) << check.out;
            EXPECT_EQ(check.out, file.string() + ": sound, 5 members\n");
            EXPECT_EQ(list.exitStatus, 0) << list.err;
            EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
            // Shows that the merge really took place: the record of MergeImage, by its decimal id
            // and its length.
            EXPECT_TRUE(run.Logged("Wrote GID 335544832 (size 13)"));
            continue;
        }
        EXPECT_EQ(check.exitStatus, 1);
        // The whole output is compared, so a second fault reported for the same damage would fail
        // the case as well.
        EXPECT_EQ(check.out,
                  file.string() + ": " + c.line + "\n" + file.string() + ": damaged, 1 fault\n");
        EXPECT_EQ(list.exitStatus, 1);
        EXPECT_NE(list.err.find(file.string() + ": " + c.line + "\n"), std::string::npos)
            << list.err;
        EXPECT_EQ(run.result.exitStatus, 1);
        // The closing bracket ends the code: "#6)" cannot match a box that says "#61)".
        EXPECT_TRUE(BoxMentions(run.result, std::string(c.code) + ")"))
            << run.result.transcriptText;
    }
}

TEST(MkpackageCheck, AProgramCarryingAPackageIsCheckedThroughItsLocator) {
    support::TempDir dir("nuvcheck");
    support::PackageBuilder p;
    AddMembers(p);
    auto program = support::AttachPackage(support::SetupBinary(), p.Build(), dir.path() / "SETUP");
    support::RunResult check = Mkpackage({"--check", program.string()});
    EXPECT_EQ(check.exitStatus, 0) << check.out;
    // The setup program as built, with nothing attached, must be told apart from a damaged
    // package: its locator still holds 0.
    support::RunResult bare = Mkpackage({"--check", support::SetupBinary().string()});
    EXPECT_EQ(bare.exitStatus, 1);
    EXPECT_NE(bare.out.find("setup program without a package (locator offset 0)"),
              std::string::npos)
        << bare.out;
}

// What a check finds inside members that the setup would install wrongly or not at all.
TEST(MkpackageCheck, DamagedMembersAreNamedOneLineEach) {
    support::TempDir dir("nuvcheck");
    support::PackageBuilder p;
    support::Bytes torn = MergeImage();
    // Three bytes off the end leave the record's header whole but just 10 of its 13 data bytes, so
    // the record claims more than the member has.
    torn.resize(torn.size() - 3);
    p.MergeMembersA = {"IDB\\A.DB", "IDB\\B.DB", "IDB\\C.DB"};
    p.AddRaw("IDB\\A.DB", support::ToBytes("not a database"));
    p.AddRaw("IDB\\B.DB", torn);
    // The table promises ten bytes more than are stored, while the image itself is whole.
    p.AddRaw("IDB\\C.DB", MergeImage(), static_cast<std::uint32_t>(MergeImage().size() + 10));
    p.AddRaw("TWO.TXT", support::ZipMember("OTHER.TXT", support::ToBytes("x")), 1);
    p.AddRaw("SIZE.TXT", support::ZipMember("SIZE.TXT", support::ToBytes("abc")), 4);
    p.AddRaw("RAW.TXT", support::ToBytes("no archive at all"));
    p.AddFile("LONGFILENAME.TXT", "long");
    p.AddFile("long\\A.TXT", "a");
    // Differs from the member before it in the folder's case alone, which makes both the same file
    // to DOS.
    p.AddFile("LONG\\A.TXT", "b");
    support::WriteHostFile(dir.path() / "p.bin", p.Build());
    support::RunResult check = Mkpackage({"--check", (dir.path() / "p.bin").string()});
    EXPECT_EQ(check.exitStatus, 1);
    const std::string f = (dir.path() / "p.bin").string() + ": ";
    const std::size_t image = MergeImage().size();
    // The record is the last thing in the image: a 26-byte header, then its text. Counting back 26
    // + 13 = 39 bytes from the end of the untorn image gives the offset the tool must name.
    const std::size_t lastRecord = image - 26 - std::string("an extra area").size();
    for (const std::string& line : std::vector<std::string>{
             "member 1, IDB\\A.DB: not a database image (no file header with its signature): the "
             "merge would take nothing from it",
             "member 2, IDB\\B.DB: record 0x14000200 at byte " + std::to_string(lastRecord) +
                 " runs past the member's end",
             "member 3, IDB\\C.DB: the merge would read " + std::to_string(image + 10) +
                 " bytes, more than the " + std::to_string(image) + " stored",
             "member 4, TWO.TXT: its archive holds \"OTHER.TXT\", not TWO.TXT: the setup would not "
             "find the file it extracts (#21)",
             "member 5, SIZE.TXT: its file holds 3 bytes, the table 4: the setup would end with "
             "#21",
             "warning: member 7, LONGFILENAME.TXT: \"LONGFILENAME.TXT\" is not a DOS 8.3 name, "
             "which the directory search does not show",
             "warning: member 9, LONG\\A.TXT: named like member 8 (ignoring case): it replaces "
             "what that one installs",
             "damaged, 6 faults",
         }) {
        // Lines are looked up one by one, so their order is not tested. The summary counts members
        // 1 to 6 as faults; the two warnings, for members 7 and 9, are not in that number.
        EXPECT_NE(check.out.find(f + line + "\n"), std::string::npos) << line << "\n" << check.out;
    }
    EXPECT_NE(check.out.find(f + "member 6, RAW.TXT: not a readable ZIP archive"),
              std::string::npos)
        << check.out;
}

// The extraction writes each member where and as the setup installs it: the same bytes, the
// same DOS date and time, folders found ignoring case; merge members as their raw bytes.
TEST(MkpackageExtract, WritesWhatTheSetupInstalls) {
    InstallRun run;
    AddMembers(run.package);
    // Comes after HELP\NUV.HLP on purpose: the folder already exists as HELP, and this file must
    // join it instead of making a second folder on a host that tells case apart.
    run.package.AddFile("help\\CASE.TXT", "folder spelt otherwise", Stamp(2001, 1, 2, 3, 4, 6));
    run.package.AddFile("DATA\\SUB\\DEEP.DAT", Text(100, 5), Stamp(2010, 10, 10, 10, 10, 10));
    const auto file = run.machine.Root() / "package.bin";
    support::WriteHostFile(file, run.package.Build());
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;

    support::TempDir out("nuvextract");
    support::RunResult r = Mkpackage({"--extract", file.string(), (out.path() / "x").string()});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const auto x = out.path() / "x";
    // Every file the extraction wrote, and nothing else.
    std::set<std::string> written;
    for (const auto& e : std::filesystem::recursive_directory_iterator(x))
        if (e.is_regular_file())
            written.insert(std::filesystem::relative(e.path(), x).generic_string());
    // IDB/EXTRA.DB belongs here but not in the table below: the extraction writes a merge member
    // out as a file, whereas the setup merges its records into the client's database.
    EXPECT_EQ(written, (std::set<std::string>{"NUV.EXE", "HELP/NUV.HLP", "HELP/CASE.TXT",
                                              "SYSTEM/NUVCOMM.DLL", "IDB/EXTRA.DB", "README.TXT",
                                              "DATA/SUB/DEEP.DAT"}));
    // Against the setup's own result, file by file.
    const std::pair<std::string, std::string> installed[] = {
        {"NUV.EXE", "C:\\HALVANA\\NUV.EXE"},
        {"HELP/NUV.HLP", "C:\\HALVANA\\HELP\\NUV.HLP"},
        {"HELP/CASE.TXT", "C:\\HALVANA\\HELP\\CASE.TXT"},
        {"README.TXT", "C:\\HALVANA\\README.TXT"},
        {"DATA/SUB/DEEP.DAT", "C:\\HALVANA\\DATA\\SUB\\DEEP.DAT"},
        {"SYSTEM/NUVCOMM.DLL", "C:\\WINDOWS\\SYSTEM\\NUVCOMM.DLL"},
    };
    for (const auto& [extracted, dos] : installed) {
        EXPECT_EQ(support::ReadHostFile(x / extracted),
                  support::ReadHostFile(run.machine.Host(dos)))
            << extracted;
        // rfind from position 0 is a "starts with" test; it leaves the system file out of the date
        // comparison, though its bytes were compared above.
        if (extracted.rfind("SYSTEM/", 0) != 0) {
            EXPECT_EQ(HostStamp(x / extracted), run.DosStamp(dos)) << extracted;
        }
    }
    // The setup made one folder for HELP and help, named as the first member spells it.
    EXPECT_EQ(run.machine.Host("C:\\HALVANA\\HELP").filename(), "HELP");
    EXPECT_TRUE(std::filesystem::is_directory(x / "HELP"));
    EXPECT_EQ(support::ReadHostFile(x / "IDB/EXTRA.DB"), MergeImage());
    // The loop compares the two results with each other, which would also pass if both had the
    // same wrong date. This ties one of them to the date the package was given.
    EXPECT_EQ(HostStamp(x / "NUV.EXE"), installe2e::StampOf(Stamp(2024, 6, 15, 12, 30, 0)));
    EXPECT_NE(r.out.find((x / "HELP" / "NUV.HLP").string() + "\n"), std::string::npos) << r.out;
}

TEST(MkpackageExtract, APackageTheSetupRefusesIsNotExtracted) {
    support::TempDir dir("nuvextract");
    for (const auto& change : std::vector<std::function<void(support::PackageBuilder&)>>{
             [](support::PackageBuilder& p) { p.AddFile("..\\EVIL.TXT", "evil"); },
             [](support::PackageBuilder& p) { p.AddFile("C:\\EVIL.TXT", "evil"); },
             [](support::PackageBuilder& p) { p.MergeMembersB = {"IDB\\GHOST.DB"}; },
         }) {
        support::PackageBuilder p;
        AddMembers(p);
        change(p);
        support::WriteHostFile(dir.path() / "p.bin", p.Build());
        // The target lies two levels down and neither folder exists yet. A file written through
        // "..\" would land in inner, so the absence of inner shows both that nothing escaped the
        // target and that the refusal came before any folder was made.
        const auto target = dir.path() / "inner" / "x";
        support::RunResult r =
            Mkpackage({"--extract", (dir.path() / "p.bin").string(), target.string()});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.err.find("the setup refuses the package"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "inner"));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "EVIL.TXT"));
    }
}

TEST(MkpackageExtract, ADamagedMemberIsLeftOutAndNamed) {
    support::TempDir dir("nuvextract");
    support::PackageBuilder p;
    AddMembers(p);
    support::Bytes bytes = p.Build();
    // One changed bit in the eleventh letter of the stored text; the table and the other members
    // are untouched.
    bytes[ReadmeDataOffset(p) + 10] ^= 0x01;
    support::WriteHostFile(dir.path() / "p.bin", bytes);
    support::RunResult r =
        Mkpackage({"--extract", (dir.path() / "p.bin").string(), (dir.path() / "x").string()});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("member 5, README.TXT: its archive's data is damaged"), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x" / "README.TXT"));
    // One bad member does not stop the extraction: the sound ones are still written, and the exit
    // status of 1 is what tells a script that something is lacking.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "x" / "NUV.EXE"));
}

}  // namespace
