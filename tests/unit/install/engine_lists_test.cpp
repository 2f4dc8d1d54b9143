// The engine's list work around the walk: preserve patterns, renames, listed deletions and
// the clean-up after a failed install.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runstate.h"
#include "fixture.h"
#include "install/engine.h"
#include "setup/package.h"

namespace {

using installtest::InstallTest;

// Lists and a file table that live as long as the test and are put into the run state.
class EngineListTest : public InstallTest {
  protected:
    // SetupInfo and FileTable point into blocks_, so both are cleared before the blocks are freed;
    // otherwise the engine's globals would hold dangling pointers during the base class's
    // teardown.
    void TearDown() override {
        SetupInfo = SetupInfoData{};
        FileTable = nullptr;
        for (void* block : blocks_)
            std::free(block);
        InstallTest::TearDown();
    }

    // Returns a writable copy owned by blocks_, so callers must not free it. The buffer is one
    // byte longer than the text and zero-filled, which supplies the terminator that the memcpy
    // leaves out.
    char* Keep(const std::string& text) {
        auto* copy = static_cast<char*>(std::calloc(text.size() + 1, 1));
        std::memcpy(copy, text.c_str(), text.size());
        blocks_.push_back(copy);
        return copy;
    }

    // Replaces a list without freeing the one before it; the old block stays in blocks_ until
    // TearDown. Partners are left as they are, since these lists use only the first column.
    void SetList(TextList& list, const std::vector<std::string>& items) {
        list.count = static_cast<win::WORD>(items.size());
        // The extra slot keeps the allocation non-empty for a list without items and leaves a null
        // pointer after the last one.
        list.firsts = static_cast<char**>(std::calloc(items.size() + 1, sizeof(char*)));
        blocks_.push_back(list.firsts);
        for (std::size_t i = 0; i < items.size(); ++i)
            list.firsts[i] = Keep(items[i]);
    }

    // Rule i is the pair firsts[i] and partners[i], so both arrays must have the same length and
    // order. An empty partner marks a preserve pattern; a non-empty one is the new name for a
    // rename. Passing no rules sets the count to zero, which switches off the earlier ones.
    void SetRules(const std::vector<std::pair<std::string, std::string>>& rules) {
        TextList& list = SetupInfo.RenameRules;
        list.count = static_cast<win::WORD>(rules.size());
        list.firsts = static_cast<char**>(std::calloc(rules.size() + 1, sizeof(char*)));
        list.partners = static_cast<char**>(std::calloc(rules.size() + 1, sizeof(char*)));
        blocks_.push_back(list.firsts);
        blocks_.push_back(list.partners);
        for (std::size_t i = 0; i < rules.size(); ++i) {
            list.firsts[i] = Keep(rules[i].first);
            list.partners[i] = Keep(rules[i].second);
        }
    }

    // Builds the file table as one block with its entry pointers behind the header, plus one block
    // per entry. Only the names are filled in; the other fields of each entry stay zero, so this
    // table suits code that works from names and not code that reads package data.
    void SetTable(const std::vector<std::string>& names) {
        auto* table = static_cast<FileTableData*>(
            std::calloc(1, sizeof(FileTableData) + names.size() * sizeof(PackageEntry*)));
        blocks_.push_back(table);
        table->count = static_cast<win::WORD>(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The name is stored inside the entry itself, so the block grows by the name's length.
            // The copy below takes one byte more than that length, for the terminator.
            auto* entry =
                static_cast<PackageEntry*>(std::calloc(1, sizeof(PackageEntry) + names[i].size()));
            blocks_.push_back(entry);
            std::memcpy(entry->name, names[i].c_str(), names[i].size() + 1);
            table->entries[i] = entry;
        }
        FileTable = table;
    }

    // Takes the owner's write permission from the host file behind a DOS path. The file must
    // already exist, because this form of permissions throws on an error.
    void ReadOnly(const std::string& dosPath) {
        std::filesystem::permissions(machine_.Host(dosPath), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    }

    // Every allocation made by the helpers above, freed together in TearDown.
    std::vector<void*> blocks_;
};

TEST_F(EngineListTest, PreservePatterns) {
    Start();
    // Each rule pins one point of the matching. A star counts as a wildcard only when it is the
    // whole stem or extension: X*.TXT matches just the literal name X*.TXT, not XY.TXT, and the
    // question mark in A?.TXT is literal too. KEEP.DAT has a partner, so it is a rename and
    // preserves nothing. The lone star has no extension and so takes NOEXT but not FOO.TXT.
    SetRules({{"*.INI", ""},
              {"DATA\\*.DB", ""},
              {"README.*", ""},
              {"A?.TXT", ""},
              {"KEEP.DAT", "NEW.DAT"},
              {"X*.TXT", ""},
              {"*", ""},
              {"LONGNAME1.TXT", ""}});
    struct Case {
        const char* name;
        bool preserved;
    };
    // Case is ignored, but the folder has to agree: *.INI does not reach SUB\FOO.INI, and
    // DATA\*.DB does not reach X.DB. README matches README.* although it has no extension.
    // LONGNAME2 and LONGNAME1 share the eight characters LONGNAME, so they count as equal.
    const std::vector<Case> cases = {
        {"FOO.INI", true},       {"foo.ini", true},    {"SUB\\FOO.INI", false},
        {"FOO.TXT", false},      {"DATA\\X.DB", true}, {"data\\y.db", true},
        {"X.DB", false},         {"README.TXT", true}, {"README", true},
        {"AB.TXT", false},       {"A?.TXT", true},     {"KEEP.DAT", false},
        {"XY.TXT", false},       {"X*.TXT", true},     {"NOEXT", true},
        {"LONGNAME2.TXT", true},  // stems compare on their first eight characters
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPreserved(c.name) != 0, c.preserved) << c.name;
    SetRules({});
    EXPECT_FALSE(IsPreserved("FOO.INI"));
}

TEST_F(EngineListTest, RenamesApplyToTheDestinationsFiles) {
    machine_.WriteFile("C:\\HALVANA\\A.OLD", "a");
    machine_.WriteFile("C:\\HALVANA\\B.OLD", "b");
    machine_.WriteFile("C:\\HALVANA\\C.TXT", "c");
    machine_.WriteFile("C:\\HALVANA\\SUB\\D.DAT", "d");
    machine_.WriteFile("C:\\HALVANA\\OLD.EXE", "old exe");
    machine_.WriteFile("C:\\HALVANA\\NEW.EXE", "replaced");
    machine_.WriteFile("C:\\HALVANA\\KEEP.CFG", "kept");
    // The same names in the root of C: must not be touched: the rules name the client's files.
    machine_.WriteFile("C:\\A.OLD", "root");
    Start();
    // A new name is placed in the folder of the old one: SUB\*.DAT with *.SAV turns SUB\D.DAT into
    // SUB\D.SAV, not into D.SAV one level up. OLD.EXE must replace the NEW.EXE that is already
    // there, and KEEP.CFG with its empty partner must be passed over.
    SetRules(
        {{"*.OLD", "*.BAK"}, {"SUB\\*.DAT", "*.SAV"}, {"OLD.EXE", "NEW.EXE"}, {"KEEP.CFG", ""}});
    ApplyRenames();
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\A.BAK"), "a");
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\B.BAK"), "b");
    EXPECT_FALSE(machine_.Exists("C:\\HALVANA\\A.OLD"));
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\C.TXT"), "c");
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\SUB\\D.SAV"), "d");
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\NEW.EXE"), "old exe");
    EXPECT_FALSE(machine_.Exists("C:\\HALVANA\\OLD.EXE"));
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\KEEP.CFG"), "kept");
    EXPECT_EQ(machine_.ReadFile("C:\\A.OLD"), "root");
    auto log = Log();
    EXPECT_TRUE(Has(log, "Rename: C:\\HALVANA\\A.OLD -> C:\\HALVANA\\A.BAK"));
    EXPECT_TRUE(Has(log, "Rename: C:\\HALVANA\\SUB\\D.DAT -> C:\\HALVANA\\SUB\\D.SAV"));
    EXPECT_TRUE(Has(log, "Rename: C:\\HALVANA\\OLD.EXE -> C:\\HALVANA\\NEW.EXE"));
    EXPECT_FALSE(Has(log, "Rename failed"));
}

TEST_F(EngineListTest, RenameOntoItselfKeepsTheFile) {
    machine_.WriteFile("C:\\HALVANA\\DATA.DAT", "data");
    machine_.WriteFile("C:\\HALVANA\\NOEXT", "no extension");
    Start();
    // All three rules give a file the name it already has: by equal wildcards, by a wildcard
    // target applied to a name without an extension, and by names that differ only in case. An
    // engine that removed an existing target before renaming would delete the file itself here.
    SetRules({{"*.DAT", "*.DAT"}, {"NOEXT", "*.BAK"}, {"data.dat", "DATA.DAT"}});
    ApplyRenames();
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\DATA.DAT"), "data");
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\NOEXT"), "no extension");
    EXPECT_FALSE(Logged("Rename failed"));
}

TEST_F(EngineListTest, FailedRenameIsLoggedAndTheRestGoOn) {
    machine_.WriteFile("C:\\HALVANA\\X.TXT", "x");
    machine_.WriteFile("C:\\HALVANA\\Y.TXT", "locked");
    machine_.WriteFile("C:\\HALVANA\\Z.OLD", "z");
    // The read-only target is what makes the first rename fail. Both files must survive that, and
    // the second rule must still run.
    ReadOnly("C:\\HALVANA\\Y.TXT");
    Start();
    SetRules({{"X.TXT", "Y.TXT"}, {"Z.OLD", "Z.NEW"}});
    ApplyRenames();
    EXPECT_TRUE(Logged("Rename failed"));
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\X.TXT"), "x");
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\Y.TXT"), "locked");
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\Z.NEW"), "z");
}

TEST_F(EngineListTest, RenamesThatLeaveTheDestinationAreRefused) {
    machine_.WriteFile("C:\\HALVANA\\A.TXT", "a");
    Start();
    const std::string winIni = machine_.ReadFile("C:\\WINDOWS\\WIN.INI");
    // Six rules, each leaving the destination in its own way: a parent folder in the old name,
    // parent folders in the new name, a full path, a drive letter without a backslash, a path from
    // the root, and a forward slash. Each is expected to log one refusal, which gives the count of
    // 6 below.
    SetRules({{"..\\WINDOWS\\*.INI", "*.BAK"},
              {"*.TXT", "..\\..\\EVIL.TXT"},
              {"C:\\WINDOWS\\WIN.INI", "X.INI"},
              {"A.TXT", "C:EVIL.TXT"},
              {"\\WINDOWS\\WIN.INI", "Y.INI"},
              // Split at backslashes, this would take A.TXT of the destination itself.
              {"SUB/A.TXT", "B.TXT"}});
    ApplyRenames();
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\WIN.INI"), winIni);
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\WIN.BAK"));
    EXPECT_FALSE(machine_.Exists("C:\\EVIL.TXT"));
    EXPECT_EQ(machine_.ReadFile("C:\\HALVANA\\A.TXT"), "a");
    int refused = 0;
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test whose result adds 0 or 1.
    for (const auto& line : Log())
        refused += line.rfind("Refused ", 0) == 0;
    EXPECT_EQ(refused, 6);
}

TEST_F(EngineListTest, PrepareDestinationMakesSubfoldersThenRenames) {
    machine_.WriteFile("C:\\HALVANA\\A.OLD", "a");
    Start();
    // DATA does not exist beforehand, so DATA\MAIL needs both levels made. The last two entries
    // point outside the destination and must create nothing, without stopping the rename that
    // follows.
    SetList(SetupInfo.DestSubdirs, {"IDB", "DATA\\MAIL", "..\\OUTSIDE", "C:\\ROOTDIR"});
    SetRules({{"*.OLD", "*.BAK"}});
    PrepareDestination();
    EXPECT_TRUE(std::filesystem::is_directory(machine_.Host("C:\\HALVANA\\IDB")));
    EXPECT_TRUE(std::filesystem::is_directory(machine_.Host("C:\\HALVANA\\DATA\\MAIL")));
    EXPECT_FALSE(machine_.Exists("C:\\OUTSIDE"));
    EXPECT_FALSE(machine_.Exists("C:\\ROOTDIR"));
    EXPECT_TRUE(machine_.Exists("C:\\HALVANA\\A.BAK"));
    auto log = Log();
    // Calling front on an empty vector is undefined, so the test has to stop here if nothing was
    // logged.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Preparing dest dir");
}

TEST_F(EngineListTest, ListedDeletionsWindowsFolderFirst) {
    machine_.WriteFile("C:\\WINDOWS\\A.TMP", "a");
    machine_.WriteFile("C:\\WINDOWS\\B.TMP", "b");
    machine_.WriteFile("C:\\WINDOWS\\KEEP.TXT", "k");
    machine_.WriteFile("C:\\HALVANA\\OLD\\X.DAT", "x");
    machine_.WriteFile("C:\\HALVANA\\OLD\\Y.DAT", "y");
    machine_.WriteFile("C:\\HALVANA\\RO.DAT", "read-only");
    ReadOnly("C:\\HALVANA\\RO.DAT");
    Start();
    SetList(SetupInfo.WinDirDeletes, {"*.TMP"});
    // OLD\*.* empties the folder but leaves the folder itself. RO.DAT cannot be removed, yet it
    // still gets its log line, while NONE.* matches no file and gets none.
    SetList(SetupInfo.DestDeletes, {"OLD\\*.*", "RO.DAT", "NONE.*"});
    DeleteListedFiles();
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\A.TMP"));
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\B.TMP"));
    EXPECT_TRUE(machine_.Exists("C:\\WINDOWS\\KEEP.TXT"));
    EXPECT_FALSE(machine_.Exists("C:\\HALVANA\\OLD\\X.DAT"));
    EXPECT_FALSE(machine_.Exists("C:\\HALVANA\\OLD\\Y.DAT"));
    EXPECT_TRUE(std::filesystem::is_directory(machine_.Host("C:\\HALVANA\\OLD")));
    EXPECT_TRUE(machine_.Exists("C:\\HALVANA\\RO.DAT"));
    // Keeps the deletion lines in log order, so the comparison also proves that the Windows
    // folder's list is worked through before the destination's.
    std::vector<std::string> deleted;
    for (const auto& line : Log())
        if (line.rfind("Deleted file ", 0) == 0)
            deleted.push_back(line);
    // The line is written after every attempt, also when the removal failed.
    EXPECT_EQ(deleted,
              (std::vector<std::string>{
                  "Deleted file C:\\WINDOWS\\A.TMP", "Deleted file C:\\WINDOWS\\B.TMP",
                  "Deleted file C:\\HALVANA\\OLD\\X.DAT", "Deleted file C:\\HALVANA\\OLD\\Y.DAT",
                  "Deleted file C:\\HALVANA\\RO.DAT"}));
}

TEST_F(EngineListTest, DeletionsThatLeaveTheirFolderAreRefused) {
    machine_.WriteFile("C:\\AUTOEXEC.BAT", "boot");
    machine_.WriteFile("C:\\OTHER\\FILE.TXT", "other");
    machine_.WriteFile("C:\\HALVANA\\SUB\\A.TXT", "sub");
    machine_.WriteFile("C:\\HALVANA\\A.TXT", "same name, one folder up");
    Start();
    // These are taken relative to C:\WINDOWS, so the first would reach C:\AUTOEXEC.BAT by climbing
    // one level.
    SetList(SetupInfo.WinDirDeletes, {"..\\*.BAT", "C:\\AUTOEXEC.BAT", "\\OTHER\\*.*"});
    // SUB\..\..\*.BAT starts inside the destination, but the first pair of dots only cancels SUB
    // and the second climbs to C:\, so looking at the start of the path alone would miss it. With
    // the three entries above, these four make the 7 refusals expected.
    SetList(SetupInfo.DestDeletes,
            {"..\\WINDOWS\\WIN.INI", "..\\OTHER\\*.*", "SUB\\..\\..\\*.BAT", "SUB/*.TXT"});
    DeleteListedFiles();
    EXPECT_TRUE(machine_.Exists("C:\\AUTOEXEC.BAT"));
    EXPECT_TRUE(machine_.Exists("C:\\OTHER\\FILE.TXT"));
    EXPECT_TRUE(machine_.Exists("C:\\WINDOWS\\WIN.INI"));
    EXPECT_TRUE(machine_.Exists("C:\\HALVANA\\A.TXT"));
    auto log = Log();
    int refused = 0;
    for (const auto& line : log) {
        refused += line.rfind("Refused ", 0) == 0;
        EXPECT_EQ(line.rfind("Deleted file", 0), std::string::npos) << line;
    }
    EXPECT_EQ(refused, 7);
}

TEST_F(EngineListTest, CleanUpRemovesWhatTheWalkWouldHaveWritten) {
    for (const char* name :
         {"dunzip.dll", "A.EXE", "IDB\\NEWS.DB", "KEEP.INI", "SYSTEM\\FOO.DLL", "MERGE1.DB"})
        machine_.WriteFile(std::string("C:\\HALVANA\\") + name, "x");
    machine_.WriteFile("C:\\WINDOWS\\SYSTEM\\FOO.DLL", "system");
    Start();
    // The pattern protects KEEP.INI only. It does not cover ..\WINDOWS\WIN.INI, whose folder
    // differs, so that file's survival shows that the clean-up itself stays inside the
    // destination.
    SetRules({{"*.INI", ""}});
    // Written in lower case on purpose: the table says MERGE1.DB, and the two must still be taken
    // as the same member.
    SetList(SetupInfo.MergeMembersA, {"merge1.db"});
    SetTable({"dunzip.dll", "A.EXE", "IDB\\NEWS.DB", "KEEP.INI", "SYSTEM\\FOO.DLL", "MERGE1.DB",
              "..\\WINDOWS\\WIN.INI"});
    RemoveInstalledFiles();
    EXPECT_FALSE(machine_.Exists("C:\\HALVANA\\dunzip.dll"));
    EXPECT_FALSE(machine_.Exists("C:\\HALVANA\\A.EXE"));
    EXPECT_FALSE(machine_.Exists("C:\\HALVANA\\IDB\\NEWS.DB"));
    EXPECT_FALSE(machine_.Exists("C:\\HALVANA\\SYSTEM\\FOO.DLL"));
    EXPECT_TRUE(machine_.Exists("C:\\HALVANA\\KEEP.INI"));
    // A database image for the merge was never written here: a client file of its name stays.
    EXPECT_TRUE(machine_.Exists("C:\\HALVANA\\MERGE1.DB"));
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM\\FOO.DLL"), "system");
    EXPECT_TRUE(machine_.Exists("C:\\WINDOWS\\WIN.INI"));
    EXPECT_TRUE(Logged("Cleaning up"));
}

TEST_F(EngineListTest, CleanUpWithoutADestinationDoesNothing) {
    Start();
    // SetUp made C:\HALVANA, so a missing destination has to be set by hand after Start.
    std::strcpy(DestDir, "C:\\MISSING");
    SetTable({"A.EXE"});
    RemoveInstalledFiles();
    // Put back before the log is read: the log is flushed to the destination's folder and the
    // fixture looks for it in C:\HALVANA, so with the missing folder still set the check below
    // could not see a line.
    std::strcpy(DestDir, "C:\\HALVANA");
    EXPECT_FALSE(Logged("Cleaning up"));
}

}  // namespace
