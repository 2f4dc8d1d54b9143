// The README's "Ship your own files" run as a user runs it: every sh block, exactly as printed,
// in a fresh folder with build/ holding this build's binaries; a text block right after a sh
// block is what that block prints.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/tempdir.h"

namespace {

struct Block {
    std::string info;  // the fence's info string: "sh", "text", ...
    std::string text;
    int line = 0;
};

// The fenced blocks of the README section that the heading opens, in order.
std::vector<Block> SectionBlocks(const std::string& readme, const std::string& heading) {
    std::vector<Block> blocks;
    std::istringstream in(readme);
    std::string line;
    bool inSection = false;
    Block* open = nullptr;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (open == nullptr && line.rfind("## ", 0) == 0) {
            if (inSection)
                break;
            inSection = line == heading;
            continue;
        }
        if (!inSection)
            continue;
        if (line.rfind("```", 0) == 0) {
            if (open == nullptr) {
                blocks.push_back({line.substr(3), "", number});
                open = &blocks.back();
            } else {
                open = nullptr;
            }
            continue;
        }
        if (open != nullptr)
            open->text += line + "\n";
    }
    return blocks;
}

// What a terminal shows: the log's CR LF line ends look like the others.
std::string AsShown(std::string text) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST(ReadmeWalkthrough, ShipYourOwnFilesRunsAsPrinted) {
    const std::string readme =
        support::ReadHostText(std::filesystem::path(NUV_SOURCE_DIR) / "README.md");
    const std::vector<Block> blocks = SectionBlocks(readme, "## Ship your own files");
    ASSERT_GE(blocks.size(), 5u) << "the section or its blocks are missing";

    support::TempDir dir("nuvwalk");
    std::filesystem::create_directories(dir.path() / "build");
    std::filesystem::create_symlink(support::SetupBinary(), dir.path() / "build" / "setup");
    for (const char* tool : {"mkpackage", "mkmachine", "idbtool", "grpdump"})
        std::filesystem::create_symlink(support::ToolBinary(tool), dir.path() / "build" / tool);

    int run = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        if (block.info != "sh")
            continue;
        ++run;
        SCOPED_TRACE("README.md line " + std::to_string(block.line));
        support::RunResult r =
            support::RunProgram({"/bin/bash", "-euo", "pipefail", "-c",
                                 "cd " + Quoted(dir.path().string()) + "\n" + block.text});
        ASSERT_EQ(r.exitStatus, 0) << block.text << r.out << r.err;
        if (i + 1 < blocks.size() && blocks[i + 1].info == "text") {
            EXPECT_EQ(AsShown(r.out), blocks[i + 1].text) << block.text;
        }
    }
    EXPECT_GE(run, 5);
    // What the walkthrough installed.
    const auto c = dir.path() / "myupdate" / "machine" / "drive_c";
    EXPECT_EQ(support::ReadHostText(c / "HALVANA" / "MYPROG.EXE"), "My program, version 2.1\r\n");
    EXPECT_EQ(support::ReadHostText(c / "HALVANA" / "README.TXT"), "What is new in 2.1\r\n");
}

}  // namespace
