// The transcript's lines, byte for byte, and the conversion of the program's texts.
#include <gtest/gtest.h>

#include "platform/transcript.h"
#include "support/tempdir.h"

using namespace win;

namespace {

// Calls each kind of event and compares the whole file as one string, so a changed key order, a
// missing line end or an extra blank fails the test.
TEST(Transcript, EveryEventHasItsKeysInTheFixedOrder) {
    support::TempDir dir("transcript");
    auto file = dir.path() / "t.jsonl";
    transcript::Open(file.string());
    // Without a value the "edit" key is left out. The next call shows the opposite case: an edit
    // text adds the key, while an empty caption still writes its "text" key.
    transcript::Dialog(201, "Welcome", std::nullopt, 401);
    transcript::Dialog(208, "", std::string("D:\\CLIENT"), 408);
    transcript::Opened(200);
    transcript::Text(200, 503, "C:\\HALVANA\\A.EXE");
    // The kind becomes the name of the event, so "range" and "pos" produce two different events
    // from the same call.
    transcript::Value(200, "range", 12345);
    transcript::Value(200, "pos", 100);
    transcript::Closed(200);
    transcript::Box("error", "Bad", "ok");
    transcript::Exec("C:\\X.EXE -P C:\\", 33);
    transcript::Dde("[CreateGroup(Halvana)]", true);
    transcript::Dde("[ShowGroup(Halvana,1)]", false);
    transcript::Restart(66);
    transcript::FatalExit("Setup cannot continue.");
    // Written line by line: everything is there before Close.
    std::string text = support::ReadHostText(file);
    transcript::Close();
    EXPECT_EQ(
        text,
        "{\"event\":\"dialog\",\"id\":201,\"text\":\"Welcome\",\"result\":401}\n"
        "{\"event\":\"dialog\",\"id\":208,\"text\":\"\",\"edit\":\"D:\\\\CLIENT\","
        "\"result\":408}\n"
        "{\"event\":\"open\",\"id\":200}\n"
        "{\"event\":\"text\",\"id\":200,\"control\":503,\"text\":\"C:\\\\HALVANA\\\\A.EXE\"}\n"
        "{\"event\":\"range\",\"id\":200,\"value\":12345}\n"
        "{\"event\":\"pos\",\"id\":200,\"value\":100}\n"
        "{\"event\":\"close\",\"id\":200}\n"
        "{\"event\":\"box\",\"kind\":\"error\",\"text\":\"Bad\",\"result\":\"ok\"}\n"
        "{\"event\":\"exec\",\"command\":\"C:\\\\X.EXE -P C:\\\\\",\"result\":33}\n"
        "{\"event\":\"dde\",\"command\":\"[CreateGroup(Halvana)]\",\"ack\":true}\n"
        "{\"event\":\"dde\",\"command\":\"[ShowGroup(Halvana,1)]\",\"ack\":false}\n"
        "{\"event\":\"restart\",\"code\":66}\n"
        "{\"event\":\"fatalexit\",\"text\":\"Setup cannot continue.\"}\n");
}

// Closing first makes the test independent of what ran before it, and closing when nothing is open
// must be harmless too.
TEST(Transcript, NothingIsWrittenWithoutAFile) {
    transcript::Close();
    EXPECT_FALSE(transcript::IsOpen());
    transcript::Opened(1);  // must not fail
}

// Each row is checked in both directions, so the conversion loses nothing for these bytes. Those
// from 0x80 to 0x9F need a table: 0x80 becomes U+20AC, which takes three bytes, while 0xE9 keeps
// its number and takes two.
TEST(Transcript, WindowsCharactersBecomeUtf8) {
    struct Case {
        std::string ansi;
        std::string utf8;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xE9", "caf\xC3\xA9"},
        {"\x80", "\xE2\x82\xAC"},  // euro sign
        {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"\x9F", "\xC5\xB8"},  // Y with diaeresis
        {"\x81", "\xC2\x81"},  // unassigned: its C1 code point
        {"\xFF", "\xC3\xBF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transcript::Utf8FromAnsi(c.ansi), c.utf8) << c.ansi;
        EXPECT_EQ(transcript::AnsiFromUtf8(c.utf8), c.ansi) << c.ansi;
    }
    // One character of three UTF-8 bytes becomes one question mark, not three. This cannot be
    // turned back, so it stands outside the table.
    EXPECT_EQ(transcript::AnsiFromUtf8("\xE4\xB8\xAD"), "?") << "no place in the ANSI set";
}

TEST(Transcript, JsonStringsEscapeWhatJsonRequires) {
    EXPECT_EQ(transcript::JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(transcript::JsonString("line\nnext\r\t"), "\"line\\nnext\\r\\t\"");
    EXPECT_EQ(transcript::JsonString(std::string("\x01\x1F", 2)), "\"\\u0001\\u001f\"");
    // JsonString converts from the ANSI set itself. Callers must pass ANSI text, because text
    // already in UTF-8 would be converted twice.
    EXPECT_EQ(transcript::JsonString("\xE9"), "\"\xC3\xA9\"");
}

}  // namespace

namespace {

// Open does not create missing folders and does not throw. A failure must leave the state clean
// enough for the next Open to succeed.
TEST(Transcript, AFileThatCannotBeMadeLeavesTheTranscriptClosed) {
    support::TempDir dir("transcript");
    transcript::Open((dir.path() / "no" / "such" / "folder" / "t.jsonl").string());
    EXPECT_FALSE(transcript::IsOpen());
    transcript::Open((dir.path() / "t.jsonl").string());
    EXPECT_TRUE(transcript::IsOpen());
    // Closed before dir goes out of scope, so the file is no longer held open when the folder
    // object is destroyed.
    transcript::Close();
}

}  // namespace
