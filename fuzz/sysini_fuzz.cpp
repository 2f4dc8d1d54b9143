// The SYSTEM.INI rewrite on any SYSTEM.INI. The rewritten file holds every line of the old one
// byte for byte (line ends become CR LF), with the driver line at the end of [386Enh] (a new
// [386Enh] section at the end when there is none), the old file is kept as SYSTEM.NUV, and
// the temporary copy is gone.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/runstate.h"
#include "harness.h"
#include "install/sysini.h"
#include "platform/dos.h"

namespace {

constexpr const char* kIni = "C:\\WINDOWS\\SYSTEM.INI";
constexpr const char* kBackup = "C:\\WINDOWS\\SYSTEM.NUV";
constexpr const char* kTemp = "C:\\WINDOWS\\NUVSITMP.SHT";

// The lines of a text file as the setup reads them: a CR, or CR LF, ends a line; the last line
// may have no end; a line feed that begins the file is taken for the tail of a CR LF.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (std::size_t i = !text.empty() && text[0] == '\n' ? 1 : 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            line += text[i];
            open = true;
        }
    }
    if (open) {
        lines.push_back(line);
    }
    return lines;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// What the rewrite must give.
std::string Expected(const std::string& old) {
    std::string out;
    int state = 1;
    for (const std::string& line : Lines(old)) {
        if (state == 1 && StartsWithNoCase(line, "[386Enh]")) {
            state = 2;
        } else if (state == 2 && !line.empty() && line[0] == '[') {
            out += "device=vshare.386\r\n\r\n";
            state = 3;
        }
        out += line + "\r\n";
    }
    if (state == 2) {
        out += "device=vshare.386\r\n";
    } else if (state == 1) {
        out += "\r\n[386Enh]\r\ndevice=vshare.386\r\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Machine();
    fuzz::ResetSetup();
    std::strcpy(WindowsDir, "C:\\WINDOWS");
    win::_unlink(kBackup);
    const std::string old(reinterpret_cast<const char*>(data), size);
    if (!fuzz::PutFile(kIni, old)) {
        return 0;
    }
    SharingDriverPresent();
    fuzz::Check(AddSharingDriver() != 0, "the rewrite failed on a disk with room");
    std::string now;
    std::string kept;
    fuzz::Check(fuzz::GetFile(kIni, &now), "SYSTEM.INI is gone after the rewrite");
    fuzz::Check(fuzz::GetFile(kBackup, &kept) && kept == old,
                "SYSTEM.NUV does not hold the old SYSTEM.INI");
    unsigned attributes = 0;
    fuzz::Check(win::_dos_getfileattr(kTemp, &attributes) != 0, "NUVSITMP.SHT is left behind");
    const std::string expected = Expected(old);
    if (now != expected) {
        std::size_t at = 0;
        while (at < now.size() && at < expected.size() && now[at] == expected[at]) {
            ++at;
        }
        fuzz::Broken(
            "the rewritten SYSTEM.INI differs from the old lines with the driver line, "
            "from byte " +
            std::to_string(at) + ": \"" + fuzz::Shown(now.substr(at), 60) + "\" where \"" +
            fuzz::Shown(expected.substr(at), 60) + "\" belongs");
    }
    fuzz::ResetSetup();
    return 0;
}
