/*
 * Checks the text log end to end: tests queue lines with LogWrite or LogWriteText, call LogFlush,
 * then compare the bytes of update.log in the test machine's folders. The state that decides the
 * outcome is global: DestDir and FatalErrorCode choose the file when the buffer is flushed, and
 * CrashMode makes LogWrite go to disk itself. Whether a flush replaces or appends depends on what
 * the run has already written, so loops that replay several runs call ResetLog between them. The
 * full-drive tests add drives D: and E: and follow the log from its intended place to its
 * fallbacks.
 */
#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process_fixture.h"
#include "support/tempdir.h"

namespace spinetest {
namespace {

class LogTest : public SetupFixture {
  protected:
    // Reads the log in the destination folder, line endings included; the tests that read it call
    // UseDestination first.
    std::string DestLog() const { return machine.ReadFile("C:\\HALVANA\\update.log"); }
};

struct EscapeCase {
    // The raw bytes to log; the other field is the exact line expected on disk, with its CR LF.
    std::string text;
    std::string line;
};

TEST_F(LogTest, EscapesControlAndHighBytes) {
    // LF and CR become a backslash and a letter; the other control bytes, 0x7F and the high bytes
    // become a backslash and three decimal digits. A tab (9) gives \009 and 0xE9 gives \233, while
    // a tilde (0x7E) passes unchanged.
    const EscapeCase cases[] = {
        {"a\nb", "a\\nb\r\n"},       {"a\rb", "a\\rb\r\n"},
        {"a\tb", "a\\009b\r\n"},     {std::string("caf") + '\xE9', "caf\\233\r\n"},
        {"bell\a", "bell\\007\r\n"}, {"del\x7F", "del\\127\r\n"},
        {"\xFF", "\\255\r\n"},       {"plain ~ text", "plain ~ text\r\n"},
    };
    UseDestination();
    std::string expected;
    for (const EscapeCase& c : cases) {
        LogWrite("%s", c.text.c_str());
        LogWriteText(c.text.c_str());  // the same line without the formatter
        // Twice, because both calls above must produce identical bytes.
        expected += c.line + c.line;
    }
    LogFlush();
    EXPECT_EQ(DestLog(), expected);
}

TEST_F(LogTest, FormatsWithTheWindowsFormatter) {
    UseDestination();
    LogWrite("Peak handles = %u", 12u);
    LogWrite("Fatal error #%u", 1000u + 4u);
    LogFlush();
    EXPECT_EQ(DestLog(), "Peak handles = 12\r\nFatal error #1004\r\n");
}

TEST_F(LogTest, TextOverTheFormatBufferIsCutAt511) {
    UseDestination();
    std::string longText(700, 'x');
    LogWrite("%s", longText.c_str());
    // The unformatted path has the same limit of 511 characters, and CR LF is added after the cut,
    // so neither long line runs into the next.
    LogWriteText(longText.c_str());
    LogWrite("after");
    LogFlush();
    EXPECT_EQ(DestLog(), std::string(511, 'x') + "\r\n" + std::string(511, 'x') + "\r\nafter\r\n");
}

TEST_F(LogTest, EscapedLineOverTheLineBufferEndsBeforeAnEscape) {
    UseDestination();
    // 400 bytes of 233 would escape to 1,600 characters; the line buffer holds 1,101.
    std::string text(400, '\xE9');
    // The 400 bytes are below the 511 cut, so the escaped length alone limits this line.
    LogWrite("%s", text.c_str());
    LogFlush();
    std::string log = DestLog();
    std::string expected;
    // Each escape takes 4 characters: 275 of them make 1,100, and a 276th would need 1,104. It is
    // dropped whole instead of leaving a partial escape.
    for (int i = 0; i < 275; ++i)
        expected += "\\233";
    EXPECT_EQ(log, expected + "\r\n");
}

TEST_F(LogTest, FirstFlushReplacesAnOldLogAndLaterFlushesAppend) {
    UseDestination();
    machine.WriteFile("C:\\HALVANA\\update.log", "left by an earlier run\r\n");
    LogWrite("one");
    LogFlush();
    EXPECT_EQ(DestLog(), "one\r\n");
    LogWrite("two");
    LogFlush();
    EXPECT_EQ(DestLog(), "one\r\ntwo\r\n");
}

TEST_F(LogTest, FatalErrorChoosesTheRootLog) {
    UseDestination();
    LogWrite("Fatal error #%u", 5u);
    // Set after the line was queued: the file is chosen at the flush, not at the write.
    FatalErrorCode = 5;
    LogFlush();
    EXPECT_EQ(machine.ReadFile("C:\\update.log"), "Fatal error #5\r\n");
    EXPECT_FALSE(machine.Exists("C:\\HALVANA\\update.log"));
}

TEST_F(LogTest, NoDestinationDropsTheLines) {
    LogWrite("nowhere to go");
    LogFlush();
    // The folder does not exist, and a flush must neither create it nor fall back to the root of
    // C:.
    std::snprintf(DestDir, sizeof DestDir, "C:\\MISSING");
    LogWrite("still nowhere");
    LogFlush();
    EXPECT_FALSE(machine.Exists("C:\\update.log"));
    EXPECT_FALSE(machine.Exists("C:\\MISSING"));
    // Nothing is kept for a later flush either.
    UseDestination();
    LogWrite("now");
    LogFlush();
    EXPECT_EQ(DestLog(), "now\r\n");
}

TEST_F(LogTest, FlushesBeforeALineWouldReach64000Bytes) {
    UseDestination();
    // Lines of 100 bytes with CR LF: 639 of them hold 63,900 bytes; the 640th would reach
    // 64,000 and goes into a new buffer after the first 639 are written out.
    std::string text(98, 'y');
    for (int i = 0; i < 639; ++i)
        LogWrite("%s", text.c_str());
    // Until the buffer fills, nothing reaches the disk without a flush.
    EXPECT_FALSE(machine.Exists("C:\\HALVANA\\update.log"));
    // A different letter shows which side of the automatic flush this line lands on: it must be
    // absent from the first 63,900 bytes and make up the last 100.
    LogWrite("%s", std::string(98, 'z').c_str());
    ASSERT_TRUE(machine.Exists("C:\\HALVANA\\update.log"));
    std::string first = DestLog();
    EXPECT_EQ(first.size(), 63900u);
    EXPECT_EQ(first.find('z'), std::string::npos);
    LogFlush();
    std::string all = DestLog();
    EXPECT_EQ(all.size(), 64000u);
    EXPECT_EQ(all.substr(63900), std::string(98, 'z') + "\r\n");
}

TEST_F(LogTest, CrashModeWritesEachLineAtOnceIntoTheRootLog) {
    UseDestination();
    machine.WriteFile("C:\\update.log", "old run\r\n");
    // Crash mode overrides the destination set above. Its first write replaces the old root log
    // and the second appends.
    CrashMode = 1;
    LogWrite("first");
    EXPECT_EQ(machine.ReadFile("C:\\update.log"), "first\r\n");
    // The newline in the text is escaped like any other, so the line still ends in one CR LF.
    LogWrite("second\n");
    EXPECT_EQ(machine.ReadFile("C:\\update.log"), "first\r\nsecond\\n\r\n");
    // Both lines are already on disk; a flush that still held them would write them twice.
    LogFlush();
    EXPECT_EQ(machine.ReadFile("C:\\update.log"), "first\r\nsecond\\n\r\n");
    EXPECT_FALSE(machine.Exists("C:\\HALVANA\\update.log"));
}

TEST_F(LogTest, CrashModeWithoutAWritableLogGoesOnSilently) {
    machine.WriteFile("C:\\update.log", "kept\r\n");
    std::filesystem::permissions(machine.Host("C:\\update.log"),
                                 std::filesystem::perms::owner_read);
    CrashMode = 1;
    LogWrite("lost");
    LogWrite("lost too");
    LogFlush();
    EXPECT_EQ(machine.ReadFile("C:\\update.log"), "kept\r\n");
    // A failed write in crash mode must not raise a message box either.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LogTest, ADriveRootDestinationTakesTheLog) {
    std::snprintf(DestDir, sizeof DestDir, "C:\\");
    LogWrite("at the root");
    LogFlush();
    EXPECT_EQ(machine.ReadFile("C:\\update.log"), "at the root\r\n");
}

TEST_F(LogTest, AFlushWithNowhereToGoNeverMakesALaterOneAppendToAnOldLog) {
    machine.WriteFile("C:\\update.log", "an earlier run's log\r\n");
    LogWrite("dropped: no destination yet");
    // This flush writes no file, so it must not count as the first one; otherwise the fatal flush
    // below would append to the earlier run's log.
    LogFlush();
    LogWrite("Fatal error #%u", 22u);
    FatalErrorCode = 22;
    LogFlush();
    EXPECT_EQ(machine.ReadFile("C:\\update.log"), "Fatal error #22\r\n");
    LogWrite("later");
    LogFlush();
    EXPECT_EQ(machine.ReadFile("C:\\update.log"), "Fatal error #22\r\nlater\r\n");
}

// The first-flush rule is kept per file, not per path text: a destination at the root of C:,
// however it is written, and the fatal c:\update.log are one file, so the fatal flush appends
// to the lines the run already wrote there.
TEST_F(LogTest, TheFirstFlushRuleComparesTheFilesNotTheirNames) {
    for (const char* root : {"C:\\", "c:\\", "C:\\.", "C:/", "C:\\WINDOWS\\.."}) {
        ResetLog();
        // The previous pass left this at 5, which would make the first flush a fatal one.
        FatalErrorCode = 0;
        machine.WriteFile("C:\\update.log", "an earlier run's log\r\n");
        std::snprintf(DestDir, sizeof DestDir, "%s", root);
        LogWrite("one");
        LogFlush();
        FatalErrorCode = 5;
        LogWrite("two");
        LogFlush();
        EXPECT_EQ(machine.ReadFile("C:\\update.log"), "one\r\ntwo\r\n") << root;
        // The last flush was fatal, so the name reported is the fatal path's own spelling,
        // whatever form the destination had.
        EXPECT_STREQ(LogWrittenTo(), "c:\\update.log") << root;
    }
}

// Where the log went when its own place was full: the destination, then the temporary folder,
// and a line on standard error that says so.
struct FullCase {
    const char* what;
    // Zero stands for a completed run, whose log belongs in the destination; nonzero sends it to
    // the root of C: first.
    unsigned fatal;
    std::vector<char> fullDrives;
    const char* writtenTo;  // nullptr: nowhere
};

class LogOnAFullDriveTest : public LogTest {
  protected:
    // The drives and the temporary folder are set before the base SetUp; the tests call
    // machine.Install again after changing free space.
    void SetUp() override {
        machine.AddDrive('D', "fixed");
        machine.AddDrive('E', "fixed");
        machine.Set("windows", "TempDir", "E:\\TEMP");
        LogTest::SetUp();
    }
};

TEST_F(LogOnAFullDriveTest, GoesWhereItCanAndSaysSo) {
    // A fatal log tries C:, then the destination on D:, then the temporary folder on E:. A
    // completed run with D: full goes straight to E:, even though C: has room.
    const FullCase cases[] = {
        {"fatal, C: full", 22, {'C'}, "D:\\HALVANA\\update.log"},
        {"fatal, C: and D: full", 22, {'C', 'D'}, "E:\\TEMP\\update.log"},
        {"complete, D: full", 0, {'D'}, "E:\\TEMP\\update.log"},
        {"fatal, every drive full", 22, {'C', 'D', 'E'}, nullptr},
        {"fatal, nothing full", 22, {}, "c:\\update.log"},
        {"complete, nothing full", 0, {}, "D:\\HALVANA\\update.log"},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* file :
             {"C:\\update.log", "D:\\HALVANA\\update.log", "E:\\TEMP\\update.log"}) {
            // Logs from the previous case would otherwise trip the check at the end of the loop;
            // removing a file that is not there is no error.
            std::filesystem::remove(machine.Host(file));
        }
        machine.MakeDir("D:\\HALVANA");
        machine.MakeDir("E:\\TEMP");
        for (char drive : {'C', 'D', 'E'}) {
            const bool full =
                std::find(c.fullDrives.begin(), c.fullDrives.end(), drive) != c.fullDrives.end();
            machine.Set(std::string("disk ") + drive, "FreeBytes", full ? "0" : "1000000");
        }
        machine.Install();
        ResetRunState();
        ResetLog();
        std::snprintf(DestDir, sizeof DestDir, "D:\\HALVANA");
        FatalErrorCode = c.fatal;
        LogWrite("the only record of what happened");
        testing::internal::CaptureStderr();
        LogFlush();
        const std::string err = testing::internal::GetCapturedStderr();

        const std::string intended = c.fatal != 0 ? "c:\\update.log" : "D:\\HALVANA\\update.log";
        if (c.writtenTo == nullptr) {
            EXPECT_STREQ(LogWrittenTo(), "");
            EXPECT_EQ(err,
                      "setup: update.log could not be written to c:\\update.log, "
                      "D:\\HALVANA\\update.log or E:\\TEMP\\update.log: its lines are lost\n");
        } else {
            EXPECT_STREQ(LogWrittenTo(), c.writtenTo);
            EXPECT_EQ(machine.ReadFile(c.writtenTo), "the only record of what happened\r\n");
            // Compared with case, so the table must spell the fatal path with a small c: as
            // LogWrittenTo does.
            if (intended == c.writtenTo) {
                EXPECT_EQ(err, "");
            } else {
                EXPECT_EQ(err, "setup: update.log could not be written to " + intended +
                                   "; it was written to " + c.writtenTo + "\n");
            }
        }
        // No empty or cut log is left where the writing failed.
        for (const char* file :
             {"C:\\update.log", "D:\\HALVANA\\update.log", "E:\\TEMP\\update.log"}) {
            // The null test must come first, since strcasecmp needs two strings. Case is ignored
            // because this list has C: where the table has c:.
            if (c.writtenTo == nullptr || strcasecmp(file, c.writtenTo) != 0) {
                EXPECT_FALSE(machine.Exists(file)) << file;
            }
        }
    }
}

// A later flush that finds the disk full keeps the earlier lines whole and puts the rest where
// it can; the log then names where its last lines went.
TEST_F(LogOnAFullDriveTest, ALaterFlushThatFailsKeepsTheEarlierLinesWhole) {
    machine.MakeDir("D:\\HALVANA");
    machine.MakeDir("E:\\TEMP");
    // The first line takes 7 bytes with CR LF, leaving 13; the second needs 34 and cannot fit.
    machine.Set("disk D", "FreeBytes", "20");
    machine.Install();
    std::snprintf(DestDir, sizeof DestDir, "D:\\HALVANA");
    LogWrite("first");
    LogFlush();
    EXPECT_STREQ(LogWrittenTo(), "D:\\HALVANA\\update.log");
    LogWrite("a line too long for what is left");
    testing::internal::CaptureStderr();
    LogFlush();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(machine.ReadFile("D:\\HALVANA\\update.log"), "first\r\n");
    EXPECT_EQ(machine.ReadFile("E:\\TEMP\\update.log"), "a line too long for what is left\r\n");
    EXPECT_STREQ(LogWrittenTo(), "E:\\TEMP\\update.log");
    EXPECT_NE(err.find("it was written to E:\\TEMP\\update.log"), std::string::npos) << err;
}

TEST_F(LogTest, CrashModeNamesTheRootLogAsWhereTheLogWent) {
    // Before anything is written the name is an empty string, not null. In crash mode LogWrite
    // alone sets it, with no flush.
    EXPECT_STREQ(LogWrittenTo(), "");
    CrashMode = 1;
    LogWrite("first");
    EXPECT_STREQ(LogWrittenTo(), "c:\\update.log");
}

}  // namespace
}  // namespace spinetest
