/*
 * Builds a pretend machine on disk. Drives and sections are collected in memory, Write turns them
 * into the machine file's text, and Install writes that file and loads it into this process. Host
 * maps DOS paths onto the drive folders, and the file helpers go through it. A drive or key
 * changed after Write reaches the file at the next Write or Install.
 */
#include "support/machine.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/machine.h"

namespace support {

namespace {

// Compares without regard to case; the casts are needed because tolower is undefined for negative
// char values.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

TempMachine::TempMachine() : dir_("nuvmachine") {
    AddDrive('C', "fixed");
    Set("windows", "WindowsDir", "C:\\WINDOWS");
    Set("windows", "SystemDir", "C:\\WINDOWS\\SYSTEM");
    Set("windows", "TempDir", "C:\\WINDOWS\\TEMP");
    MakeDir("C:\\WINDOWS\\SYSTEM");
    MakeDir("C:\\WINDOWS\\TEMP");
    WriteFile("C:\\WINDOWS\\WIN.INI",
              "[windows]\r\nload=\r\nrun=\r\n\r\n[Desktop]\r\nWallpaper=(None)\r\n");
    WriteFile("C:\\WINDOWS\\SYSTEM.INI",
              "[boot]\r\nshell=progman.exe\r\n\r\n[386Enh]\r\ndevice=*vpicd\r\n\r\n[drivers]\r\n");
}

void TempMachine::AddDrive(char letter, const std::string& kind, bool withFolder) {
    // The letter is both the map key and part of the folder name, and Host upper-cases it too, so
    // 'd' and 'D' have to end up as one drive.
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    drives_[letter] = {kind, withFolder};
    if (withFolder) {
        std::filesystem::create_directories(dir_.path() / (std::string("drive_") + letter));
    }
}

void TempMachine::Set(const std::string& section, const std::string& key,
                      const std::string& value) {
    // Names match in any case. A key set again takes the new value in place, so the file keeps the
    // order and spelling of the first setting.
    auto sec = std::find_if(sections_.begin(), sections_.end(),
                            [&](const auto& s) { return SameText(s.first, section); });
    if (sec == sections_.end()) {
        sections_.push_back({section, {}});
        sec = sections_.end() - 1;
    }
    auto& keys = sec->second;
    auto k = std::find_if(keys.begin(), keys.end(),
                          [&](const auto& kv) { return SameText(kv.first, key); });
    if (k == keys.end()) {
        keys.push_back({key, value});
    } else {
        k->second = value;
    }
}

void TempMachine::Write() const {
    std::ostringstream out;
    out << "[drives]\n";
    for (const auto& [letter, drive] : drives_) {
        out << letter << " = " << drive.first;
        // A fixed C with a folder gives "C = fixed, drive_C"; without a folder the line stops at
        // the kind.
        if (drive.second) {
            out << ", drive_" << letter;
        }
        out << "\n";
    }
    for (const auto& [section, keys] : sections_) {
        out << "\n[" << section << "]\n";
        for (const auto& [key, value] : keys) {
            out << key << " = " << value << "\n";
        }
    }
    WriteHostText(MachineFile(), out.str());
}

void TempMachine::Install() const {
    Write();
    win::InstallMachine(win::LoadMachineFile(MachineFile()));
}

std::filesystem::path TempMachine::Host(const std::string& dosPath) const {
    std::string path = dosPath;
    // A path that names no drive is taken to be on C.
    char letter = 'C';
    if (path.size() >= 2 && path[1] == ':') {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        path = path.substr(2);
    }
    std::filesystem::path host = dir_.path() / (std::string("drive_") + letter);
    std::string part;
    // The added backslash flushes the last part, and empty parts are skipped so that leading or
    // doubled separators add nothing: "C:\CLIENT\A.EXE" becomes drive_C/CLIENT/A.EXE.
    for (char c : path + "\\") {
        if (c == '\\' || c == '/') {
            if (!part.empty()) {
                host /= part;
            }
            part.clear();
        } else {
            part += c;
        }
    }
    return host;
}

void TempMachine::WriteFile(const std::string& dosPath, const std::string& text) const {
    WriteHostText(Host(dosPath), text);
}

void TempMachine::WriteFile(const std::string& dosPath,
                            const std::vector<unsigned char>& bytes) const {
    WriteHostFile(Host(dosPath), bytes);
}

std::string TempMachine::ReadFile(const std::string& dosPath) const {
    return ReadHostText(Host(dosPath));
}

bool TempMachine::Exists(const std::string& dosPath) const {
    return std::filesystem::exists(Host(dosPath));
}

void TempMachine::MakeDir(const std::string& dosPath) const {
    std::filesystem::create_directories(Host(dosPath));
}

}  // namespace support
