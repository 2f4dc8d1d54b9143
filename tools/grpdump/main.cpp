// grpdump: lists the group and the items of Program Manager group files.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/progman/groupfile.h"
#include "tools/common/tool_cli.h"

namespace {

// Labels the group window's stored show value for Dump. 2, 6 and 7 share one label, 3 has its own,
// and any other value, such as 0 or 1, falls to "normal", so an unknown value never fails the
// listing.
const char* ShowName(std::uint16_t show) {
    switch (show) {
        case 2:
        case 6:
        case 7:
            return "minimized";
        case 3:
            return "maximized";
        default:
            return "normal";
    }
}

// Reads and decodes the whole file before the first write to out, so a file that fails leaves no
// partial listing there; its one line goes to standard error and the caller gets false.
bool Dump(const std::string& file, std::ostream& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "grpdump: " << file << ": cannot be opened\n";
        return false;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    std::string error;
    const auto group = win::progman::DecodeGroupFile(bytes, &error);
    if (!group) {
        std::cerr << "grpdump: " << file << ": " << error << "\n";
        return false;
    }
    out << "Group: " << group->name << "\n";
    out << "Window: " << ShowName(group->showCommand) << " (" << group->normalLeft << ", "
        << group->normalTop << ", " << group->normalRight << ", " << group->normalBottom << ")\n";
    out << "Items: " << group->items.size() << "\n";
    int n = 0;
    for (const auto& item : group->items) {
        out << "Item " << ++n << ": " << item.name << "\n";
        out << "  Command: " << item.command << "\n";
        out << "  Icon: " << item.iconPath << ", " << item.iconIndex << "\n";
        out << "  Position: " << item.x << ", " << item.y << "\n";
        // The working directory and the shortcut key are printed only when the item holds one, so
        // their lines can be absent.
        if (item.workingDir) {
            out << "  Working directory: " << *item.workingDir << "\n";
        }
        if (item.hotKey) {
            out << "  Shortcut key: " << *item.hotKey << "\n";
        }
        if (item.minimized) {
            out << "  Run minimized\n";
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Lists the group and the items (name, command line, icon, position) of Program "
        "Manager group files."};
    app.footer(
        "Exit status: 0 every file listed, 1 a file that cannot be read or is no whole group "
        "file, 2 wrong arguments.");
    tool::AddVersion(app, "grpdump");
    std::vector<std::string> files;
    app.add_option("FILE", files, "group file (.GRP) to list")->required();
    if (auto status = tool::Parse(app, "grpdump", argc, argv)) {
        return *status;
    }

    bool ok = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The blank line goes between files, and is printed even when the file before it failed.
        if (i > 0) {
            std::cout << "\n";
        }
        // Dump stands left of && so that it runs for each file; with ok first, one failure would
        // skip every file after it. A failure still sticks in ok.
        ok = Dump(files[i], std::cout) && ok;
    }
    return ok ? tool::kExitDone : tool::kExitDamaged;
}
