// The directory cache under DOS path resolution and the directory search: changes made through
// the layer go into the cached listings in place, and changes made on the host behind the
// layer are seen on the next look, however soon after.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "machine_fixture.h"
#include "platform/dos.h"
#include "platform/kernel.h"
#include "platform/testing.h"

namespace platform_test {
namespace {

class DirCacheTest : public MachineTest {
  protected:
    std::vector<std::string> List(const std::string& pattern) {
        std::vector<std::string> names;
        win::find_t record{};
        for (unsigned rc = win::_dos_findfirst(pattern.c_str(), win::A_SUBDIR, &record); rc == 0;
             rc = win::_dos_findnext(&record)) {
            names.emplace_back(record.name);
        }
        return names;
    }

    // What a fresh read of a subfolder holding only 8.3 names must list.
    static std::vector<std::string> HostView(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        names.insert(names.begin(), {".", ".."});
        return names;
    }

    static bool Create(const char* path) {
        const win::HFILE file = win::_lcreat(path, 0);
        return file != win::HFILE_ERROR && win::_lclose(file) == 0;
    }

    static bool Opens(const char* path) {
        const win::HFILE file = win::_lopen(path, win::OF_READ);
        return file != win::HFILE_ERROR && win::_lclose(file) == 0;
    }
};

TEST_F(DirCacheTest, ChangesThroughTheLayerListAsAFreshReadWould) {
    fs::create_directories(C() / "Work");
    WriteHost(C() / "Work" / "Old.Txt", "x");
    const struct {
        const char* what;
        std::function<bool()> change;
    } steps[] = {
        {"create", [] { return Create("C:\\WORK\\m.txt"); }},
        {"create first in order", [] { return Create("C:\\WORK\\A.TXT"); }},
        {"create last in order", [] { return Create("C:\\WORK\\ZZ.TXT"); }},
        {"make a folder", [] { return win::_mkdir("C:\\WORK\\Sub") == 0; }},
        {"file in the new folder", [] { return Create("C:\\WORK\\SUB\\IN.DAT"); }},
        {"rename within", [] { return win::_rename("C:\\WORK\\M.TXT", "C:\\WORK\\N.TXT") == 0; }},
        {"rename into the subfolder",
         [] { return win::_rename("C:\\WORK\\A.TXT", "C:\\WORK\\SUB\\A.TXT") == 0; }},
        {"rename a folder", [] { return win::_rename("C:\\WORK\\SUB", "C:\\WORK\\MOVED") == 0; }},
        {"delete", [] { return win::_unlink("C:\\WORK\\OLD.TXT") == 0; }},
        {"profile written",
         [] { return win::WritePrivateProfileString("s", "k", "v", "C:\\WORK\\NEW.INI") != 0; }},
        {"attributes", [] { return win::_dos_setfileattr("C:\\WORK\\N.TXT", win::A_RDONLY) == 0; }},
        {"emptied and removed",
         [] {
             return win::_unlink("C:\\WORK\\MOVED\\IN.DAT") == 0 &&
                    win::_unlink("C:\\WORK\\MOVED\\A.TXT") == 0 &&
                    win::_rmdir("C:\\WORK\\MOVED") == 0;
         }},
    };
    EXPECT_EQ(List("C:\\WORK\\*.*"), HostView(C() / "Work"));
    for (const auto& step : steps) {
        ASSERT_TRUE(step.change()) << step.what;
        EXPECT_FALSE(Opens("C:\\WORK\\NOTHERE.TXT")) << step.what;
        EXPECT_EQ(List("C:\\WORK\\*.*"), HostView(C() / "Work")) << step.what;
        if (fs::exists(C() / "Work" / "Moved")) {
            EXPECT_EQ(List("C:\\WORK\\MOVED\\*.*"), HostView(C() / "Work" / "Moved")) << step.what;
        }
    }
    EXPECT_TRUE(Opens("C:\\WORK\\n.txt"));
    EXPECT_FALSE(Opens("C:\\WORK\\SUB\\IN.DAT"));
}

// Installing many files into one folder, each after a lookup that misses, never reads the
// folder again: each lookup would otherwise cost the whole folder.
TEST_F(DirCacheTest, CreatingManyFilesInOneFolderReadsItOnce) {
    ASSERT_EQ(win::_mkdir("C:\\MANY"), 0);
    ASSERT_TRUE(Create("C:\\MANY\\FIRST.DAT"));
    if (!win::testing::FineFolderStamps(C() / "MANY")) {
        GTEST_SKIP() << "this host stamps folder changes by clock tick only";
    }
    const unsigned long long before = win::testing::FolderReads();
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = "C:\\MANY\\F" + std::to_string(i) + ".DAT";
        unsigned attrib = 0;
        ASSERT_NE(win::_dos_getfileattr(path.c_str(), &attrib), 0u);
        ASSERT_TRUE(Create(path.c_str()));
        ASSERT_TRUE(Opens(path.c_str()));
    }
    EXPECT_EQ(win::testing::FolderReads(), before);
    EXPECT_EQ(List("C:\\MANY\\*.*").size(), static_cast<std::size_t>(kFiles + 3));
    EXPECT_EQ(win::testing::FolderReads(), before);
}

// Whatever the layer last did with a folder, a change made on the host right after it is seen.
TEST_F(DirCacheTest, HostChangesRightAfterTheLayerLookedAreSeen) {
    const struct {
        const char* what;
        std::function<void()> look;
    } looks[] = {
        {"a lookup that missed", [] { EXPECT_FALSE(Opens("C:\\F\\OTHER.TXT")); }},
        {"a file made through the layer", [] { ASSERT_TRUE(Create("C:\\F\\MINE.TXT")); }},
        {"a file deleted through the layer",
         [] {
             ASSERT_TRUE(Create("C:\\F\\GONE.TXT"));
             ASSERT_EQ(win::_unlink("C:\\F\\GONE.TXT"), 0);
         }},
        {"a search", [this] { EXPECT_FALSE(List("C:\\F\\*.*").empty()); }},
    };
    for (const auto& look : looks) {
        fs::remove_all(C() / "F");
        fs::create_directories(C() / "F");
        WriteHost(C() / "F" / "Data.txt", "x");
        look.look();
        WriteHost(C() / "F" / "Late.txt", "late");
        EXPECT_TRUE(Opens("C:\\F\\LATE.TXT")) << look.what;
        // A name that changed case on the host is found under its new case.
        fs::rename(C() / "F" / "Data.txt", C() / "F" / "DATA.TXT");
        EXPECT_EQ(win::ResolveDosPath("C:\\F\\data.txt"), C() / "F" / "DATA.TXT") << look.what;
        EXPECT_TRUE(Opens("C:\\F\\DATA.TXT")) << look.what;
        fs::remove(C() / "F" / "Late.txt");
        const auto names = List("C:\\F\\*.*");
        EXPECT_EQ(std::count(names.begin(), names.end(), "LATE.TXT"), 0) << look.what;
        EXPECT_EQ(names, HostView(C() / "F")) << look.what;
    }
}

// A folder that has not changed for a while is confirmed as closely as a fresh one.
TEST_F(DirCacheTest, SettledFoldersAreConfirmedToo) {
    fs::create_directories(C() / "Calm");
    WriteHost(C() / "Calm" / "A.TXT", "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_FALSE(Opens("C:\\CALM\\B.TXT"));
    WriteHost(C() / "Calm" / "B.TXT", "x");
    EXPECT_TRUE(Opens("C:\\CALM\\B.TXT"));
    EXPECT_EQ(List("C:\\CALM\\*.*"), (std::vector<std::string>{".", "..", "A.TXT", "B.TXT"}));
}

// A search under way goes on over the folder as it was when it began.
TEST_F(DirCacheTest, AnOpenSearchKeepsItsFolderAsItBegan) {
    fs::create_directories(C() / "S");
    for (const char* name : {"A.TXT", "C.TXT", "E.TXT"}) {
        WriteHost(C() / "S" / name, "x");
    }
    win::find_t record{};
    ASSERT_EQ(win::_dos_findfirst("C:\\S\\*.TXT", 0, &record), 0u);
    EXPECT_STREQ(record.name, "A.TXT");
    ASSERT_TRUE(Create("C:\\S\\B.TXT"));
    ASSERT_EQ(win::_rename("C:\\S\\E.TXT", "C:\\S\\D.TXT"), 0);
    std::vector<std::string> rest;
    while (win::_dos_findnext(&record) == 0) {
        rest.emplace_back(record.name);
    }
    // The renamed file is no longer there under its old name.
    EXPECT_EQ(rest, (std::vector<std::string>{"C.TXT"}));
    EXPECT_EQ(List("C:\\S\\*.TXT"), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "D.TXT"}));
}

}  // namespace
}  // namespace platform_test
