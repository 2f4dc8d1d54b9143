// System folders, drive types, temporary file names, program launch and the fatal exit.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/kernel.h"
#include "platform/machine.h"
#include "platform/machine/host.h"
#include "platform/transcript.h"

// Answers system calls from the current machine's settings: folders and drive kinds are looked up
// there, temporary names are built on its temp folder, and program starts follow its exec
// settings. GetTempFileName goes through the file layer to resolve and create its file. WinExec
// enters each call in the transcript and keeps the ids of the processes it started in a shared
// list, which is pruned before the next start.
extern char** environ;

namespace win {
namespace {

// Success returns the length without the zero, failure the size with it, and the buffer is then
// left alone. "C:\WINDOWS" has 10 characters: a size of 11 returns 10, a size of 10 returns 11.
UINT CopyOut(const std::string& text, char* buffer, UINT size) {
    if (buffer == nullptr || text.size() + 1 > size) {
        return static_cast<UINT>(text.size() + 1);  // the size the buffer needs
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<UINT>(text.size());
}

// Prefix "abcd" and number 0x1A give "~ABC001A.TMP": one mark, at most three letters and four
// digits, so the name stays within 8.3.
std::string TempName(const char* prefix, UINT number) {
    std::string three = host::UpperAscii(prefix == nullptr ? std::string() : std::string(prefix));
    if (three.size() > 3) {
        three.resize(3);
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", number & 0xFFFF);
    std::string folder = CurrentMachine().tempDir;
    if (!folder.empty() && folder.back() != '\\') {
        folder += '\\';
    }
    return folder + "~" + three + digits + ".TMP";
}

// Started programs are never waited for; the ones that have ended are collected at the next
// start so none stays a zombie. Only our own: other children belong to whoever started them.
std::vector<pid_t> g_started;

void ReapChildren() {
    std::vector<pid_t> running;
    for (pid_t child : g_started) {
        // Zero means still running. An ended child, or one that can no longer be waited for, drops
        // off the list.
        if (waitpid(child, nullptr, WNOHANG) == 0) {
            running.push_back(child);
        }
    }
    g_started.swap(running);
}

}  // namespace

UINT GetWindowsDirectory(char* buffer, UINT size) {
    return CopyOut(CurrentMachine().windowsDir, buffer, size);
}

UINT GetSystemDirectory(char* buffer, UINT size) {
    return CopyOut(CurrentMachine().systemDir, buffer, size);
}

int GetDriveType(int drive) {
    if (drive < 0 || drive > 25) {
        return 0;
    }
    const auto& drives = CurrentMachine().drives;
    auto it = drives.find(static_cast<char>('A' + drive));
    if (it == drives.end()) {
        return 0;
    }
    switch (it->second.kind) {
        case DriveKind::Removable:
            return DRIVE_REMOVABLE;
        case DriveKind::Fixed:
            return DRIVE_FIXED;
        case DriveKind::Remote:
            return DRIVE_REMOTE;
    }
    return 0;
}

UINT GetTempFileName(BYTE drive, const char* prefix, UINT unique, char* tempFileName) {
    (void)drive;  // temporary files always go to the machine's TempDir
    // A number from the caller only builds the name: no file is made and none is looked for.
    if (unique != 0) {
        const std::string name = TempName(prefix, unique);
        if (tempFileName != nullptr) {
            // At most 144 bytes are written, the zero included, so the caller's buffer needs that
            // much room.
            std::snprintf(tempFileName, 144, "%s", name.c_str());
        }
        return unique & 0xFFFF;
    }
    const UINT start = static_cast<UINT>(std::time(nullptr)) & 0xFFFF;
    // Tries each 16-bit number once, starting from the clock and wrapping round.
    for (UINT step = 0; step < 0x10000; ++step) {
        UINT number = (start + step) & 0xFFFF;
        // Zero is the failure result, so it can't be a file's number.
        if (number == 0) {
            continue;
        }
        const std::string name = TempName(prefix, number);
        auto resolved = host::Resolve(name);
        if (!resolved) {
            break;
        }
        if (access(resolved->host.c_str(), F_OK) == 0) {
            continue;
        }
        // Creating the empty file claims the name, so that a later call finds it taken.
        const HFILE file = _lcreat(name.c_str(), 0);
        if (file == HFILE_ERROR) {
            break;
        }
        _lclose(file);
        if (tempFileName != nullptr) {
            std::snprintf(tempFileName, 144, "%s", name.c_str());
        }
        return number;
    }
    if (tempFileName != nullptr) {
        tempFileName[0] = '\0';
    }
    return 0;
}

UINT WinExec(const char* commandLine, UINT show) {
    (void)show;
    const std::string line = commandLine == nullptr ? std::string() : commandLine;
    const ExecSpec& exec = CurrentMachine().exec;
    // Without a configured command nothing is started and this configured result is returned.
    UINT result = exec.result;
    if (!exec.command.empty()) {
        // The command line goes in whole, as one argument, wherever %s stands.
        std::vector<std::string> words;
        for (const std::string& word : exec.command) {
            std::string out;
            // The inserted text is not scanned again, so a %s inside the command line stays as it
            // is.
            for (std::size_t i = 0; i < word.size(); ++i) {
                if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == 's') {
                    out += line;
                    ++i;
                } else {
                    out += word[i];
                }
            }
            words.push_back(std::move(out));
        }
        // These pointers lead into words, which must not change until the program has been
        // started.
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        ReapChildren();
        pid_t child = 0;
        const int failed = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
        // WinExec results above 31 mean success; 2 is the code for a file not found, given here
        // for any failed start.
        result = failed == 0 ? 33 : 2;
        if (failed == 0) {
            g_started.push_back(child);
        }
    }
    transcript::Exec(line, result);
    return result;
}

void FatalAppExit(UINT action, const char* message) {
    (void)action;
    const std::string text = message == nullptr ? std::string() : std::string(message);
    transcript::FatalExit(text);
    ReportFatalExit(text);
    transcript::Close();
    // _exit skips the usual flushing of open streams, so it is done by hand first.
    std::fflush(nullptr);
    _exit(1);
}

void OutputDebugString(const char* text) {
    if (text != nullptr) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}

}  // namespace win
