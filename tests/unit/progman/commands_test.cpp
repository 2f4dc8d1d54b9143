/*
 * Feeds ParseCommands bracketed command strings and checks the list of names and arguments it
 * returns, or that it returns nothing. One table holds well-formed strings, another sets each text
 * inside quotes against the same text without them, and the last holds malformed strings that must
 * also leave an error message. Parsing alone is tested here: no command is carried out, so made-up
 * arguments are fine.
 */
#include "platform/progman/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using win::progman::ParseCommands;

// One input with the commands expected from it, in order, each as a name and its arguments.
struct Parsed {
    const char* text;
    std::vector<std::pair<std::string, std::vector<std::string>>> commands;
};

TEST(ProgmanCommands, ParsesCommandsAndArguments) {
    // The number of arguments is easy to get wrong: Reload() has none, AddItem("") has one empty
    // argument, and AddItem(a,) has two, the second empty. Names keep their case, so createGroup
    // is not turned into CreateGroup.
    const Parsed cases[] = {
        {"[CreateGroup(Halvana)]", {{"CreateGroup", {"Halvana"}}}},
        {"[AddItem(C:\\HALVANA\\HALVANA.EXE,Halvana Online)]",
         {{"AddItem", {"C:\\HALVANA\\HALVANA.EXE", "Halvana Online"}}}},
        {"[ShowGroup(Halvana,1)]", {{"ShowGroup", {"Halvana", "1"}}}},
        {"[AddItem(\"C:\\MY APPS\\A.EXE\",\"Name, with (comma)\")]",
         {{"AddItem", {"C:\\MY APPS\\A.EXE", "Name, with (comma)"}}}},
        {"[AddItem(\"\")]", {{"AddItem", {""}}}},
        {"[CreateGroup( Spaced Name , x )]", {{"CreateGroup", {"Spaced Name", "x"}}}},
        {"[CreateGroup( \" kept \" )]", {{"CreateGroup", {" kept "}}}},
        {"[AddItem(a,,c)]", {{"AddItem", {"a", "", "c"}}}},
        {"[AddItem(a,)]", {{"AddItem", {"a", ""}}}},
        {"[Reload()]", {{"Reload", {}}}},
        {"[ExitProgman]", {{"ExitProgman", {}}}},
        {" [CreateGroup(A)] [ShowGroup(A,1)] ",
         {{"CreateGroup", {"A"}}, {"ShowGroup", {"A", "1"}}}},
        {"[CreateGroup(A)][AddItem(B)]", {{"CreateGroup", {"A"}}, {"AddItem", {"B"}}}},
        {"[ createGroup (A) ]", {{"createGroup", {"A"}}}},
        {"[AddItem(x]y)]", {{"AddItem", {"x]y"}}}},
    };
    for (const Parsed& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto parsed = ParseCommands(c.text, &error);
        ASSERT_TRUE(parsed.has_value()) << error;
        // The sizes must agree before the loop indexes both lists by the same i.
        ASSERT_EQ(parsed->size(), c.commands.size());
        for (std::size_t i = 0; i < c.commands.size(); ++i) {
            EXPECT_EQ((*parsed)[i].name, c.commands[i].first);
            EXPECT_EQ((*parsed)[i].args, c.commands[i].second);
        }
    }
}

// Inside double quotes every character that would otherwise shape the command is text, and
// blanks at either end are kept; outside them the same texts split, lose their blanks or are
// refused.
TEST(ProgmanCommands, QuotedArgumentsHoldTheCommandCharacters) {
    struct Case {
        std::string text;
        std::vector<std::string> unquoted;  // how the text reads without quotes; empty: refused
    };
    // Outside quotes only some of these characters have a meaning: "a(b" and "a]b" stay whole,
    // whereas a comma splits and a closing parenthesis ends the argument list.
    const Case cases[] = {
        {"a,b", {"a", "b"}},
        {"a(b", {"a(b"}},
        {"a)b", {}},
        {"a[b", {"a[b"}},
        {"a]b", {"a]b"}},
        {" a", {"a"}},
        {"a ", {"a"}},
        {"\ta\t", {"a"}},
        {"a) ][CreateGroup(b", {}},
        {"Halvana,/srv/outside/EVIL.GRP", {"Halvana", "/srv/outside/EVIL.GRP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The second argument x shows that the closing quote ends the first one in the right
        // place: "a,b" in quotes must give exactly two arguments, a,b and x.
        const auto quoted = ParseCommands("[CreateGroup(\"" + c.text + "\",x)]");
        ASSERT_TRUE(quoted.has_value());
        ASSERT_EQ(quoted->size(), 1u);
        EXPECT_EQ((*quoted)[0].args, (std::vector<std::string>{c.text, "x"}));
        const auto plain = ParseCommands("[CreateGroup(" + c.text + ")]");
        // An empty list asks only that the text does not come back as one whole argument. "a)
        // ][CreateGroup(b" may therefore parse as two commands, which a plain test for refusal
        // would reject.
        if (c.unquoted.empty()) {
            EXPECT_FALSE(plain.has_value() && plain->size() == 1 &&
                         (*plain)[0].args == std::vector<std::string>{c.text});
        } else {
            ASSERT_TRUE(plain.has_value());
            ASSERT_EQ(plain->size(), 1u);
            EXPECT_EQ((*plain)[0].args, c.unquoted);
        }
    }
}

TEST(ProgmanCommands, RefusesMalformedStrings) {
    // Most entries break one rule each, so an entry that is wrongly accepted points to the rule
    // that was lost.
    const char* cases[] = {
        "",
        "   ",
        "CreateGroup(A)",      // no bracket
        "[CreateGroup(A)",     // not closed
        "[CreateGroup(A]",     // no ')'
        "[CreateGroup(A)) ]",  // stray ')'
        "[(A)]",               // no name
        "[]",
        "[AddItem(\"A)]",      // open quote
        "[AddItem(\"A\"B)]",   // text after a quoted argument
        "[AddItem(A\"B\")]",   // quote inside an unquoted argument
        "[CreateGroup(A)] x",  // trailing junk
        "[CreateGroup(A)]]",
        "[Create-Group(A)]",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // A new string for each case, so that a message left by an earlier refusal cannot satisfy
        // the check below.
        std::string error;
        EXPECT_FALSE(ParseCommands(text, &error).has_value());
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
