/*
 * Runs setup's command line parser and checks the global flags and text fields it fills in. A
 * table covers the switch syntax, and separate tests cover the length limit of the values. The
 * results stay in globals from one call to the next, so they are reset before each row of the
 * table.
 */
#include <string>

#include "setup/driver.h"
#include "support/process_fixture.h"

namespace spinetest {
namespace {

using OptionsTest = SetupFixture;

struct OptionCase {
    const char* line;
    win::WORD crash, quiet, modem, preset, restart, version;
    const char* presetDir;
    const char* packagePath;
};

TEST_F(OptionsTest, ParseOptionsTable) {
    // A switch must begin a word, so "x-C" sets nothing, and just the first letter after the dash
    // or slash counts, so "-CM" leaves modem at 0. A value may follow its letter directly or after
    // blanks. Unknown letters and plain words are skipped.
    const OptionCase cases[] = {
        {"", 0, 0, 0, 0, 0, 0, "", ""},
        {"-C", 1, 0, 0, 0, 0, 0, "", ""},
        {"word -c", 1, 0, 0, 0, 0, 0, "", ""},
        {"/crash", 1, 0, 0, 0, 0, 0, "", ""},
        {"-D /m -r -v", 0, 1, 1, 0, 1, 1, "", ""},
        {"/P D:\\CLIENT", 0, 0, 0, 1, 0, 0, "D:\\CLIENT", ""},
        {"-pD:\\CLIENT", 0, 0, 0, 1, 0, 0, "D:\\CLIENT", ""},
        {"-P    D:\\CLIENT -C", 1, 0, 0, 1, 0, 0, "D:\\CLIENT", ""},
        {"-x/tmp/pkg.bin -D", 0, 1, 0, 0, 0, 0, "", "/tmp/pkg.bin"},
        {"  -Z -Q x-C", 0, 0, 0, 0, 0, 0, "", ""},
        {"-CM", 1, 0, 0, 0, 0, 0, "", ""},
        {"- C", 0, 0, 0, 0, 0, 0, "", ""},
        {"-", 0, 0, 0, 0, 0, 0, "", ""},
    };
    for (const OptionCase& c : cases) {
        ResetRunState();
        PackagePath[0] = '\0';
        ParseOptions(c.line);
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CrashMode, c.crash);
        EXPECT_EQ(QuietFinish, c.quiet);
        EXPECT_EQ(SkipModem, c.modem);
        EXPECT_EQ(PresetDest, c.preset);
        EXPECT_EQ(RestartNeeded, c.restart);
        EXPECT_EQ(WriteVersionInf, c.version);
        EXPECT_STREQ(PresetDir, c.presetDir);
        EXPECT_STREQ(PackagePath, c.packagePath);
    }
}

TEST_F(OptionsTest, ValuesLongerThanTheirFieldsAreRefusedWithALogLine) {
    UseDestination();
    std::string longDir = "D:\\" + std::string(254, 'A');  // 257 characters
    // The closing -M shows that parsing goes on behind a refused value. The -X value has 1 + 300 =
    // 301 characters.
    std::string line = "-P " + longDir + " -X /" + std::string(300, 'p') + " -M";
    ParseOptions(line.c_str());
    EXPECT_EQ(PresetDest, 0);
    EXPECT_STREQ(PresetDir, "");
    EXPECT_STREQ(PackagePath, "");
    EXPECT_EQ(SkipModem, 1);
    LogFlush();
    EXPECT_EQ(machine.ReadFile("C:\\HALVANA\\update.log"),
              "Opt: -P value of 257 characters is too long, ignored\r\n"
              "Opt: -X value of 301 characters is too long, ignored\r\n");
}

TEST_F(OptionsTest, AValueOfExactly256CharactersIsTaken) {
    // 3 + 253 = 256 characters, the longest value taken; the test above has one more refused.
    std::string dir = "D:\\" + std::string(253, 'B');
    ParseOptions(("-P" + dir).c_str());
    EXPECT_EQ(PresetDest, 1);
    EXPECT_EQ(std::string(PresetDir), dir);
}

TEST_F(OptionsTest, PWithoutADirectoryPresetsNothing) {
    ParseOptions("-P");
    EXPECT_EQ(PresetDest, 0);
}

}  // namespace
}  // namespace spinetest
