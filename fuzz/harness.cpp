/*
 * Builds one machine for the process and gives the harnesses the means to reuse it from input to
 * input. Program state and disk are put back separately: ResetSetup resets globals, while
 * RemoveTree deletes what an input left in a folder. PutFile and GetFile work on the installed
 * machine, so Machine has to be called before them; RemoveTree calls it itself. The readers of
 * Fields share one cursor over bytes that the caller owns and must keep alive.
 */
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/log.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "install/engine.h"
#include "platform/dos.h"
#include "platform/frontend.h"
#include "platform/frontends/script.h"
#include "platform/kernel.h"
#include "res/register.h"
#include "setup/package.h"
#include "ui/dialogs.h"

namespace fuzz {

support::TempMachine& Machine() {
    // Its folder goes with it when the fuzzer ends.
    static support::TempMachine machine;
    // Has to follow the machine's own definition, since the initialiser installs it.
    static const bool ready = [] {
        machine.Install();
        RegisterSetupResources();
        win::InstallFrontend(win::script::MakeScriptFrontend({}));
        return true;
    }();
    (void)ready;
    return machine;
}

void ResetSetup() {
    ReleasePackage();
    SetupInfo = SetupInfoData{};
    ResetLog();
    MemReleasePools();
    ResetRunState();
    ResetDialogs();
    MergeDir[0] = '\0';
    PackagePath[0] = '\0';
    LocatorText[0] = '\0';
}

bool PutFile(const std::string& dosPath, const std::uint8_t* data, std::size_t size) {
    // A read-only file from an earlier input would make the create fail. The result is ignored
    // because the file may not exist yet.
    win::_dos_setfileattr(dosPath.c_str(), win::A_NORMAL);
    const win::HFILE file = win::_lcreat(dosPath.c_str(), 0);
    if (file == win::HFILE_ERROR) {
        return false;
    }
    const auto wrote = win::_hwrite(file, data, static_cast<win::LONG>(size));
    return (win::_lclose(file) == 0) & (wrote == static_cast<win::LONG>(size));
}

bool PutFile(const std::string& dosPath, const std::string& text) {
    return PutFile(dosPath, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool GetFile(const std::string& dosPath, std::string* text) {
    const win::HFILE file = win::_lopen(dosPath.c_str(), win::OF_READ);
    if (file == win::HFILE_ERROR) {
        return false;
    }
    text->clear();
    char chunk[16384];
    // A file of 40000 bytes arrives as 16384, 16384 and 7232, and the next read of 0 ends the
    // loop.
    for (;;) {
        const win::LONG got = win::_hread(file, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        text->append(chunk, static_cast<std::size_t>(got));
    }
    win::_lclose(file);
    return true;
}

void RemoveTree(const std::string& dosPath) {
    // On the host: names the DOS search cannot see go too.
    std::error_code ignored;
    std::filesystem::remove_all(Machine().Host(dosPath), ignored);
}

void Broken(const std::string& why) {
    std::fprintf(stderr, "\n*** broken: %s\n", why.c_str());
    std::fflush(stderr);
    std::abort();
}

// The bytes 03 00 61 62 63 64 give "abc", then "d" through Rest, as one byte cannot hold a length.
// A length beyond the end is cut to what is left.
std::string Fields::Next() {
    if (at_ + 2 > size_) {
        return Rest();
    }
    const std::size_t length = data_[at_] | (data_[at_ + 1] << 8);
    at_ += 2;
    const std::size_t take = std::min(length, size_ - at_);
    std::string field(reinterpret_cast<const char*>(data_ + at_), take);
    at_ += take;
    return field;
}

std::string Fields::Rest() {
    if (at_ >= size_) {
        return {};
    }
    std::string rest(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
    at_ = size_;
    return rest;
}

// Past the end it gives 0 without moving the cursor; Empty tells that from a real 0 byte.
std::uint8_t Fields::Byte() {
    return at_ < size_ ? data_[at_++] : 0;
}

std::string Shown(const std::string& bytes, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        // Without the cast, a byte such as 0xE9 would be negative where char is signed and print
        // as FFFFFFE9. The backslash is escaped too, so one in the output starts an escape.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (bytes.size() > limit) {
        out += "...";
    }
    return out;
}

}  // namespace fuzz
