// The install walk in-process, with a stand-in for the decompression component that records
// each command record and answers with the result a test asks for.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "fixture.h"
#include "install/engine.h"
#include "platform/dos.h"
#include "platform/kernel.h"
#include "platform/unzip.h"
#include "res/register.h"
#include "setup/package.h"
#include "support/package.h"
#include "support/tempdir.h"
#include "ui/dialogs.h"
#include "ui/gauge.h"

namespace {

using installtest::InstallTest;

struct Call {
    std::vector<win::BYTE> record;
    std::string archive;
    std::string directory;
    bool archiveExisted = false;
    bool targetExisted = false;
    int callbackA = -1;
    int callbackB = -1;
};

// What the stand-in does on each call: extract for real or not, then answer with a code.
struct Step {
    bool extract = true;
    win::WORD result = 0;
};

std::deque<Step> g_steps;
std::vector<Call> g_calls;
std::string g_watchTarget;  // a DOS path whose existence is noted at each call

win::DWORD Dword(const win::BYTE* p) {
    return static_cast<win::DWORD>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<win::DWORD>(p[3]) << 24);
}

win::WORD StandIn(win::BYTE* command) {
    Call call;
    call.record.assign(command, command + 80);
    call.archive = static_cast<const char*>(win::FarPointerTarget(Dword(command + 0x04)));
    call.directory = static_cast<const char*>(win::FarPointerTarget(Dword(command + 0x12)));
    call.archiveExisted = win::_access(call.archive.c_str(), 0) == 0;
    call.targetExisted = !g_watchTarget.empty() && win::_access(g_watchTarget.c_str(), 0) == 0;
    using CallbackA =
        win::WORD (*)(win::WORD, win::WORD, win::WORD, win::WORD, win::WORD, win::WORD);
    using CallbackB = win::WORD (*)(win::WORD, win::WORD, win::WORD, win::WORD, win::WORD,
                                    win::WORD, win::WORD, win::WORD, win::WORD, win::WORD);
    if (void* a = win::FarPointerTarget(Dword(command + 0x2E)))
        call.callbackA = reinterpret_cast<CallbackA>(a)(1, 2, 3, 4, 5, 6);
    if (void* b = win::FarPointerTarget(Dword(command + 0x46)))
        call.callbackB = reinterpret_cast<CallbackB>(b)(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    g_calls.push_back(call);
    Step step;
    if (!g_steps.empty()) {
        step = g_steps.front();
        g_steps.pop_front();
    }
    if (step.extract) {
        win::WORD rc = win::unzip::dunzip(command);
        if (rc != 0)
            return rc;
    }
    return step.result;
}

class EngineWalkTest : public InstallTest {
  protected:
    void SetUp() override {
        InstallTest::SetUp();
        g_steps.clear();
        g_calls.clear();
        g_watchTarget.clear();
    }

    void TearDown() override {
        UnloadDunzip();
        ReleasePackage();
        SetupInfo = SetupInfoData{};
        std::memset(MergeDir, 0, sizeof MergeDir);
        win::unzip::RegisterDunzip();
        InstallTest::TearDown();
        MemReleasePools();
    }

    // Installs the machine and reads the package as the setup would at start-up.
    void Load(const support::PackageBuilder& package) {
        Start();
        ResetDialogs();
        RegisterSetupResources();
        RegisterGaugeClass(AppInstance);
        win::RegisterBuiltinLibrary("dunzip.dll", "dunzip",
                                    reinterpret_cast<win::FARPROC>(&StandIn));
        support::WriteHostFile(packageFile_.path() / "package.bin", package.Build());
        // As option X names it: a host file, granted for reading.
        std::snprintf(PackagePath, sizeof PackagePath, "%s",
                      (packageFile_.path() / "package.bin").c_str());
        win::GrantHostFile(PackagePath);
        ASSERT_TRUE(OpenPackage());
        ASSERT_TRUE(ReadSetupInfo());
    }

    std::vector<win::DWORD> Values(const std::string& kind) const {
        std::vector<win::DWORD> out;
        for (const auto& [k, v] : frontend_->values)
            if (k == kind)
                out.push_back(v);
        return out;
    }

    support::TempDir packageFile_{"nuvpkg"};
};

TEST_F(EngineWalkTest, CommandRecordIsFilledForEveryCall) {
    support::PackageBuilder package;
    package.AddFile("A.TXT", "aaa");
    package.AddFile("DATA\\B.TXT", "bbbb");
    Load(package);
    ASSERT_TRUE(InstallFiles());
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].directory, "C:\\HALVANA");
    EXPECT_EQ(g_calls[1].directory, "C:\\HALVANA\\DATA");
    for (const Call& call : g_calls) {
        const win::BYTE* r = call.record.data();
        EXPECT_TRUE(call.archiveExisted) << call.archive;
        EXPECT_EQ(call.archive.rfind("C:\\WINDOWS\\TEMP\\~DEC", 0), 0u) << call.archive;
        // Every field of the record, far pointers aside, holds its fixed value.
        std::vector<win::BYTE> expected(80, 0);
        expected[0x00] = 80;
        expected[0x02] = 8;
        for (int at : {0x1A, 0x1C, 0x20, 0x22, 0x3C})
            expected[static_cast<std::size_t>(at)] = 1;
        std::vector<win::BYTE> actual = call.record;
        for (int at : {0x04, 0x12, 0x2E, 0x46}) {
            EXPECT_NE(Dword(r + at), 0u) << at;
            std::memset(actual.data() + at, 0, 4);
        }
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(call.callbackA, 1);
        EXPECT_EQ(call.callbackB, 1);
    }
    // Each archive is removed once its member passed the size check.
    EXPECT_TRUE(std::filesystem::is_empty(machine_.Host("C:\\WINDOWS\\TEMP")));
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\DATA\\B.TXT"), "bbbb");
}

TEST_F(EngineWalkTest, SkippedWithoutAFileIsASizeFailure) {
    support::PackageBuilder package;
    package.AddFile("A.TXT", "aaa");
    Load(package);
    g_steps = {{false, 49}};
    EXPECT_FALSE(InstallFiles());
    EXPECT_EQ(FatalErrorCode, 21u);
}

TEST_F(EngineWalkTest, SkippedWithTheWholeFileCountsAsDone) {
    support::PackageBuilder package;
    package.AddFile("A.TXT", "aaa");
    Load(package);
    g_steps = {{true, 49}};
    EXPECT_TRUE(InstallFiles());
    EXPECT_EQ(FatalErrorCode, 0u);
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\A.TXT"), "aaa");
}

TEST_F(EngineWalkTest, RetriedResultExtractsAgainFromTheSameArchive) {
    support::PackageBuilder package;
    package.AddFile("A.TXT", "aaa");
    Load(package);
    g_watchTarget = "C:\\HALVANA\\A.TXT";
    // The first call leaves a part behind and reports a full disk; Retry extracts again.
    g_steps = {{true, 50}, {true, 0}};
    frontend_->answers = {win::IDRETRY};
    EXPECT_TRUE(InstallFiles());
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].archive, g_calls[0].archive);
    EXPECT_FALSE(g_calls[1].targetExisted);  // removed before the second try
    ASSERT_EQ(frontend_->boxTexts.size(), 1u);
    EXPECT_NE(frontend_->boxTexts[0].find("disk space"), std::string::npos);
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\A.TXT"), "aaa");
}

TEST_F(EngineWalkTest, ResultTable) {
    struct Case {
        win::WORD rc;
        bool prompt;
        win::UINT code;
    };
    const std::vector<Case> cases = {{4, true, 1004},   {5, true, 1005},   {28, true, 1028},
                                     {50, true, 1050},  {2, false, 1002},  {3, false, 1003},
                                     {39, false, 1039}, {42, false, 1042}, {1, false, 1001}};
    for (const Case& c : cases) {
        support::PackageBuilder package;
        package.AddFile("A.TXT", "aaa");
        package.AddFile("B.TXT", "never");
        Load(package);
        g_calls.clear();
        frontend_->boxTexts.clear();
        g_steps = {{false, c.rc}};
        EXPECT_FALSE(InstallFiles()) << c.rc;
        EXPECT_EQ(FatalErrorCode, c.code) << c.rc;
        EXPECT_EQ(frontend_->boxTexts.size(), c.prompt ? 1u : 0u) << c.rc;  // Cancel
        EXPECT_EQ(g_calls.size(), 1u) << c.rc;
        EXPECT_FALSE(machine_.Exists("C:\\HALVANA\\B.TXT")) << c.rc;
        // The failed member's archive goes with it.
        EXPECT_NE(win::_access(g_calls[0].archive.c_str(), 0), 0) << c.rc;
        EXPECT_TRUE(std::filesystem::is_empty(machine_.Host("C:\\WINDOWS\\TEMP"))) << c.rc;
        UnloadDunzip();
        ReleasePackage();
    }
}

TEST_F(EngineWalkTest, MergeDatabaseMemberSetsMergeDirEvenWhenItFails) {
    support::PackageBuilder package;
    package.AddFile("IDB\\MERGE.DB", "merge records");
    Load(package);
    g_steps = {{false, 39}};
    EXPECT_FALSE(InstallFiles());
    EXPECT_STREQ(MergeDir, "C:\\HALVANA");
}

TEST_F(EngineWalkTest, MergeListMembersArePassedOverAndCountInThePosition) {
    support::PackageBuilder package;
    package.MergeMembersA = {"IDB\\NEWS.DB"};
    package.MergeMembersB = {"idb\\more.db"};
    package.AddFile("A.TXT", "aaaa");
    package.AddRaw("IDB\\NEWS.DB", support::Bytes(100, 0x55));
    package.AddRaw("IDB\\MORE.DB", support::Bytes(50, 0x66));
    package.AddFile("B.TXT", "bb");
    Load(package);
    ASSERT_TRUE(InstallFiles());
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_FALSE(machine_.Exists("C:\\HALVANA\\IDB\\NEWS.DB"));
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\B.TXT"), "bb");
    EXPECT_EQ(Values("range"), std::vector<win::DWORD>{4 + 2});
    // Positions go past the range (the gauge clamps), and the last one is the table's total.
    EXPECT_EQ(Values("pos"), (std::vector<win::DWORD>{0, 4 + 100 + 50, 4 + 100 + 50 + 2}));
    auto log = Log();
    EXPECT_TRUE(Has(log, "Not installing IDB\\NEWS.DB (merged)"));
    EXPECT_TRUE(Has(log, "Not installing IDB\\MORE.DB (merged)"));
}

}  // namespace

namespace {

TEST_F(EngineWalkTest, CurrentFileTextIsUpperCasedInTheWindowsCharacterSet) {
    support::PackageBuilder package;
    package.AddFile("caf\xe9.txt", "coffee");
    package.AddFile(
        "SYSTEM\\\xfc"
        "ber.dll",
        "library");
    Load(package);
    ASSERT_TRUE(InstallFiles());
    EXPECT_EQ(frontend_->texts,
              (std::vector<std::string>{"C:\\HALVANA\\CAF\xc9.TXT", "C:\\HALVANA\\CAF\xc9.TXT",
                                        "\xdc"
                                        "BER.DLL",
                                        "C:\\HALVANA\\\xdc"
                                        "BER.DLL"}));
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM\\\xfc"
                                "ber.dll"),
              "library");
}

}  // namespace

namespace {

// Every way a member can fail after its temporary archive was made: the archive goes too.
TEST_F(EngineWalkTest, NoTemporaryArchiveOutlivesAFailedMember) {
    struct Case {
        const char* what;
        Step step;
        win::UINT installedSize;  // of the member "aaa"
        win::UINT code;
    };
    const Case cases[] = {
        {"damaged member", {false, 39}, 3, 1039},
        {"size differs", {true, 0}, 4, 21},
        {"skipped without a file", {false, 49}, 3, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::PackageBuilder package;
        package.AddRaw("A.TXT", support::ZipMember("A.TXT", support::ToBytes("aaa")),
                       c.installedSize);
        Load(package);
        g_calls.clear();
        g_steps = {c.step};
        EXPECT_FALSE(InstallFiles());
        EXPECT_EQ(FatalErrorCode, c.code);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_TRUE(std::filesystem::is_empty(machine_.Host("C:\\WINDOWS\\TEMP")));
        UnloadDunzip();
        ReleasePackage();
        FatalErrorCode = 0;
    }
}

// The user stops right after a member's archive was copied: the archive is not kept for later.
TEST_F(EngineWalkTest, StopAfterTheCopyRemovesTheArchive) {
    support::PackageBuilder package;
    package.AddFile("A.TXT", "aaa");
    Load(package);
    // What the copy dialog's confirmed Cancel does during the pump after the copy.
    frontend_->onIdle = [] { UserStop = 1; };
    EXPECT_FALSE(InstallFiles());
    frontend_->onIdle = nullptr;
    EXPECT_TRUE(UserStop);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(std::filesystem::is_empty(machine_.Host("C:\\WINDOWS\\TEMP")));
}

// A read-only file that a member replaces: the new file takes its place, nothing is left beside
// it, and the log says what became of the old one.
TEST_F(EngineWalkTest, ReadOnlyFileIsReplacedWithoutASetAsideCopyLeft) {
    machine_.WriteFile("C:\\HALVANA\\NUV.EXE", "old program");
    std::filesystem::permissions(machine_.Host("C:\\HALVANA\\NUV.EXE"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    support::PackageBuilder package;
    package.AddFile("NUV.EXE", "the new program");
    Load(package);
    ASSERT_TRUE(InstallFiles());
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\NUV.EXE"), "the new program");
    EXPECT_TRUE(Logged("Replaced read-only C:\\HALVANA\\NUV.EXE; the new one is not read-only"));
    for (const auto& entry : std::filesystem::directory_iterator(machine_.Host("C:\\HALVANA")))
        EXPECT_EQ(entry.path().filename().string().find("~OLD"), std::string::npos) << entry.path();
}

// After a failure the read-only file is put back as it was, read-only.
TEST_F(EngineWalkTest, ReadOnlyFileIsPutBackReadOnlyAfterAFailure) {
    machine_.WriteFile("C:\\HALVANA\\NUV.EXE", "old program");
    std::filesystem::permissions(machine_.Host("C:\\HALVANA\\NUV.EXE"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    support::PackageBuilder package;
    package.AddFile("NUV.EXE", "the new program");
    Load(package);
    g_steps = {{false, 39}};
    EXPECT_FALSE(InstallFiles());
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\NUV.EXE"), "old program");
    unsigned attrib = 0;
    ASSERT_EQ(win::_dos_getfileattr("C:\\HALVANA\\NUV.EXE", &attrib), 0u);
    EXPECT_NE(attrib & win::A_RDONLY, 0u);
    EXPECT_TRUE(Logged("Put back the previous C:\\HALVANA\\NUV.EXE"));
    for (const auto& entry : std::filesystem::directory_iterator(machine_.Host("C:\\HALVANA")))
        EXPECT_EQ(entry.path().filename().string().find("~OLD"), std::string::npos) << entry.path();
}

// A full disk gives up the set-aside copy of a read-only file too, and says so.
TEST_F(EngineWalkTest, FullDiskGivesUpAReadOnlySetAsideCopy) {
    machine_.WriteFile("C:\\HALVANA\\NUV.EXE", "old program");
    std::filesystem::permissions(machine_.Host("C:\\HALVANA\\NUV.EXE"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    support::PackageBuilder package;
    package.AddFile("NUV.EXE", "the new program");
    Load(package);
    g_steps = {{false, 50}, {true, 0}};
    ASSERT_TRUE(InstallFiles());
    EXPECT_TRUE(frontend_->boxTexts.empty());
    EXPECT_TRUE(Logged("Removed the previous read-only C:\\HALVANA\\NUV.EXE to make room"));
    for (const auto& entry : std::filesystem::directory_iterator(machine_.Host("C:\\HALVANA")))
        EXPECT_EQ(entry.path().filename().string().find("~OLD"), std::string::npos) << entry.path();
}

// What a run killed mid-member leaves: its temporary archive, and the file it set aside. The
// next run removes the archive before its walk, and the set-aside copy once every member is in.
TEST_F(EngineWalkTest, LeftoversOfAnInterruptedRunAreRemoved) {
    machine_.WriteFile("C:\\WINDOWS\\TEMP\\~DEC4A1F.TMP", "a copied archive");
    machine_.WriteFile("C:\\WINDOWS\\TEMP\\OTHER.TMP", "not ours");
    machine_.WriteFile("C:\\HALVANA\\~OLD0000.TMP", "the old program");
    machine_.WriteFile("C:\\HALVANA\\DATA\\~OLD0003.TMP", "old data");
    std::filesystem::permissions(machine_.Host("C:\\HALVANA\\DATA\\~OLD0003.TMP"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    machine_.WriteFile("C:\\CLIENT2\\~OLD0001.TMP", "another folder");
    support::PackageBuilder package;
    package.AddFile("NUV.EXE", "program");
    package.AddFile("DATA\\B.TXT", "bbbb");
    Load(package);
    ASSERT_TRUE(InstallFiles());
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\TEMP\\~DEC4A1F.TMP"));
    EXPECT_TRUE(machine_.Exists("C:\\WINDOWS\\TEMP\\OTHER.TMP"));
    EXPECT_FALSE(machine_.Exists("C:\\HALVANA\\~OLD0000.TMP"));
    EXPECT_FALSE(machine_.Exists("C:\\HALVANA\\DATA\\~OLD0003.TMP"));
    EXPECT_TRUE(machine_.Exists("C:\\CLIENT2\\~OLD0001.TMP"));  // no member went there
    auto log = Log();
    for (const char* path : {"C:\\WINDOWS\\TEMP\\~DEC4A1F.TMP", "C:\\HALVANA\\~OLD0000.TMP",
                             "C:\\HALVANA\\DATA\\~OLD0003.TMP"})
        EXPECT_TRUE(Has(log, std::string("Removed ") + path + ", left by an earlier run")) << path;
}

// A walk that fails keeps what an interrupted run set aside: it may be the only old copy.
TEST_F(EngineWalkTest, AFailedWalkKeepsAnEarlierSetAsideCopy) {
    machine_.WriteFile("C:\\HALVANA\\~OLD0000.TMP", "the old program");
    support::PackageBuilder package;
    package.AddFile("NUV.EXE", "program");
    Load(package);
    g_steps = {{false, 39}};
    EXPECT_FALSE(InstallFiles());
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\~OLD0000.TMP"), "the old program");
}

}  // namespace
