// The line reader over carriage-return text and the SYSTEM.INI rewrite that adds the
// file-sharing driver line.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/runstate.h"
#include "fixture.h"
#include "install/sysini.h"
#include "platform/kernel.h"
#include "support/tempdir.h"

namespace {

using installtest::InstallTest;
using namespace std::string_literals;

// Covers the line reader, the search for the sharing driver in SYSTEM.INI, the rewrite that adds
// it, and the recovery after an interrupted rewrite. Reader tests feed bytes through a file and
// collect the lines. INI tests write the file, call Start(), run the function and compare the INI,
// the backup SYSTEM.NUV, the temporary NUVSITMP.SHT and the log. A rewrite builds the temporary
// file, keeps the old INI as the backup, and then gives the new file the INI's name; the failure
// tests stop it at each of these steps.
class LineReaderTest : public InstallTest {
  protected:
    // The caller must have made C:\WORK and called Start(). The size includes the closing zero, so
    // 256 gives lines of up to 255 characters.
    std::vector<std::string> ReadAll(const std::string& bytes, int size = 256) {
        machine_.WriteFile("C:\\WORK\\T.TXT", bytes);
        LineReader* reader = OpenLineReader("C:\\WORK\\T.TXT");
        // A fatal ASSERT can't be used in a function that returns a value, hence the check and the
        // separate early return.
        EXPECT_NE(reader, nullptr);
        std::vector<std::string> lines;
        if (reader == nullptr)
            return lines;
        std::vector<char> buffer(static_cast<std::size_t>(size));
        // More lines than the bytes could hold would mean the reader loops.
        while (lines.size() <= bytes.size() + 1) {
            char* line = ReadLine(reader, buffer.data(), size);
            if (line == nullptr)
                break;
            // The reader hands back the caller's buffer, so each line is copied out before the
            // next call overwrites it.
            EXPECT_EQ(line, buffer.data());
            lines.emplace_back(line);
        }
        EXPECT_TRUE(CloseLineReader(reader));
        return lines;
    }
};

TEST_F(LineReaderTest, LineEnds) {
    machine_.MakeDir("C:\\WORK");
    Start();
    using Lines = std::vector<std::string>;
    struct Case {
        std::string bytes;
        Lines lines;
    };
    // A carriage return ends a line, and a line feed at the start of the next one is dropped,
    // which is why "\n" alone gives no line. A last line without an end is still returned, but a
    // file that ends with a line end gives no extra empty line. In "a\r\r\nb" the second carriage
    // return ends an empty line.
    const std::vector<Case> cases = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\nb\r\n", {"a\nb"}},  // a line feed alone stays in the line
        {"\na\r\n", {"a"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\n\r\n", {"a", ""}},
        {"", {}},
        {"\r\n", {""}},
        {"\n", {}},
        {"last", {"last"}},
        {"a\r\r\nb", {"a", "", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadAll(c.bytes), c.lines) << c.bytes;
}

TEST_F(LineReaderTest, LongLinesAreCutToTheBufferAndPassedOver) {
    machine_.MakeDir("C:\\WORK");
    Start();
    // 255 characters just fit the 256-byte buffer and 256 are one too many; the larger lengths
    // make the reader skip ever longer tails.
    for (std::size_t length : {255u, 256u, 300u, 1023u, 1024u, 1025u, 5000u}) {
        std::string longLine(length, 'x');
        // Marks the start of the line, so returning a later piece of it would not pass for the
        // beginning.
        longLine[0] = 'L';
        auto lines = ReadAll(longLine + "\r\nnext\r\n");
        ASSERT_EQ(lines.size(), 2u) << length;
        EXPECT_EQ(lines[0], longLine.substr(0, 255)) << length;
        // The cut-off tail is skipped up to its line end and must not come back as a line of its
        // own.
        EXPECT_EQ(lines[1], "next") << length;
    }
    // With a buffer that holds them, long lines come whole, across window boundaries.
    std::string big(3000, 'y');
    // The second line has no end, and its closing "z" shows that the very last byte arrives.
    EXPECT_EQ(ReadAll(big + "\r\n" + big + "z", 4000), (std::vector<std::string>{big, big + "z"}));
}

TEST_F(LineReaderTest, ManyLinesAcrossWindows) {
    machine_.MakeDir("C:\\WORK");
    Start();
    std::string text;
    std::vector<std::string> expected;
    for (int i = 0; i < 700; ++i) {
        std::string line = "key" + std::to_string(i) + "=" + std::string(i % 37, 'v');
        expected.push_back(line);
        text += line + "\r\n";
    }
    EXPECT_EQ(ReadAll(text), expected);
}

TEST_F(LineReaderTest, MissingFileGivesNoReader) {
    Start();
    EXPECT_EQ(OpenLineReader("C:\\NONE\\X.INI"), nullptr);
}

class SystemIniTest : public InstallTest {
  protected:
    void WriteIni(const std::string& text) { machine_.WriteFile("C:\\WINDOWS\\SYSTEM.INI", text); }
    std::string Ini() { return machine_.ReadFile("C:\\WINDOWS\\SYSTEM.INI"); }
};

TEST_F(SystemIniTest, PresenceOfTheDriverLine) {
    struct Case {
        const char* ini;
        bool present;
    };
    // The name is found in any case and behind a path, but it must be complete and be the value of
    // a device line. A semicolon hides the line only in the first column.
    const std::vector<Case> cases = {
        {"[386Enh]\r\ndevice=vshare.386\r\n", true},
        {"[386Enh]\r\n;device=vshare.386\r\n", false},
        {"[386Enh]\r\n ;device=vshare.386\r\n", true},
        {"[386Enh]\r\nDEVICE=C:\\WINDOWS\\SYSTEM\\VShare.386\r\n", true},
        {"[boot]\r\ndevice=vshare.386\r\n[386Enh]\r\n", true},  // any section counts
        {"[386Enh]\r\nvshare.386=1\r\n", false},
        {"[386Enh]\r\ndevice=vshare.38\r\n", false},
        {"[386Enh]\r\ndevice=*vpicd\r\n", false},
    };
    for (const auto& c : cases) {
        WriteIni(c.ini);
        Start();
        // Compared with the exact TRUE and FALSE values, not just with zero and nonzero.
        EXPECT_EQ(SharingDriverPresent(), c.present ? win::TRUE : win::FALSE) << c.ini;
        EXPECT_TRUE(Logged(c.present ? "Found vshare.386" : "No vshare.386 found")) << c.ini;
    }
}

TEST_F(SystemIniTest, UnreadableIniCountsAsPresent) {
    std::filesystem::remove(machine_.Host("C:\\WINDOWS\\SYSTEM.INI"));
    Start();
    // Counting as present keeps the caller from installing a driver it could not enter in the
    // file.
    EXPECT_TRUE(SharingDriverPresent());
    EXPECT_TRUE(Logged("Couldn't open system.ini!"));
}

TEST_F(SystemIniTest, RewriteInsertsTheDriverLine) {
    const std::string longValue(5000, 'q');
    // With a closing zero, 255 characters fill a 256-byte buffer exactly and the next line is one
    // over, so both sides of that limit are copied.
    const std::string line255 = "k=" + std::string(253, 'a');
    const std::string line256 = "k=" + std::string(254, 'b');
    struct Case {
        const char* what;
        std::string before;
        std::string after;
        // True when another header follows the section: the line is then inserted before that
        // header and the rest is copied to the end. False when the line is added at the end of the
        // file.
        bool reachesEof;
    };
    // The driver line goes after everything in the section, empty lines included, and is followed
    // by an empty line if a header comes next. Without the section, an empty line, the header and
    // the driver line are added at the end. Headers count in any case, but only from the first
    // column. Unlike the lines from ReadLine, long lines must not be cut.
    const std::vector<Case> cases = {
        {"after the section's empty lines, before the next header",
         "[boot]\r\nshell=progman.exe\r\n\r\n[386Enh]\r\ndevice=*vpicd\r\n\r\n\r\n[drivers]\r\n",
         "[boot]\r\nshell=progman.exe\r\n\r\n[386Enh]\r\ndevice=*vpicd\r\n\r\n\r\n"
         "device=vshare.386\r\n\r\n[drivers]\r\n",
         true},
        {"section last, last line without its end", "[boot]\r\na=1\r\n[386Enh]\r\ndevice=*vpicd",
         "[boot]\r\na=1\r\n[386Enh]\r\ndevice=*vpicd\r\ndevice=vshare.386\r\n", false},
        {"no section", "[boot]\r\na=1\r\n",
         "[boot]\r\na=1\r\n\r\n[386Enh]\r\ndevice=vshare.386\r\n", false},
        {"header in another case", "[386ENH]\r\nx=1\r\n[next]\r\n",
         "[386ENH]\r\nx=1\r\ndevice=vshare.386\r\n\r\n[next]\r\n", true},
        {"header after blanks is no header", "  [386Enh]\r\nx=1\r\n",
         "  [386Enh]\r\nx=1\r\n\r\n[386Enh]\r\ndevice=vshare.386\r\n", false},
        {"next header after blanks does not end the section",
         "[386Enh]\r\nx=1\r\n  [next]\r\ny=2\r\n",
         "[386Enh]\r\nx=1\r\n  [next]\r\ny=2\r\ndevice=vshare.386\r\n", false},
        {"bare carriage returns become CR LF", "[386Enh]\rx=1\r[next]\r",
         "[386Enh]\r\nx=1\r\ndevice=vshare.386\r\n\r\n[next]\r\n", true},
        {"a zero byte inside a line keeps the rest of it",
         "[boot]\r\nshell=progman.exe\0 tail that is kept\r\n\0\r\n[386Enh]\r\ndevice=*vpicd\r\n"s,
         "[boot]\r\nshell=progman.exe\0 tail that is kept\r\n\0\r\n[386Enh]\r\ndevice=*vpicd\r\n"
         "device=vshare.386\r\n"s,
         false},
        {"zero bytes in a line longer than the buffer",
         "[386Enh]\r\nlong=" + std::string(300, 'z') + "\0\0" + std::string(300, 'y') +
             "\r\n[x]\r\n",
         "[386Enh]\r\nlong=" + std::string(300, 'z') + "\0\0" + std::string(300, 'y') +
             "\r\ndevice=vshare.386\r\n\r\n[x]\r\n",
         true},
        {"long lines are copied whole",
         "[boot]\r\nlong=" + longValue + "\r\n" + line255 + "\r\n" + line256 +
             "\r\n[386Enh]\r\nz=" + longValue + "\r\n[x]\r\n",
         "[boot]\r\nlong=" + longValue + "\r\n" + line255 + "\r\n" + line256 +
             "\r\n[386Enh]\r\nz=" + longValue + "\r\ndevice=vshare.386\r\n\r\n[x]\r\n",
         true},
    };
    for (const auto& c : cases) {
        WriteIni(c.before);
        // Removes the backup of the case before, so the one compared below comes from this
        // rewrite.
        std::filesystem::remove(machine_.Host("C:\\WINDOWS\\SYSTEM.NUV"));
        Start();
        EXPECT_TRUE(AddSharingDriver()) << c.what;
        EXPECT_EQ(Ini(), c.after) << c.what;
        // The backup is the old file byte for byte, with its bare carriage returns and missing
        // last line end, even where the new file has them changed.
        EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM.NUV"), c.before) << c.what;
        EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\NUVSITMP.SHT")) << c.what;
        auto log = Log();
        EXPECT_TRUE(Has(log, "Waiting for [386Enh]")) << c.what;
        EXPECT_EQ(Has(log, "Waiting for EOF"), c.reachesEof) << c.what;
        EXPECT_TRUE(Has(log, "Successfully added sharing")) << c.what;
        // The rewritten file is itself found to load the driver.
        EXPECT_TRUE(SharingDriverPresent()) << c.what;
    }
}

TEST_F(SystemIniTest, StatesAreAnnouncedInOrder) {
    Start();  // the machine's SYSTEM.INI has [386Enh] followed by [drivers]
    ASSERT_TRUE(AddSharingDriver());
    std::vector<std::string> states;
    for (const auto& line : Log())
        if (line.rfind("Waiting for", 0) == 0)
            states.push_back(line);
    EXPECT_EQ(states, (std::vector<std::string>{"Waiting for [386Enh]", "Waiting for next section",
                                                "Waiting for EOF"}));
}

TEST_F(SystemIniTest, MissingIniChangesNothing) {
    std::filesystem::remove(machine_.Host("C:\\WINDOWS\\SYSTEM.INI"));
    Start();
    // Here a missing INI is a failure, and no new one is made up in its place.
    EXPECT_FALSE(AddSharingDriver());
    EXPECT_TRUE(Logged("Couldn't open system.ini"));
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\NUVSITMP.SHT"));
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\SYSTEM.INI"));
}

TEST_F(SystemIniTest, TempFileThatCannotBeCreatedChangesNothing) {
    const std::string before = "[386Enh]\r\nx=1\r\n";
    WriteIni(before);
    // A read-only file already holds the temporary name, so the rewrite fails before it touches
    // the INI or makes a backup.
    machine_.WriteFile("C:\\WINDOWS\\NUVSITMP.SHT", "locked");
    std::filesystem::permissions(machine_.Host("C:\\WINDOWS\\NUVSITMP.SHT"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    Start();
    EXPECT_FALSE(AddSharingDriver());
    EXPECT_TRUE(Logged("Couldn't open temp file"));
    EXPECT_EQ(Ini(), before);
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\SYSTEM.NUV"));
}

TEST_F(SystemIniTest, CopyCutShortByAFullDiskNeverReplacesTheIni) {
    std::string before = "[boot]\r\n";
    for (int i = 0; i < 200; ++i)
        before += "key" + std::to_string(i) + "=value\r\n";
    before += "[386Enh]\r\nx=1\r\n";
    WriteIni(before);
    // The INI is 2713 bytes, 8 + 2690 + 15, so the copy runs out of room long before it reaches
    // the section.
    machine_.Set("disk C", "FreeBytes", "600");
    Start();
    // Cancel gives up the copy. The part already written is deleted, and no backup is made because
    // the INI was never about to be replaced.
    frontend_->answers = {win::IDCANCEL};  // the disk-space prompt
    EXPECT_FALSE(AddSharingDriver());
    EXPECT_EQ(frontend_->boxTexts.size(), 1u);
    EXPECT_TRUE(UserStop);
    EXPECT_EQ(Ini(), before);
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\NUVSITMP.SHT"));
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\SYSTEM.NUV"));
}

TEST_F(SystemIniTest, BackupThatCannotBeReplacedKeepsTheIni) {
    const std::string before = "[386Enh]\r\nx=1\r\n";
    WriteIni(before);
    // A read-only file holds the backup name. The copy is complete by then, but without a backup
    // the INI may not be replaced.
    machine_.WriteFile("C:\\WINDOWS\\SYSTEM.NUV", "old backup");
    std::filesystem::permissions(machine_.Host("C:\\WINDOWS\\SYSTEM.NUV"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    Start();
    EXPECT_FALSE(AddSharingDriver());
    EXPECT_TRUE(Logged("Couldn't rename system.ini"));
    EXPECT_EQ(Ini(), before);
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM.NUV"), "old backup");
    // The finished copy stays for whoever looks after the machine.
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\NUVSITMP.SHT"),
              "[386Enh]\r\nx=1\r\ndevice=vshare.386\r\n");
}

}  // namespace

namespace {

// The new file cannot take the name (a read-only SYSTEM.INI is not removed): SYSTEM.INI stays
// the old file, beside its backup and the finished copy.
TEST_F(SystemIniTest, ReplacementRefusedKeepsTheOldIni) {
    const std::string before = "[386Enh]\r\nx=1\r\n";
    WriteIni(before);
    // Reading still works, so the copy and the backup both succeed and only the last step fails.
    // The log line about the temp file tells this from a failed backup.
    std::filesystem::permissions(machine_.Host("C:\\WINDOWS\\SYSTEM.INI"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    Start();
    EXPECT_FALSE(AddSharingDriver());
    auto log = Log();
    EXPECT_TRUE(Has(log, "Couldn't rename temp file"));
    EXPECT_FALSE(Has(log, "Successfully added sharing"));
    EXPECT_EQ(Ini(), before);
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM.NUV"), before);
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\NUVSITMP.SHT"),
              "[386Enh]\r\nx=1\r\ndevice=vshare.386\r\n");
}

// Every change the rewrite makes in the Windows folder, as the host reports it.
class FolderEvents {
  public:
    explicit FolderEvents(const std::filesystem::path& folder) {
        // Non-blocking, so that Of() can read until nothing is left instead of waiting for another
        // event.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        // The folder is watched, not the file, because a watch on the file would stay with the old
        // one when another takes its name.
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(),
                                    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_MODIFY | IN_CLOSE_WRITE),
                  0);
    }
    ~FolderEvents() { close(fd_); }
    // Two copies would close the same descriptor twice.
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    // The events that touched the name, in order: "gone", "back" or "written".
    std::vector<std::string> Of(const std::string& name) {
        // Reading empties the queue: events for other names are dropped, and a second call sees
        // only what happened since the first.
        std::vector<std::string> out;
        // The records are read in place through a cast pointer, so the buffer needs their
        // alignment.
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            // With a non-blocking descriptor, -1 is the normal end once the queue is empty.
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Records vary in length, as the name follows the fixed part: 16 bytes and a name
                // padded to 16 advance by 32. Stepping on before the filter keeps the continue
                // below from looking at the same record forever.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                // An event without a name concerns the folder itself. Case is ignored because the
                // host may spell the name differently.
                if (event->len == 0 || strcasecmp(event->name, name.c_str()) != 0)
                    continue;
                // A file that is moved counts like one deleted or created; what remains of the
                // watched events is a change or the close after writing.
                if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0)
                    out.emplace_back("gone");
                else if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0)
                    out.emplace_back("back");
                else
                    out.emplace_back("written");
            }
        }
        return out;
    }

  private:
    int fd_ = -1;
};

// SYSTEM.INI is never missing and never half written: the new file takes its name in one step.
TEST_F(SystemIniTest, SystemIniIsAlwaysTheOldOrTheNewFile) {
    WriteIni("[386Enh]\r\nx=1\r\n[next]\r\n");
    machine_.WriteFile("C:\\WINDOWS\\SYSTEM.NUV", "an earlier backup");
    Start();
    // Created after the files are written and the machine is started, so the only events recorded
    // are those of the rewrite.
    FolderEvents events(machine_.Host("C:\\WINDOWS"));
    ASSERT_TRUE(AddSharingDriver());
    // One rename over the old file gives a single "back". Moving the INI away to make the backup
    // would add "gone" first, and writing into it would add "written".
    EXPECT_EQ(events.Of("SYSTEM.INI"), std::vector<std::string>{"back"});
    EXPECT_EQ(Ini(), "[386Enh]\r\nx=1\r\ndevice=vshare.386\r\n\r\n[next]\r\n");
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\SYSTEM.NUV"), "[386Enh]\r\nx=1\r\n[next]\r\n");
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\NUVSITMP.SHT"));
}

// What an interrupted run leaves, and what the next run makes of it before it goes on.
TEST_F(SystemIniTest, RecoveryAfterAnInterruptedRewrite) {
    // The cases below keep pointers into these two strings, so both must outlive the array.
    const std::string old = "[386Enh]\r\nold=1\r\n";
    const std::string copy = "[386Enh]\r\nold=1\r\ndevice=vshare.386\r\n";
    struct Case {
        const char* what;
        const char* ini;  // nullptr: missing
        const char* backup;
        const char* temp;
        const char* iniAfter;  // nullptr: still missing
        const char* logged;    // nullptr: nothing logged
    };
    // A missing INI comes back from the backup, even when a finished copy lies beside it. If the
    // INI is there it wins, and a leftover copy, whole or cut short, is deleted. With neither INI
    // nor backup nothing is created.
    const Case cases[] = {
        {"between the two renames of the old rewrite", nullptr, old.c_str(), copy.c_str(),
         old.c_str(), "Restored system.ini from system.nuv"},
        {"backup alone", nullptr, old.c_str(), nullptr, old.c_str(),
         "Restored system.ini from system.nuv"},
        {"a copy that never took the name", old.c_str(), nullptr, "[386Enh]\r\nol", old.c_str(),
         "Removed nuvsitmp.sht left by an earlier run"},
        {"a finished rewrite", copy.c_str(), old.c_str(), nullptr, copy.c_str(), nullptr},
        {"nothing to restore from", nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    const char* kIni = "C:\\WINDOWS\\SYSTEM.INI";
    const char* kBackup = "C:\\WINDOWS\\SYSTEM.NUV";
    const char* kTemp = "C:\\WINDOWS\\NUVSITMP.SHT";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the leftovers of the last case, and in the first pass the SYSTEM.INI that the
        // machine comes with.
        for (const char* path : {kIni, kBackup, kTemp})
            std::filesystem::remove(machine_.Host(path));
        if (c.ini != nullptr)
            machine_.WriteFile(kIni, c.ini);
        if (c.backup != nullptr)
            machine_.WriteFile(kBackup, c.backup);
        if (c.temp != nullptr)
            machine_.WriteFile(kTemp, c.temp);
        Start();
        // TRUE even when there was nothing to restore from.
        EXPECT_EQ(RecoverSystemIni(), win::TRUE);
        if (c.iniAfter != nullptr) {
            EXPECT_EQ(Ini(), c.iniAfter);
        } else {
            EXPECT_FALSE(machine_.Exists(kIni));
        }
        // The backup is copied and not moved, so it is still there after a restore.
        EXPECT_EQ(machine_.Exists(kBackup), c.backup != nullptr);
        if (c.backup != nullptr) {
            EXPECT_EQ(machine_.ReadFile(kBackup), c.backup);
        }
        EXPECT_FALSE(machine_.Exists(kTemp));
        const auto log = Log();
        // At most one line per run: in the first case the copy is deleted as well, but only the
        // restore is logged.
        EXPECT_EQ(log.size(), c.logged != nullptr ? 1u : 0u);
        if (c.logged != nullptr) {
            EXPECT_TRUE(Has(log, c.logged));
        }
    }
}

}  // namespace
