/*
 * Compares wsprintf's output and return value with literal expectations. The second argument is
 * the buffer size including the terminator; the result is the number of characters stored without
 * it, or -1 for a malformed format.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel.h"

namespace {

TEST(FormatTest, WhatTheProgramUses) {
    char out[128];
    // Each row formats into the shared buffer and, through the comma operator, copies it into its
    // own string before the next row overwrites it.
    const struct {
        std::string got;
        const char* want;
    } cases[] = {
        {(win::wsprintf(out, sizeof out, "%d|%u|%ld|%lu", -42, 42u, -7, 4000000000u), out),
         "-42|42|-7|4000000000"},
        {(win::wsprintf(out, sizeof out, "%x|%X|%0X|%04x", 0xbeef, 0xbeef, 0xA, 0x1F), out),
         "beef|BEEF|A|001f"},
        {(win::wsprintf(out, sizeof out, "%03u|%3d%%|%-4d|%5s|%-5s|", 7u, 5, 12, "ab", "cd"), out),
         "007|  5%|12  |   ab|cd   |"},
        {(win::wsprintf(out, sizeof out, "%c%c|%s|%%", 'o', 'k', static_cast<const char*>(nullptr)),
          out),
         "ok|(null)|%"},
        {(win::wsprintf(out, sizeof out, "%05d|%-05d|%.2s", -12, -12, "abcdef"), out),
         "-0012|-12  |ab"},
        {(win::wsprintf(out, sizeof out, "Peak handles = %u", 65535u), out),
         "Peak handles = 65535"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(item.got, item.want);
    }
}

TEST(FormatTest, ReturnsTheStoredLength) {
    char out[32];
    EXPECT_EQ(win::wsprintf(out, sizeof out, "%s=%d", "key", 100), 7);
    EXPECT_EQ(win::wsprintf(out, sizeof out, ""), 0);
    EXPECT_STREQ(out, "");
}

TEST(FormatTest, CutsAtTheBufferWithoutOverrun) {
    char out[16];
    std::memset(out, '#', sizeof out);
    const std::string longText(100, 'x');
    // Size 8 leaves seven characters and the terminator, so the number finds no room.
    EXPECT_EQ(win::wsprintf(out, 8, "%s%d", longText.c_str(), 12345), 7);
    EXPECT_EQ(std::string(out), "xxxxxxx");
    EXPECT_EQ(out[8], '#');  // nothing written past the given size
    // "00042" is cut to its first three characters.
    EXPECT_EQ(win::wsprintf(out, 4, "%05u", 42u), 3);
    EXPECT_STREQ(out, "000");
    EXPECT_EQ(win::wsprintf(out, 1, "abc"), 0);
    EXPECT_EQ(out[0], '\0');
    // Size 1 still stores a terminator; size 0 must leave even the first byte alone.
    out[0] = '#';
    EXPECT_EQ(win::wsprintf(out, 0, "abc"), 0);
    EXPECT_EQ(out[0], '#');
}

TEST(FormatTest, MalformedFormatsGiveMinusOne) {
    char out[32];
    // A percent sign at the end, an unknown conversion letter, and a flag without a conversion.
    EXPECT_EQ(win::wsprintf(out, sizeof out, "50%"), -1);
    EXPECT_EQ(win::wsprintf(out, sizeof out, "%q", 1), -1);
    EXPECT_EQ(win::wsprintf(out, sizeof out, "%-"), -1);
}

}  // namespace
