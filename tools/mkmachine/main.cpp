// mkmachine: makes a machine a new user can run the setup on at once: the machine file, drive C:
// with the Windows folder of a fresh Windows 3.1, and, if asked for, an installed client. Or
// writes the machine file of a machine the user has already (a Wine prefix, a DOSBox
// configuration), to be read or changed.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/machine.h"
#include "tools/common/tool_cli.h"
#include "tools/mkmachine/machine_file_writer.h"
#include "tools/mkmachine/windows_tree.h"

namespace {

constexpr const char* kName = "mkmachine";

// The halves stay apart because InstallClient takes them as separate arguments and stores one byte
// of each. ParseDbVersion holds each within 0 to 255, so nothing is cut off there.
struct DbVersion {
    unsigned major = 0;
    unsigned minor = 0;
};

// Base 0 lets stoul take decimal, 0x hexadecimal and leading-zero octal, so "010" is 8. The whole
// text must be used up: "2x" stops after one character and is refused, as are empty text and
// values above high. The message starts with what, the option the text came from.
unsigned Number(const std::string& text, unsigned high, const std::string& what) {
    std::size_t used = 0;
    unsigned long value = 0;
    // stoul throws for text without digits and for a value too large for unsigned long. Setting
    // used to 0 sends both cases to the same message as the range check below.
    try {
        value = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || value > high)
        throw tool::UsageError(what + ": \"" + text + "\" is not a number from 0 to " +
                               std::to_string(high));
    return static_cast<unsigned>(value);
}

// "MAJOR.MINOR" (2.1), or a word as AcceptedDbVersions holds one: low byte major, high byte
// minor (0x0102 is 2.1).
DbVersion ParseDbVersion(const std::string& text) {
    DbVersion v;
    // "2.1" gives major 2 and minor 1. Only the first dot splits, so in "2.1.3" the minor text is
    // "1.3", which Number refuses because it stops at the second dot.
    if (std::size_t dot = text.find('.'); dot != std::string::npos) {
        v.major = Number(text.substr(0, dot), 255, "--db-version");
        v.minor = Number(text.substr(dot + 1), 255, "--db-version");
    } else {
        // Without a dot the text is one word: 0x0102 gives major 0x02 and minor 0x01. A bare "2"
        // is therefore version 2.0, while 512 (0x0200) is 0.2.
        unsigned word = Number(text, 0xFFFF, "--db-version");
        v.major = word & 0xFF;
        v.minor = word >> 8;
    }
    return v;
}

// The letter is lowered, so drive C is kept in drive_c. tolower is defined for unsigned char
// values (and EOF) only, hence the cast.
std::string HostFolderName(char letter) {
    return std::string("drive_") +
           static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
}

void AddDrive(win::MachineSpec& m, char letter, win::DriveKind kind,
              const std::filesystem::path& dir) {
    win::DriveSpec drive;
    drive.kind = kind;
    // A removable drive keeps an empty hostFolder, which here means no disk; main passes over such
    // drives when it makes the host folders.
    if (kind != win::DriveKind::Removable)
        drive.hostFolder = dir / HostFolderName(letter);
    // Assigning replaces an earlier entry of the same letter, so of --drive D and --drive D=remote
    // the later one counts.
    m.drives[letter] = drive;
}

// LETTER or LETTER=KIND.
void ParseDrive(win::MachineSpec& m, const std::string& text, const std::filesystem::path& dir) {
    // Without '=' find gives npos and substr takes the whole text, so "d" is the letter d with the
    // kind fixed. "D=" has an empty kind, which matches none of the names below and is refused.
    const std::string letterText = text.substr(0, text.find('='));
    const std::string kind =
        text.find('=') == std::string::npos ? "fixed" : text.substr(text.find('=') + 1);
    if (letterText.size() != 1 || !std::isalpha(static_cast<unsigned char>(letterText[0])))
        throw tool::UsageError("--drive: \"" + text + "\" is not LETTER or LETTER=KIND");
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letterText[0])));
    // main adds both drives before it reads --drive; accepting one here would overwrite that
    // entry, perhaps with another kind.
    if (letter == 'A' || letter == 'C')
        throw tool::UsageError("--drive: A: and C: are always there");
    if (kind == "fixed")
        AddDrive(m, letter, win::DriveKind::Fixed, dir);
    else if (kind == "remote")
        AddDrive(m, letter, win::DriveKind::Remote, dir);
    else if (kind == "removable")
        AddDrive(m, letter, win::DriveKind::Removable, dir);
    else
        throw tool::UsageError("--drive: the kind is fixed, removable or remote, not \"" + kind +
                               "\"");
}

// A client folder: a DOS path with its drive, below the root.
std::string ClientFolder(const std::string& text) {
    std::string folder = text;
    // Trailing backslashes go, except the one that belongs to a root: "C:\HALVANA\" becomes
    // "C:\HALVANA", while "C:\" stays three characters long and fails the length test below. That
    // test comes first in its condition, so characters 0 to 2 exist when they are looked at.
    while (folder.size() > 3 && folder.back() == '\\')
        folder.pop_back();
    if (folder.size() < 4 || !std::isalpha(static_cast<unsigned char>(folder[0])) ||
        folder[1] != ':' || folder[2] != '\\' || folder.find('/') != std::string::npos)
        throw tool::UsageError("--client: \"" + text +
                               "\" is not a DOS folder such as C:\\HALVANA");
    // The keys of m.drives are capital letters, and main looks the drive up by this character.
    folder[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(folder[0])));
    return folder;
}

// The machine SETUP_MACHINE=source runs on, read as the setup reads it, written as a machine
// file: the same drives, the same folders, every other section at what the run takes.
int WriteFrom(const std::string& source, const std::string& fileText, bool force) {
    // The text is complete before output starts, so a source that cannot be loaded or put into the
    // format leaves the file untouched. The exceptions go on to main, which turns them into its
    // exit status.
    const win::MachineSpec machine = win::LoadMachineToRun(source);
    const std::string text = win::MachineFileText(machine);
    if (fileText == "-") {
        // The flush comes before the test because a buffered write may fail only when it is passed
        // on to the system.
        std::cout << text << std::flush;
        if (!std::cout) {
            throw std::runtime_error("standard output cannot be written");
        }
    } else {
        // force becomes replace: without it an existing file makes WriteNewFile throw, and neither
        // the notices nor the closing line is printed.
        mkmachine::WriteNewFile(fileText, text, force);
    }
    // Said as the run says it, once the file is there; the file keeps it as a comment.
    for (const std::string& notice : machine.notices) {
        // Notices go to standard error, and the closing line below is left out for "-", so that
        // standard output then holds nothing but the machine file.
        std::cerr << kName << ": " << notice << "\n";
    }
    if (fileText != "-") {
        std::cout << "machine file: "
                  << std::filesystem::absolute(fileText).lexically_normal().string() << "\n";
    }
    return tool::kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Makes a machine (see README.md, \"The machine\") in the host folder DIR: the machine "
        "file DIR/machine.ini, drive C: in DIR/drive_c with C:\\WINDOWS as a fresh Windows 3.1 "
        "has it (WIN.INI, SYSTEM.INI, PROGMAN.INI and its groups, SYSTEM, TEMP), and drive A: "
        "without a disk. Or, with --from, writes the machine file FILE of a machine kept "
        "elsewhere: a Wine prefix or a DOSBox configuration, read as the setup reads it.\n"
        "  mkmachine DIR [--client C:\\FOLDER --db-version 2.0] [--drive D] [--display 8]\n"
        "  mkmachine --from PREFIX|CONF FILE\n"
        "Then: SETUP_MACHINE=DIR/machine.ini ./SETUP (or SETUP_MACHINE=FILE)"};
    app.footer(
        "Exit status: 0 made, 1 it cannot be made (DIR holds a machine already, FILE exists, or "
        "the setup would refuse the machine --from names), 2 wrong arguments.");
    tool::AddVersion(app, kName);
    std::string dirText, clientText, versionText, fromText;
    std::vector<std::string> drives;
    int display = 0;
    bool force = false;
    auto* dirOption = app.add_option(
        "DIR", dirText,
        "the host folder of the new machine (made if missing); with --from, FILE: the machine "
        "file to write, - for standard output");
    auto* from =
        app.add_option(
               "--from", fromText,
               "write the machine file FILE of the machine SETUP_MACHINE=PREFIX|CONF runs on: a "
               "Wine "
               "prefix, a DOSBox configuration or a machine file over one, read as the setup reads "
               "it "
               "(its notices on standard error, what it refuses refused with the same line); host "
               "folders are written absolute")
            ->type_name("PREFIX|CONF");
    auto* client = app.add_option(
        "--client", clientText,
        "install the client in this DOS folder: VURO.EXE, which the setup's search looks for, "
        "and IDB\\MAIN.IDX with the version record that AcceptedDbVersions is matched against; "
        "a drive other than C: is added as a fixed drive");
    auto* version = app.add_option("--db-version", versionText,
                                   "the client database's version (needed with --client): "
                                   "MAJOR.MINOR such as 2.0, or a word as AcceptedDbVersions "
                                   "writes it (0x0102 is 2.1)");
    app.add_option("--drive", drives,
                   "another drive: LETTER (fixed) or LETTER=fixed|removable|remote; fixed and "
                   "remote drives get the folder DIR/drive_<letter>, removable ones no disk");
    app.add_option("--display", display,
                   "bits per pixel of the screen: 1, 4, 8 (a palette), 16, 24 (the default) or 32")
        ->check(CLI::IsMember({1, 4, 8, 16, 24, 32}));
    auto* forceOption = app.add_flag(
        "--force", force, "write over the machine file and Windows files of DIR, or over FILE");
    if (auto status = tool::Parse(app, kName, argc, argv)) {
        return *status;
    }
    try {
        if (from->count() > 0) {
            // --from takes a machine as it is, so an option that shapes a new one is refused
            // instead of being silently ignored. Only --from itself, DIR (here FILE) and --force
            // may be given with it.
            for (const CLI::Option* own : app.get_options()) {
                if (own->count() > 0 && own != from && own != dirOption && own != forceOption)
                    throw tool::UsageError(own->get_name() +
                                           " makes a new machine in DIR; --from writes "
                                           "the machine it names as it is");
            }
            if (dirOption->count() == 0 || dirText.empty())
                throw tool::UsageError(
                    "--from PREFIX|CONF needs FILE, the machine file to write (- for standard "
                    "output)");
            return WriteFrom(fromText, dirText, force);
        }
        if (dirOption->count() == 0 || dirText.empty())
            throw tool::UsageError("DIR is required (or --from PREFIX|CONF FILE)");
        // The two options need each other: InstallClient writes a version record for every client,
        // and without a client there is no database to put a version in.
        if (client->count() > 0 && version->count() == 0)
            throw tool::UsageError("--client needs --db-version");
        if (version->count() > 0 && client->count() == 0)
            throw tool::UsageError("--db-version goes with --client");
        // Made absolute before other paths are derived from it, so the machine file and the host
        // folders in m do not depend on the directory the tool is started in.
        const std::filesystem::path dir = std::filesystem::absolute(dirText).lexically_normal();
        win::MachineSpec m;
        m.file = dir / "machine.ini";
        m.systemDir = m.windowsDir + "\\SYSTEM";
        m.tempDir = m.windowsDir + "\\TEMP";
        AddDrive(m, 'A', win::DriveKind::Removable, dir);
        AddDrive(m, 'C', win::DriveKind::Fixed, dir);
        for (const auto& d : drives)
            ParseDrive(m, d, dir);
        std::optional<std::string> clientFolder;
        DbVersion dbVersion;
        if (client->count() > 0) {
            clientFolder = ClientFolder(clientText);
            dbVersion = ParseDbVersion(versionText);
            const char letter = (*clientFolder)[0];
            // A drive named with --drive keeps its kind here, so D=remote with a client on D:
            // reaches the refusal below, as does a client on A:, which is removable.
            if (m.drives.count(letter) == 0)
                AddDrive(m, letter, win::DriveKind::Fixed, dir);
            if (m.drives[letter].kind != win::DriveKind::Fixed)
                throw tool::UsageError("--client: drive " + std::string(1, letter) +
                                       ": is not a fixed drive, which the search looks on");
        }
        // 0 means that --display was not given, since its check admits no 0; the machine then
        // keeps the depth it was constructed with.
        if (display != 0) {
            m.display.bitsPerPixel = display;
            // Up to 8 bits the number of colors is a power of two: 1 gives 2, 4 gives 16 and 8
            // gives 256. Deeper screens get -1.
            m.display.colors = display <= 8 ? 1 << display : -1;
        }
        std::error_code error;
        // Tested once the arguments are known to be right and before the first folder or file is
        // made, so a run refused here changes nothing in DIR.
        if (!force && std::filesystem::exists(m.file, error)) {
            std::cerr << kName << ": " << m.file.string()
                      << " exists: DIR holds a machine already (--force writes over it)\n";
            return tool::kExitDamaged;
        }
        // This comes before the machine file because a missing DIR is made here too, as the parent
        // of drive_c.
        for (const auto& [letter, drive] : m.drives) {
            if (!drive.hostFolder.empty())
                std::filesystem::create_directories(drive.hostFolder);
        }
        // The file must be written before the next step, which loads the machine back from it;
        // WriteFreshWindows and InstallClient then work on that loaded machine, not on m.
        mkmachine::WriteMachineFile(m);
        // Everything else is written through the machine just made, as the setup will see it.
        win::InstallMachine(win::LoadMachineFile(m.file));
        win::InstallFrontend(win::MakeFrontend("script"));
        mkmachine::WriteFreshWindows();
        if (clientFolder)
            mkmachine::InstallClient(*clientFolder, dbVersion.major, dbVersion.minor);
        std::cout << "machine file: " << m.file.string() << "\n";
        std::cout << "drive C:      " << m.drives['C'].hostFolder.string() << "\n";
        if (clientFolder)
            std::cout << "client:       " << *clientFolder << ", database version "
                      << dbVersion.major << "." << dbVersion.minor << "\n";
        return tool::kExitDone;
    } catch (const tool::UsageError& e) {
        // Wrong arguments get their own status through tool::Usage. Any other std::exception,
        // including the filesystem errors of create_directories, ends with kExitDamaged below;
        // folders and files made up to then stay.
        return tool::Usage(kName, e.what());
    } catch (const std::exception& e) {
        std::cerr << kName << ": " << e.what() << "\n";
        return tool::kExitDamaged;
    }
}
