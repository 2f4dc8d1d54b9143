/*
 * Checks reading and writing of profile files, mostly WIN.INI in the Windows folder of drive C.
 * Most tests put exact bytes on the host, make one or more calls through the profile functions,
 * and then compare the bytes of the file or the value read back. Names are matched without regard
 * to case or blanks around them, and a write touches only the line it concerns. Refused writes
 * must leave the file as it was, so those tests look at the file as well as at the result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "machine_fixture.h"
#include "platform/kernel.h"

namespace platform_test {
namespace {

class ProfilesTest : public MachineTest {
  protected:
    // SetUp makes the WINDOWS folder but not this file, so it is absent until a test or a profile
    // write creates it.
    fs::path WinIni() const { return C() / "WINDOWS" / "WIN.INI"; }
    // The default fallback lets a missing key be told from one with an empty value. The buffer
    // holds 255 characters and the terminator, ample for the values used here.
    std::string Get(const char* section, const char* key, const char* fallback = "<none>") {
        char buffer[256];
        win::GetProfileString(section, key, fallback, buffer, sizeof buffer);
        return buffer;
    }
};

TEST_F(ProfilesTest, ReadsWithTheWindowsRules) {
    WriteHost(WinIni(),
              "; comment = not a key\r\n"
              "[windows]\r\n"
              "  load  =   clock.exe   \r\n"
              "Load=second\r\n"
              "[VURO]\r\n"
              "AppPath=C:\\HALVANA\r\n"
              "[vuro]\r\n"
              "Installed=1\r\n");
    // WINDOWS finds [windows] and LOAD finds load, since case does not count in either name.
    EXPECT_EQ(Get("WINDOWS", "LOAD"), "clock.exe");  // blanks trimmed, first key wins
    EXPECT_EQ(Get("vuro", "apppath"), "C:\\HALVANA");
    EXPECT_EQ(Get("VURO", "Installed"), "<none>");  // only the first section counts
    EXPECT_EQ(Get("missing", "key", "dflt"), "dflt");
    char small[5];
    // Five bytes leave room for four characters and the terminator, so C:\HALVANA is cut to C:\H.
    // The result counts the characters copied without the terminator.
    EXPECT_EQ(win::GetProfileString("VURO", "AppPath", "", small, sizeof small), 4);
    EXPECT_STREQ(small, "C:\\H");
}

TEST_F(ProfilesTest, ListsKeysOfASection) {
    WriteHost(WinIni(), "[s]\r\na=1\r\nb=2\r\n");
    char buffer[16];
    // A null key asks for the names of the keys instead of a value. Each name ends in a null
    // character, so a and b take 4 characters, and the closing null of the list is not counted.
    const int length = win::GetProfileString("s", nullptr, "", buffer, sizeof buffer);
    // Both strings are built with a length, because a plain C string would stop at the null after
    // a.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), std::string("a\0b\0", 4));
}

// Each case: the file before, one write, the file after, byte for byte.
TEST_F(ProfilesTest, WritesChangeOnlyTheirOwnLine) {
    // A null value deletes the key and a null key deletes the whole section. A changed line loses
    // its indentation and odd spacing but keeps the key as the file spells it, so apppath rewrites
    // AppPath. An added line ends in CR LF even in a file that uses LF alone, and a last line
    // without an end stays so when changed in place.
    const struct {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"in place with odd spacing and comments",
         "; top\r\n[VURO]  \r\n ; note\r\n  AppPath =  C:\\OLD  \r\nOther=x\r\n\r\n[next]\r\nk=v",
         "vuro", "apppath", "D:\\NEW",
         "; top\r\n[VURO]  \r\n ; note\r\nAppPath=D:\\NEW\r\nOther=x\r\n\r\n[next]\r\nk=v"},
        {"key added at the end of its section, before blank lines", "[VURO]\nA=1\n\n[other]\nB=2\n",
         "VURO", "Installed", "1", "[VURO]\nA=1\nInstalled=1\r\n\n[other]\nB=2\n"},
        {"duplicate sections: the first one is changed", "[s]\r\nk=1\r\n[s]\r\nk=2\r\n", "S", "K",
         "3", "[s]\r\nk=3\r\n[s]\r\nk=2\r\n"},
        {"no trailing line end", "[s]\r\nk=1", "s", "new", "2", "[s]\r\nk=1\r\nnew=2\r\n"},
        {"no trailing line end, changed in place", "[s]\r\nk=1", "s", "k", "2", "[s]\r\nk=2"},
        {"section added at the end", "[a]\r\nx=1\r\n", "VURO", "AppPath", "C:\\H",
         "[a]\r\nx=1\r\n\r\n[VURO]\r\nAppPath=C:\\H\r\n"},
        {"section added after a file without a line end", "[a]\r\nx=1", "b", "y", "2",
         "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n"},
        {"key deleted", "[s]\r\na=1\r\nb=2\r\nc=3\r\n", "s", "B", nullptr, "[s]\r\na=1\r\nc=3\r\n"},
        {"section deleted", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n[c]\r\nz=3\r\n", "B", nullptr, nullptr,
         "[a]\r\nx=1\r\n[c]\r\nz=3\r\n"},
        {"deleting a missing key changes nothing", "[s]\r\na=1\r\n", "s", "zz", nullptr,
         "[s]\r\na=1\r\n"},
        {"empty section gets its key", "[s]\r\n[t]\r\n", "s", "k", "v", "[s]\r\nk=v\r\n[t]\r\n"},
        {"empty value", "[s]\r\nk=v\r\n", "s", "k", "", "[s]\r\nk=\r\n"},
    };
    for (const auto& item : cases) {
        WriteHost(WinIni(), item.before);
        // The result is TRUE for the deletion of a missing key too, as the file then already is as
        // asked.
        EXPECT_EQ(win::WriteProfileString(item.section, item.key, item.value), win::TRUE)
            << item.name;
        EXPECT_EQ(ReadHost(WinIni()), item.after) << item.name;
    }
}

// Each case: the file before, one write, the file after; reading back with the names as written
// gives the value as written.
TEST_F(ProfilesTest, AValueWrittenIsAValueRead) {
    // A line that ends in a lone carriage return is completed before anything is added after it:
    // B\r becomes B\r\n and then C=3 follows. Names are stored without the blanks around them, so
    // " Groups\t" finds [Groups] and " fresh " creates [fresh].
    const struct {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"section whose last line ends in a carriage return alone", "[Groups]\r\nA=1\r\nB\r",
         "Groups", "C", "3", "[Groups]\r\nA=1\r\nB\r\nC=3\r\n"},
        {"header alone, ending in a carriage return", "[s]\r", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"new section after a carriage return alone", "[a]\r\nx=1\r", "b", "y", "2",
         "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n"},
        {"section name with blanks around it", "[Groups]\r\nA=1\r\n", " Groups\t", "G", "g",
         "[Groups]\r\nA=1\r\nG=g\r\n"},
        {"key name with blanks around it", "[s]\r\nGroup1=old\r\n", "s", "  Group1 ", "new",
         "[s]\r\nGroup1=new\r\n"},
        {"new section and key named with blanks", "", " fresh ", " key ", "v",
         "[fresh]\r\nkey=v\r\n"},
    };
    for (const auto& item : cases) {
        // The trace puts the case's name on failures from all the checks below, so they need no
        // message of their own.
        SCOPED_TRACE(item.name);
        WriteHost(WinIni(), item.before);
        ASSERT_EQ(win::WriteProfileString(item.section, item.key, item.value), win::TRUE);
        EXPECT_EQ(ReadHost(WinIni()), item.after);
        // The untrimmed names are used for reading too, so writer and reader must trim alike or
        // the value would not be found.
        EXPECT_EQ(Get(item.section, item.key), item.value);
    }
    WriteHost(WinIni(), "[Groups]\r\nA=1\r\nB\r");
    ASSERT_EQ(win::WriteProfileString("Groups", "C", "3"), win::TRUE);
    // The lines before the completed one must still read as they did, and the new key must be
    // found under another case with blanks around it.
    EXPECT_EQ(Get("Groups", "A"), "1");
    EXPECT_EQ(Get(" groups ", " c "), "3");
}

TEST_F(ProfilesTest, MissingFileIsCreatedWithCrLf) {
    const std::string file = "C:\\WINDOWS\\NEW.INI";
    EXPECT_EQ(
        win::WritePrivateProfileString("Application Information", "Version", "2.0", file.c_str()),
        win::TRUE);
    EXPECT_EQ(ReadHost(C() / "WINDOWS" / "NEW.INI"),
              "[Application Information]\r\nVersion=2.0\r\n");
    char buffer[32];
    // The names differ in case from those written, and 3 is the length of "2.0".
    EXPECT_EQ(win::GetPrivateProfileString("application information", "VERSION", "", buffer,
                                           sizeof buffer, file.c_str()),
              3);
    EXPECT_STREQ(buffer, "2.0");
    // A bare name is a file in the Windows folder.
    EXPECT_EQ(win::WritePrivateProfileString("x", "y", "z", "BARE.INI"), win::TRUE);
    EXPECT_TRUE(fs::exists(C() / "WINDOWS" / "BARE.INI"));
}

TEST_F(ProfilesTest, FlushAndRefusals) {
    // With section, key and value all null the call is a flush: it succeeds and does not create
    // the file.
    EXPECT_EQ(win::WritePrivateProfileString(nullptr, nullptr, nullptr, "WIN.INI"), win::TRUE);
    EXPECT_FALSE(fs::exists(WinIni()));
    WriteHost(WinIni(), "[s]\r\nk=v\r\n");
    // A value with a line break would add a line of its own: refused, nothing changes.
    EXPECT_EQ(win::WriteProfileString("s", "k", "x\r\n[boot]\r\nshell=evil"), win::FALSE);
    // The section name would close its own header and start a second one on a new line.
    EXPECT_EQ(win::WriteProfileString("s]\r\n[t", "k", "v"), win::FALSE);
    // The line would read a=b=v, where the equals sign in the key cannot be told from the one
    // before the value.
    EXPECT_EQ(win::WriteProfileString("s", "a=b", "v"), win::FALSE);
    // A key that a read would take for a section header or a comment, blanks before it or not.
    for (const char* key : {"[boot]", " [boot]", ";k", "\t;k"})
        EXPECT_EQ(win::WriteProfileString("s", key, "v"), win::FALSE) << key;
    // The file can be created but not the folders on the way to it, so a missing folder makes the
    // write fail.
    EXPECT_EQ(win::WritePrivateProfileString("s", "k", "v", "C:\\NO\\DIR\\X.INI"), win::FALSE);
    // One look at the end covers all the refusals since the file was set up: none of them left a
    // trace.
    EXPECT_EQ(ReadHost(WinIni()), "[s]\r\nk=v\r\n");
}

TEST_F(ProfilesTest, FullDiskRefusesTheWriteAndKeepsTheFile) {
    WriteHost(WinIni(), "[s]\r\nk=v\r\n");
    // Installing again changes the machine file only; WIN.INI stays on the drive and now has 4
    // bytes of free space to grow into.
    Install("[disk C]\nFreeBytes = 4\n");
    // The new value has 19 characters in place of 1, so the file would grow by 18 bytes, more than
    // the 4 that are free.
    EXPECT_EQ(win::WriteProfileString("s", "k", "a much longer value"), win::FALSE);
    EXPECT_EQ(ReadHost(WinIni()), "[s]\r\nk=v\r\n");
    // Only the growth counts against the free space: the finished file has 12 bytes, well over 4,
    // and is still accepted.
    EXPECT_EQ(win::WriteProfileString("s", "k", "abc"), win::TRUE);  // grows by 2
    EXPECT_EQ(ReadHost(WinIni()), "[s]\r\nk=abc\r\n");
}

// A key that already reads name=value byte for byte is left as it is: the file is not replaced
// (same inode), while any other spelling of the line is still rewritten, and the refusals
// that come before any write still hold.
TEST_F(ProfilesTest, AWriteThatChangesNothingLeavesTheFile) {
    // The lambda returns a value, so it has to use EXPECT: ASSERT returns without one and would
    // not compile here. If stat fails, the zeroed structure gives inode 0.
    const auto inode = [&] {
        struct stat info {};
        EXPECT_EQ(stat(WinIni().c_str(), &info), 0);
        return info.st_ino;
    };
    WriteHost(WinIni(), "[VURO]\r\nAppPath=C:\\HALVANA\r\n");
    const auto before = inode();
    // Section and key are given in another case, but the line keeps the file's spelling and the
    // value is the same, so the result would be identical bytes and nothing is written.
    EXPECT_EQ(win::WriteProfileString("vuro", "apppath", "C:\\HALVANA"), win::TRUE);
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(ReadHost(WinIni()), "[VURO]\r\nAppPath=C:\\HALVANA\r\n");

    EXPECT_EQ(win::WriteProfileString("VURO", "AppPath", "C:\\halvana"), win::TRUE);
    // Values are compared with their case, so this is a real change. The new inode shows that the
    // file is replaced by another one and not overwritten in place.
    EXPECT_NE(inode(), before);
    EXPECT_EQ(ReadHost(WinIni()), "[VURO]\r\nAppPath=C:\\halvana\r\n");

    // The value is the same, but the blanks around the equals sign make the line differ from
    // AppPath=C:\HALVANA, so it is rewritten.
    WriteHost(WinIni(), "[VURO]\r\nAppPath = C:\\HALVANA\r\n");
    EXPECT_EQ(win::WriteProfileString("VURO", "AppPath", "C:\\HALVANA"), win::TRUE);
    EXPECT_EQ(ReadHost(WinIni()), "[VURO]\r\nAppPath=C:\\HALVANA\r\n");

    // The line already reads as the write below wants it. With the write permission gone the call
    // must still fail, so the read-only check has to come before the shortcut for unchanged files.
    fs::permissions(WinIni(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(win::WriteProfileString("VURO", "AppPath", "C:\\HALVANA"), win::FALSE);
}

}  // namespace
}  // namespace platform_test
