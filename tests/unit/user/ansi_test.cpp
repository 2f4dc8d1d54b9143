/*
 * Checks single-byte text with accented letters above 0x7F as well as ASCII: upper-casing in
 * place, where \xFF becomes \x9F, and a comparison without case, judged by zero or its sign.
 */
#include "platform/ansi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AnsiText, UpperCasesAsciiAndAccentedLetters) {
    std::string text = "c:\\halvana\\caf\xE9 \xFF\x9A\xF7";
    win::AnsiUpper(text.data());
    EXPECT_EQ(text, "C:\\HALVANA\\CAF\xC9 \x9F\x8A\xF7");  // the division sign has no capital
}

TEST(AnsiText, ComparesWithoutCase) {
    EXPECT_EQ(win::lstrcmpi("idb\\merge.db", "IDB\\MERGE.DB"), 0);
    EXPECT_EQ(win::lstrcmpi("\xE9t\xE9", "\xC9T\xC9"), 0);
    EXPECT_LT(win::lstrcmpi("ABC", "abd"), 0);
    EXPECT_GT(win::lstrcmpi("abc", "AB"), 0);
    EXPECT_LT(win::lstrcmpi("", "a"), 0);
}

}  // namespace
