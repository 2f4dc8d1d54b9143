#include "platform/progman/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using win::progman::ParseCommands;

struct Parsed {
    const char* text;
    std::vector<std::pair<std::string, std::vector<std::string>>> commands;
};

TEST(ProgmanCommands, ParsesCommandsAndArguments) {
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
        ASSERT_EQ(parsed->size(), c.commands.size());
        for (std::size_t i = 0; i < c.commands.size(); ++i) {
            EXPECT_EQ((*parsed)[i].name, c.commands[i].first);
            EXPECT_EQ((*parsed)[i].args, c.commands[i].second);
        }
    }
}

TEST(ProgmanCommands, RefusesMalformedStrings) {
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
        std::string error;
        EXPECT_FALSE(ParseCommands(text, &error).has_value());
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
