// A whole install for the interruption and full-disk tests: members (one of them replacing an
// older file of the client), a system file, the file-sharing driver, DOSGAME.EXE with its PIF,
// IDB\MERGE.DB merged into the client's MAIN.IDX, and a Program Manager group with its item,
// from an install file (-X), into a client on C: or on D:. Helpers read what the tests check:
// the database through the setup's own access layer (in a child process), the temporary files
// a run may leave, and every host file outside the destination and the Windows folder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/machine.h"
#include "support/child.h"
#include "support/dbrecords.h"
#include "support/machine.h"
#include "support/package.h"
#include "support/run.h"
#include "unit/destination/client_tree.h"

namespace wholeinstall {

using support::ToBytes;

// A record image of the current format.
inline support::Bytes MergeImage(const std::vector<std::pair<std::uint32_t, std::string>>& recs) {
    support::Bytes out = {'N', 'U', 'V', 'D', 'B', '-', '2', '5', 0};
    targettest::PutDword(out, targettest::kMainDatabaseId);
    out.insert(out.end(), 12, 0);
    for (const auto& [gid, text] : recs)
        targettest::PutRecord(out, gid, ToBytes(text), 't');
    return out;
}

// Bytes that deflate poorly, so a member's archive is about as large as the member.
inline std::string Noise(std::size_t size, unsigned seed) {
    std::string text(size, ' ');
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : text) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('!' + (x >> 16) % 90);
    }
    return text;
}

// How the package's members are laid out.
enum class Layout {
    // One large member replacing an older file, the others new: the interrupted-run test.
    Standard,
    // Every member replaces a file of its size, so the space check asks little, and the
    // members grow, so that nearly every write of the walk goes beyond all the drive use before
    // it: a full disk can be made to cut any of them short.
    Staircase,
    // Small new members and a database member merged in place (no IDB\MERGE.DB): the steps
    // after the walk (the merge, Program Manager, VERSION.INF, the log) go beyond all the drive
    // use before them.
    Small,
};

class WholeInstall {
  public:
    // The client's folder on drive clientDrive (C or D); the Windows folder is on C:.
    explicit WholeInstall(char clientDrive = 'C', Layout layout = Layout::Standard)
        : dest(std::string(1, clientDrive) + ":\\HALVANA") {
        if (clientDrive != 'C')
            machine.AddDrive(clientDrive, "fixed");
        targettest::MakeInstallation(machine, dest);
        machine.WriteFile("C:\\WINDOWS\\WIN.INI",
                          "[windows]\r\nload=\r\n\r\n[VURO]\r\nAppPath=" + dest + "\r\n");
        // The client's database is build 0x6D; the update stamps it build 2, which a run after
        // it still takes for the client.
        package.AcceptedDbVersions = {0x6D, 0x02};
        package.DbVersion = 0x0102;
        package.VersionString = "2.1";
        package.WriteVersionInf = 1;
        package.GroupName = "Halvana";
        package.ItemTitle = "Halvana Online";
        package.ItemFile = "NUV.EXE";
        package.DestSubdirs = {"HELP"};
        const auto merge =
            MergeImage({{0x14000100, "Halvana 2.1: the new areas"}, {0x14000101, "more areas"}});
        switch (layout) {
            case Layout::Standard:
                Older(dest + "\\NUV.EXE", "old client program");
                Older("C:\\WINDOWS\\SYSTEM\\NUVCOMM.DLL", "old comm library");
                package.AddFile("NUV.EXE", Noise(70000, 1));  // two copy buffers and a bit
                package.AddFile("HELP\\NUV.HLP", Noise(5000, 2));
                package.AddFile("README.TXT", "Read me.\r\n");
                package.AddFile("SYSTEM\\NUVCOMM.DLL", Noise(3000, 3));
                package.AddFile("SYSTEM\\VSHARE.386", Noise(2000, 4));
                package.AddFile("DOSGAME.EXE", Noise(4000, 5));
                package.AddFile("IDB\\MERGE.DB", merge);
                break;
            case Layout::Staircase: {
                package.AddFile("SYSTEM\\VSHARE.386", Noise(200, 4));
                Replaced("C:\\WINDOWS\\SYSTEM\\NUVCOMM.DLL", "SYSTEM\\NUVCOMM.DLL", 300, 3);
                Replaced(dest + "\\DOSGAME.EXE", "DOSGAME.EXE", 600, 5);
                package.AddFile("IDB\\MERGE.DB", merge);
                Replaced(dest + "\\README.TXT", "README.TXT", 3000, 6);
                Replaced(dest + "\\HELP\\NUV.HLP", "HELP\\NUV.HLP", 8000, 2);
                Replaced(dest + "\\NUV.EXE", "NUV.EXE", 24000, 1);
                Replaced(dest + "\\NUVDATA.BIN", "NUVDATA.BIN", 70000, 7);
                break;
            }
            case Layout::Small:
                // Merged straight from the package, so the space check counts it as nothing.
                package.MergeMembersB = {"IDB\\EXTRA.DB"};
                package.AddRaw("IDB\\EXTRA.DB", MergeImage({{0x14000200, Noise(700, 8)},
                                                            {0x14000201, Noise(800, 9)}}));
                package.AddFile("SYSTEM\\VSHARE.386", Noise(100, 4));
                package.AddFile("SYSTEM\\NUVCOMM.DLL", Noise(120, 3));
                package.AddFile("DOSGAME.EXE", Noise(80, 5));
                package.AddFile("NUV.EXE", Noise(150, 1));
                package.AddFile("HELP\\NUV.HLP", Noise(90, 2));
                // No IDB\MERGE.DB: its removal after the merge would give back more than
                // VERSION.INF takes.
                break;
        }
    }

    // Writes the package as the install file; the setup's arguments that read it.
    std::vector<std::string> Args() {
        const auto file = machine.Root() / "package.bin";
        support::WriteHostFile(file, package.Build());
        return {"-X", file.string()};
    }

    // The database's readable records, read by the setup's access layer; nullopt when it does
    // not open.
    std::optional<support::Records> Database() const {
        const auto child = support::InChild([&](const std::filesystem::path& output) {
            machine.Install();
            const auto records = support::RecordsOf(dest + "\\IDB\\MAIN.IDX");
            if (!records)
                return 3;
            std::string text;
            for (const auto& [gid, bytes] : *records) {
                text += std::to_string(gid) + " " + std::to_string(bytes.size()) + " ";
                text += bytes;
                text += "\n";
            }
            support::WriteHostText(output, text);
            return 0;
        });
        if (child.exitStatus != 0)
            return std::nullopt;
        support::Records records;
        std::size_t at = 0;
        const std::string& t = child.output;
        while (at < t.size()) {
            const std::size_t space = t.find(' ', at);
            const std::size_t space2 = t.find(' ', space + 1);
            const GID gid = static_cast<GID>(std::stoul(t.substr(at, space - at)));
            const std::size_t size = std::stoul(t.substr(space + 1, space2 - space - 1));
            records[gid] = t.substr(space2 + 1, size);
            at = space2 + 1 + size + 1;
        }
        return records;
    }

    std::string Read(const std::string& dosPath) const {
        return machine.Exists(dosPath) ? machine.ReadFile(dosPath) : std::string();
    }

    // The temporary files the setup and the machine make on the way, wherever they are.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(machine.Root())) {
            std::string name = e.path().filename().string();
            for (auto& c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const bool temp = name == "NUVSITMP.SHT" || name == "PMGROUP.$$$" ||
                              (name.rfind("~DEC", 0) == 0 && name.size() == 12) ||
                              (name.rfind("~OLD", 0) == 0 && name.size() == 12) ||
                              (name.size() > 4 && name.substr(name.size() - 4) == ".~WR");
            if (temp)
                found.push_back(std::filesystem::relative(e.path(), machine.Root()).string());
        }
        return found;
    }

    // Every host file of the machine's drives outside the destination and the Windows folder,
    // with its size and time.
    std::map<std::string, std::pair<std::uintmax_t, long long>> Outside() const {
        std::map<std::string, std::pair<std::uintmax_t, long long>> files;
        const auto destHost = machine.Host(dest).string() + "/";
        const auto windowsHost = machine.Host("C:\\WINDOWS").string() + "/";
        for (const auto& e : std::filesystem::recursive_directory_iterator(machine.Root())) {
            const std::string path = e.path().string();
            if (!e.is_regular_file() || path.rfind(destHost, 0) == 0 ||
                path.rfind(windowsHost, 0) == 0 || path.find("/drive_") == std::string::npos)
                continue;
            // The log's fallback places are checked apart.
            const std::string name = e.path().filename().string();
            if (name == "update.log" || name == "UPDATE.LOG")
                continue;
            files[path] = {e.file_size(), e.last_write_time().time_since_epoch().count()};
        }
        return files;
    }

    support::TempMachine machine;
    support::PackageBuilder package;
    const std::string dest;

  private:
    // A file of the machine with an older date than the package's members.
    void Older(const std::string& dosPath, const std::string& text) {
        machine.WriteFile(dosPath, text);
        targettest::SetDosTime(machine.Host(dosPath), targettest::Day(1));
    }
    // A member that replaces an older file of its size.
    void Replaced(const std::string& dosPath, const std::string& member, std::size_t size,
                  unsigned seed) {
        Older(dosPath, Noise(size, seed + 100));
        package.AddFile(member, Noise(size, seed));
    }
};

}  // namespace wholeinstall
