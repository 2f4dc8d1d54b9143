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
        std::snprintf(PackagePath, sizeof PackagePath, "%s",
                      (packageFile_.path() / "package.bin").c_str());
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
        // The failed member's archive stays where it is.
        EXPECT_TRUE(win::_access(g_calls[0].archive.c_str(), 0) == 0) << c.rc;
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

TEST_F(EngineWalkTest, MembersThatNameNoFileAreRefused) {
    support::PackageBuilder package;
    package.AddRaw("SYSTEM\\.", support::ZipMember("X.DLL", support::ToBytes("x")), 1);
    package.AddRaw("DIR\\", support::ZipMember("Y.TXT", support::ToBytes("y")), 1);
    package.AddRaw("A\\\\B.TXT", support::ZipMember("B.TXT", support::ToBytes("b")), 1);
    package.AddFile("GOOD.TXT", "good");
    Load(package);
    ASSERT_TRUE(InstallFiles());
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\GOOD.TXT"), "good");
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\SYSTEM\\X.DLL"));
    auto log = Log();
    for (const char* name : {"SYSTEM\\.", "DIR\\", "A\\\\B.TXT"})
        EXPECT_TRUE(Has(log, std::string("Refused ") + name + " (not a file name)")) << name;
    // The refused members still count towards the position, which ends at the total.
    EXPECT_EQ(Values("pos"), (std::vector<win::DWORD>{3, 7}));
}

}  // namespace
