// idbtool: makes, lists, reads, writes and checks the client's record database files.
//
// Paths are host paths. The file calls go through the same access layer as the setup's, on a
// machine of its own unless SETUP_MACHINE names one (then DOS paths work too); a host file is
// reached through a drive that maps its folder.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "clientdb/db.h"
#include "clientdb/scan.h"
#include "platform/frontend.h"
#include "platform/kernel.h"
#include "platform/machine.h"
#include "tools/common/tool_cli.h"

namespace {

using tool::kExitDamaged;
constexpr int kExitFailed = tool::kExitDamaged;  // the work could not be done
// Must name the same subcommands that main registers: main checks the first word against this list
// before the parser runs, so a subcommand left out here would be refused as unknown.
constexpr const char* kSubcommands[] = {"create", "list", "show", "put", "check", "client"};

// Turns a command-line word into a 32-bit value, or throws UsageError, which main reports with
// status 2; what names the argument in that message.
std::uint32_t ParseNumber(const std::string& text, const char* what) {
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        // Base 0 lets the prefix choose: 0x10 is 16, 10 is 10, and a leading zero means octal, so
        // 010 is 8.
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // The whole word must be consumed: "12x" stops after 2 of 3 characters and is refused. The
    // range test has to come before the cast below, which would turn 0x100000001 into 1.
    if (used != text.size() || value > 0xFFFFFFFFull) {
        throw tool::UsageError(std::string(what) + ": '" + text + "' is not a 32-bit number");
    }
    return static_cast<std::uint32_t>(value);
}

// The platform reads every path it is given as a DOS path on the machine's drives, so a host
// file is reached through a drive of its own: the last letter the machine leaves free, mapped
// to the file's folder. A path with a drive letter is a DOS path as it stands.
std::string MachinePath(const std::string& path, win::MachineSpec& machine) {
    // The client subcommand takes no file, so its empty path comes through here unchanged and
    // takes up no drive letter.
    if (path.empty() || (path.size() >= 2 && path[1] == ':')) {
        return path;
    }
    // Made absolute and normalised first, so that even a bare file name has a folder to map, and
    // "..", which is resolved by text alone, does not end up in the drive's folder.
    const std::filesystem::path host = std::filesystem::absolute(path).lexically_normal();
    // Tries Z down to D and never C. With Z free, /data/db/main.idx maps Z: to /data/db and
    // becomes Z:\main.idx; if the machine already has a Z:, the same file is reached through Y:.
    for (char letter = 'Z'; letter > 'C'; --letter) {
        if (machine.drives.count(letter) == 0) {
            machine.drives[letter] = win::DriveSpec{win::DriveKind::Fixed, host.parent_path()};
            return std::string(1, letter) + ":\\" + host.filename().string();
        }
    }
    throw std::runtime_error("no drive letter is free for " + path);
}

// Installs the tool's machine (SETUP_MACHINE's, or one whose C: is the current folder) and
// returns the DOS path of the file on it.
std::string InstallToolMachine(const std::string& path) {
    win::MachineSpec machine;
    // An empty SETUP_MACHINE counts as unset, here and in Client.
    if (const char* file = std::getenv("SETUP_MACHINE"); file != nullptr && *file != 0) {
        machine = win::LoadMachineFile(file);
    } else {
        machine.file = std::filesystem::current_path() / "idbtool-machine.ini";
        machine.drives['C'] =
            win::DriveSpec{win::DriveKind::Fixed, std::filesystem::current_path()};
    }
    // Comes before InstallMachine because MachinePath may add a drive to this spec, and the
    // returned path means nothing on a machine installed without that drive.
    const std::string dosPath = MachinePath(path, machine);
    win::InstallMachine(machine);
    // Unattended: a disk-full prompt is answered with Cancel.
    win::InstallFrontend(win::MakeFrontend("script"));
    return dosPath;
}

// Always ten characters, such as 0x01000401, which is the width List gives its GID column.
std::string Hex32(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
    return text;
}

// The mask keeps the result to two digits, so it fits both the buffer and List's narrow columns.
std::string Hex8(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v & 0xFF);
    return text;
}

// Shows a printable type letter as itself and any other byte in hex, space included, since a blank
// would look like an empty column. The cast through unsigned char keeps a negative char from being
// sign-extended.
std::string TypeText(char type) {
    if (type >= 0x21 && type <= 0x7E) {
        return std::string(1, type);
    }
    return Hex8(static_cast<unsigned char>(type));
}

// As in the other subcommands, path is what the user typed and serves the messages, while file is
// the DOS path that the database calls take.
int Create(const std::string& path, const std::string& file, bool old, std::uint32_t id,
           bool force) {
    const auto host = win::ResolveDosPath(file);
    // A path that resolves to no host file is not refused here; DbCreate is left to succeed or
    // fail on it.
    if (!force && host && std::filesystem::exists(*host)) {
        std::cerr << "idbtool: " << path << " exists (use --force to replace it)\n";
        return kExitFailed;
    }
    // The format argument is 0 for the old generation and 1 for the current one, the same sense in
    // which format 0 is read from a scan report.
    if (!DbCreate(file.c_str(), old ? 0 : 1, id)) {
        std::cerr << "idbtool: cannot create " << path << "\n";
        return kExitFailed;
    }
    return 0;
}

// False only when DbScanFile gives no report. Damage is no failure here: it is recorded in the
// report, and each caller decides what to make of it.
bool Scan(const std::string& path, const std::string& file, DbScanReport* report) {
    if (!DbScanFile(file.c_str(), report)) {
        std::cerr << "idbtool: cannot open " << path << "\n";
        return false;
    }
    return true;
}

// A file without a database's file header holds no records to list or show.
bool IsDatabase(const std::string& path, const DbScanReport& report) {
    if (!report.fileHeaderOk) {
        std::cerr << "idbtool: " << path << " is not a database (no file header with its "
                  << "signature)\n";
        return false;
    }
    return true;
}

// Tests the same four conditions that Check counts as problems, so a change to one needs the same
// change in the other or list and check will disagree. A resync counts even when it succeeded.
bool Damaged(const DbScanReport& report) {
    if (!report.fileHeaderOk || !report.resyncs.empty() || report.truncatedHeader) {
        return true;
    }
    for (const DbScanRecord& r : report.records) {
        if (r.pastEnd) {
            return true;
        }
    }
    return false;
}

// Index of the record the setup's reader would find for each GID: the last live one that the
// file holds whole (a torn last record is no part of the database).
std::map<GID, std::size_t> Winners(const DbScanReport& report) {
    std::map<GID, std::size_t> winners;
    for (std::size_t i = 0; i < report.records.size(); ++i) {
        if ((report.records[i].flags & RF_DELETED) == 0 && !report.records[i].pastEnd) {
            // Records are visited in file order, so a later one overwrites an earlier one: with a
            // GID live at indexes 0 and 3 and deleted at 5, the entry ends as 3.
            winners[report.records[i].gid] = i;
        }
    }
    return winners;
}

// Prints a row for every record header found, damaged file or not, and only then reports damage on
// standard error with status 1, so the table is complete either way.
int List(const std::string& path, const std::string& file) {
    DbScanReport report;
    if (!Scan(path, file, &report)) {
        return kExitFailed;
    }
    if (!IsDatabase(path, report)) {
        return kExitDamaged;
    }
    auto winners = Winners(report);
    std::printf("%-10s %-4s %-5s %10s %10s %s\n", "GID", "TYPE", "FLAGS", "LENGTH", "OFFSET",
                "STATE");
    for (std::size_t i = 0; i < report.records.size(); ++i) {
        const DbScanRecord& r = report.records[i];
        const char* state = "live";
        // The order of the tests matters. Torn comes first, so a record both torn and deleted
        // shows as torn. What reaches the winners lookup is live and whole, so its GID has an
        // entry and operator[] inserts nothing.
        if (r.pastEnd) {
            state = "torn";  // its data runs past the end of the file
        } else if ((r.flags & RF_DELETED) != 0) {
            state = "deleted";
        } else if (winners[r.gid] != i) {
            state = "replaced";  // a later live record of the GID wins
        }
        std::printf("%-10s %-4s %-5s %10u %10u %s\n", Hex32(r.gid).c_str(),
                    TypeText(r.type).c_str(), Hex8(r.flags).c_str(),
                    static_cast<unsigned>(r.length), static_cast<unsigned>(r.offset), state);
    }
    if (Damaged(report)) {
        std::cerr << "idbtool: " << path << " is damaged (idbtool check says where)\n";
        return kExitDamaged;
    }
    return 0;
}

// The data of the GID's live record, read plain. Returns 0, or the exit status after a line.
int ReadRecord(const std::string& path, const std::string& file, std::uint32_t gid,
               std::vector<unsigned char>& data) {
    DbScanReport report;
    if (!Scan(path, file, &report)) {
        return kExitFailed;
    }
    if (!IsDatabase(path, report)) {
        return kExitDamaged;
    }
    auto winners = Winners(report);
    // Uses find rather than operator[], which would add a missing GID with index 0 and so read the
    // wrong record.
    auto it = winners.find(gid);
    if (it == winners.end()) {
        std::cerr << "idbtool: no live record " << Hex32(gid) << " in " << path << "\n";
        return kExitFailed;
    }
    const DbScanRecord& r = report.records[it->second];
    data.assign(r.length, 0);
    win::HFILE in = win::_lopen(file.c_str(), win::OF_READ);
    // The offset is that of the record's header, so the data starts 22 bytes on in the old format
    // and 26 in the current one: a record at 100 has its data at 122 or 126.
    const win::LONG start = static_cast<win::LONG>(r.offset + (report.format == 0 ? 22 : 26));
    // Each step runs only if the one before it worked, and a short read counts as failure. An
    // empty record skips the read, since there is nothing to fetch.
    bool ok = in != win::HFILE_ERROR && win::_llseek(in, start, win::SEEK_BEGIN) == start &&
              (data.empty() || win::_hread(in, data.data(), static_cast<win::LONG>(r.length)) ==
                                   static_cast<win::LONG>(r.length));
    // Closed before ok is tested, so a failed seek or read does not leave the handle open.
    if (in != win::HFILE_ERROR) {
        win::_lclose(in);
    }
    if (!ok) {
        std::cerr << "idbtool: cannot read record " << Hex32(gid) << "\n";
        return kExitFailed;
    }
    // XOR with the same key undoes itself, so this gives back the plain bytes. Callers therefore
    // never need to look at the flag.
    if ((r.flags & RF_SCRAMBLED) != 0) {
        for (unsigned char& b : data) {
            b ^= kScrambleKey;
        }
    }
    return 0;
}

// Writes the record to standard output and passes on ReadRecord's status if it fails. Raw and text
// differ only in the final line break; an empty record prints nothing in raw or hex, and just the
// break as text.
int Show(const std::string& path, const std::string& file, std::uint32_t gid, bool raw, bool text) {
    std::vector<unsigned char> data;
    if (int failed = ReadRecord(path, file, gid, data); failed != 0) {
        return failed;
    }
    if (raw) {
        std::cout.write(reinterpret_cast<const char*>(data.data()),
                        static_cast<std::streamsize>(data.size()));
    } else if (text) {
        std::cout.write(reinterpret_cast<const char*>(data.data()),
                        static_cast<std::streamsize>(data.size()));
        std::cout << "\n";
    } else {
        for (std::size_t i = 0; i < data.size(); ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02x", data[i]);
            // A break follows every sixteenth byte and the last one: 20 bytes give rows of 16 and
            // 4, and exactly 16 give one row with a single break.
            std::cout << byte << ((i % 16 == 15 || i + 1 == data.size()) ? "\n" : " ");
        }
    }
    return 0;
}

// Gathers the data and settles the flags before it opens the database, so an argument refused with
// UsageError leaves the file untouched.
int Put(const std::string& path, const std::string& file, std::uint32_t gid,
        const std::string& fromFile, const std::string& fromText, bool haveText,
        const std::string& type, bool scramble, const std::string& flagsText) {
    std::vector<unsigned char> data;
    if (!fromFile.empty()) {
        std::ifstream in(fromFile, std::ios::binary);
        if (!in) {
            std::cerr << "idbtool: cannot read " << fromFile << "\n";
            return kExitFailed;
        }
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (haveText) {
        data.assign(fromText.begin(), fromText.end());
    }
    const char letter = type.empty() ? 'b' : type[0];
    // The default depends on the type letter, but --flags replaces it outright: --type b --flags 0
    // writes flags of 0, without RF_NOT_P.
    win::BYTE flags = letter == 'p' ? 0 : RF_NOT_P;
    if (!flagsText.empty()) {
        std::uint32_t given = ParseNumber(flagsText, "--flags");
        // ParseNumber admits 32 bits, and the cast below would quietly turn 0x100 into 0.
        if (given > 0xFF) {
            throw tool::UsageError("--flags: flags are one byte");
        }
        flags = static_cast<win::BYTE>(given);
    }
    // Added after --flags is applied, so the two combine instead of one undoing the other. The
    // data itself is handed to DbWriteRecord plain.
    if (scramble) {
        flags |= RF_SCRAMBLED;
    }
    // Winners passes over deleted records, so such a record could not be read back. Tested last,
    // on the final flags.
    if ((flags & RF_DELETED) != 0) {
        throw tool::UsageError("--flags: a record written with the deleted flag would be lost");
    }
    DbHandle db = nullptr;
    int opened = DbOpen(file.c_str(), &db);
    if (opened != 0) {
        // A result of 2 means the file could not be opened; any other nonzero one is reported as a
        // failure to index it.
        std::cerr << "idbtool: cannot " << (opened == 2 ? "open " : "index ") << path << "\n";
        return kExitFailed;
    }
    win::BOOL written = DbWriteRecord(db, gid, data.empty() ? nullptr : data.data(),
                                      static_cast<win::DWORD>(data.size()), letter, flags);
    // Closed before the result is looked at, so both outcomes release the handle.
    DbClose(db);
    if (!written) {
        std::cerr << "idbtool: cannot write record " << Hex32(gid) << " (" << data.size()
                  << " bytes) into " << path << "\n";
        return kExitFailed;
    }
    return 0;
}

// Findings go to standard output because they are this command's result; only a file that cannot
// be scanned is reported on standard error.
int Check(const std::string& path, const std::string& file) {
    DbScanReport report;
    if (!Scan(path, file, &report)) {
        return kExitFailed;
    }
    int problems = 0;
    std::cout << path << ": " << (report.format == 0 ? "old" : "current") << " format, id "
              << Hex32(report.databaseId) << ", " << report.fileSize << " bytes, "
              << report.records.size() << " record headers\n";
    // Unlike List and ReadRecord, this does not stop at a missing file header: it counts one
    // problem and goes on to report whatever else the scan found.
    if (!report.fileHeaderOk) {
        std::cout << "file header: missing or without its signature\n";
        ++problems;
    }
    for (const DbScanResync& r : report.resyncs) {
        if (r.failed) {
            std::cout << "bad record header at " << r.badAt
                      << ": no two good headers follow (the setup cannot open this file)\n";
        } else {
            std::cout << "bad record header at " << r.badAt << ": resynchronised at " << r.resumedAt
                      << "\n";
        }
        ++problems;
    }
    // Deleted records are checked too, since one that runs past the end still shows that the file
    // was cut short.
    for (const DbScanRecord& r : report.records) {
        if (r.pastEnd) {
            std::cout << "record " << Hex32(r.gid) << " at " << r.offset << ": its " << r.length
                      << " bytes run past the end of the file\n";
            ++problems;
        }
    }
    if (report.truncatedHeader) {
        std::cout << "the file ends inside a record header\n";
        ++problems;
    }
    std::cout << (problems == 0 ? "ok\n" : "damaged\n");
    return problems == 0 ? 0 : kExitDamaged;
}

// The installed client as the setup's search sees it first: the folder WIN.INI's [VURO]
// AppPath names (or the one given), its host folder, and its main database's version record
// (bytes 1 and 2, as the setup judges it) and version text.
int Client(const std::string& given) {
    // Without SETUP_MACHINE the installed machine is the tool's own, with the current folder as
    // C:, and that says nothing about an installed client.
    if (const char* machine = std::getenv("SETUP_MACHINE"); machine == nullptr || *machine == 0) {
        std::cerr << "idbtool: client needs SETUP_MACHINE to name the machine\n";
        return kExitFailed;
    }
    std::string folder = given;
    if (folder.empty()) {
        char appPath[257] = {};
        // The default is empty, so a missing section or key looks the same as an empty value and
        // is caught below.
        win::GetProfileString("VURO", "AppPath", "", appPath, sizeof appPath);
        folder = appPath;
        if (folder.empty()) {
            std::cerr << "idbtool: WIN.INI names no client: [VURO] AppPath is empty\n";
            return kExitDamaged;
        }
    }
    const auto host = win::ResolveDosPath(folder);
    if (!host || !std::filesystem::is_directory(*host)) {
        std::cerr << "idbtool: the folder " << folder << " does not exist\n";
        return kExitDamaged;
    }
    std::cout << "folder " << folder << "\n"
              << "host " << host->string() << "\n";
    const std::string database = folder + (folder.back() == '\\' ? "" : "\\") + "IDB\\MAIN.IDX";
    const auto databaseHost = win::ResolveDosPath(database);
    if (!databaseHost || !std::filesystem::is_regular_file(*databaseHost)) {
        std::cerr << "idbtool: " << folder << " holds no client database IDB\\MAIN.IDX\n";
        return kExitDamaged;
    }
    std::vector<unsigned char> version;
    DbScanReport report;
    if (!DbScanFile(database.c_str(), &report)) {
        std::cerr << "idbtool: cannot open " << database << "\n";
        return kExitFailed;
    }
    const auto winners = Winners(report);
    // A database without a version record is an answer, not a failure: it prints "version none"
    // and goes on to the text.
    if (winners.count(GID_VERSION) == 0) {
        std::cout << "version none\n";
    } else if (int failed = ReadRecord(database, database, GID_VERSION, version); failed != 0) {
        return failed;
    } else {
        // Byte 0 is skipped. Data of 01 05 02 prints 0x05 0x02; a record too short for a byte
        // gives 0 for it instead of reading past the end.
        const unsigned major = version.size() > 1 ? version[1] : 0;
        const unsigned minor = version.size() > 2 ? version[2] : 0;
        std::cout << "version " << Hex8(major) << " " << Hex8(minor) << "\n";
    }
    std::vector<unsigned char> text;
    // The text is optional: without a readable one the line is left out and the status stays 0.
    if (winners.count(GID_VERSION_TEXT) != 0 &&
        ReadRecord(database, database, GID_VERSION_TEXT, text) == 0) {
        std::string line(text.begin(), text.end());
        // The length of 3 is needed because the set begins with a NUL, and without it the string
        // would be empty. Text of "1.2", CR, LF, "x" is cut to "1.2"; with none of the three
        // present, the whole text stays.
        line = line.substr(0, line.find_first_of(std::string("\0\r\n", 3)));
        std::cout << "text " << line << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Makes, lists, reads, writes and checks the client's record database files."};
    // Exactly one subcommand per run, which is why the subcommands can share path and gidText
    // below.
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 done (check: the file is sound), 1 the file is damaged, is no "
        "database or cannot be read or written, 2 wrong arguments.");
    tool::AddVersion(app, "idbtool");

    std::string path;
    // Kept as text, so that ParseNumber judges it and its error reads like those for --id and
    // --flags.
    std::string gidText;

    auto* create = app.add_subcommand("create", "Create an empty database file");
    bool old = false;
    bool force = false;
    std::string idText = "0x01000401";
    create->add_option("file", path, "Database file")->required();
    create->add_flag("--old", old, "The older file generation (\"DC\" header)");
    create->add_option("--id", idText, "Database id (default: the main database's id)");
    create->add_flag("--force", force, "Replace an existing file");

    auto* list = app.add_subcommand("list",
                                    "List every record header: GID, type, flags, length, "
                                    "own offset, and live, replaced or deleted");
    list->add_option("file", path, "Database file")->required();

    auto* show = app.add_subcommand("show", "Print a record's data (read plain), hex by default");
    bool raw = false;
    bool text = false;
    show->add_option("file", path, "Database file")->required();
    show->add_option("gid", gidText, "GID (decimal or 0x hex)")->required();
    // Held so that --text can exclude it; giving both is a parse error, which ends with status 2.
    auto* rawFlag = show->add_flag("--raw", raw, "The bytes as they are, nothing added");
    show->add_flag("--text", text, "As text, with a line break after it")->excludes(rawFlag);

    auto* put = app.add_subcommand("put",
                                   "Write a record (in place, or flag the old copy and "
                                   "append), as the setup writes");
    std::string fromFile;
    std::string fromText;
    std::string type = "b";
    std::string flagsText;
    bool scramble = false;
    put->add_option("file", path, "Database file")->required();
    put->add_option("gid", gidText, "GID (decimal or 0x hex)")->required();
    auto* fileOption = put->add_option("--from-file", fromFile, "Take the data from this file");
    auto* textOption = put->add_option("--text", fromText, "Take the data from this text");
    fileOption->excludes(textOption);
    put->add_option("--type", type, "Type letter (b, p or t)")
        ->check(CLI::IsMember({"b", "p", "t"}));
    put->add_flag("--scramble", scramble, "Store the data scrambled");
    put->add_option("--flags", flagsText, "Flags byte as given (default 0x20, or 0 for type p)");

    auto* check = app.add_subcommand("check",
                                     "Check headers, resync points and records running "
                                     "past the end; exit 1 when damaged");
    check->add_option("file", path, "Database file")->required();

    auto* client = app.add_subcommand(
        "client",
        "Print the installed client's folder (WIN.INI's [VURO] AppPath, or --folder), its host "
        "folder and its IDB\\MAIN.IDX version record and text; needs SETUP_MACHINE");
    std::string clientFolder;
    client->add_option("--folder", clientFolder, "The client's DOS folder instead of AppPath");

    // A word that is neither an option nor a subcommand is most likely a mistyped subcommand.
    std::string names;
    for (const char* name : kSubcommands) {
        names += names.empty() ? name : std::string(", ") + name;
    }
    // Checked before parsing, so that the message can list the subcommands.
    if (argc < 2) {
        return tool::Usage("idbtool", "a subcommand is needed: " + names);
    }
    // Words that start with a dash are left to the parser, so --help and --version still work. A
    // typo such as "creat" is answered with the full list.
    if (argv[1][0] != '-' &&
        std::none_of(std::begin(kSubcommands), std::end(kSubcommands),
                     [&](const char* name) { return name == std::string(argv[1]); })) {
        return tool::Usage("idbtool", "unknown subcommand \"" + std::string(argv[1]) +
                                          "\"; the subcommands are " + names);
    }
    if (auto status = tool::Parse(app, "idbtool", argc, argv)) {
        return *status;
    }

    try {
        // Needed for every subcommand, client included: it has no file, but its WIN.INI and path
        // lookups depend on the installed machine.
        const std::string file = InstallToolMachine(path);
        if (*create) {
            return Create(path, file, old, ParseNumber(idText, "--id"), force);
        }
        if (*list) {
            return List(path, file);
        }
        if (*show) {
            return Show(path, file, ParseNumber(gidText, "gid"), raw, text);
        }
        if (*put) {
            // Counts the options instead of testing for empty text, so --text "" is accepted and
            // writes a record with no data.
            if (fileOption->count() == 0 && textOption->count() == 0) {
                throw tool::UsageError(
                    "put needs the record's data: --text TEXT or --from-file FILE");
            }
            return Put(path, file, ParseNumber(gidText, "gid"), fromFile, fromText,
                       textOption->count() > 0, type, scramble, flagsText);
        }
        if (*check) {
            return Check(path, file);
        }
        if (*client) {
            return Client(clientFolder);
        }
    } catch (const tool::UsageError& e) {
        // This handler must stay ahead of the next one: UsageError is itself a std::exception and
        // would otherwise end with status 1 instead of 2.
        return tool::Usage("idbtool", e.what());
    } catch (const std::exception& e) {
        std::cerr << "idbtool: " << e.what() << "\n";
        return kExitFailed;
    }
    // Not reached in practice, because the parser insists on one subcommand and each has its
    // branch above.
    return kExitFailed;
}
