#include <cstring>

#include "core/log.h"
#include "core/runstate.h"
#include "platform/kernel.h"
#include "setup/driver.h"
#include "setup/package.h"

namespace {

bool IsBlank(char c) {
    return c == ' ';
}

// Notes about refused values, logged once the whole line is read (so that they follow the
// crash-mode choice of the same line).
struct Refusal {
    char letter;
    std::size_t length;
};

}  // namespace

void ParseOptions(const char* commandLine) {
    Refusal refused[8];
    int refusedCount = 0;
    const char* p = commandLine != nullptr ? commandLine : "";
    for (;;) {
        while (IsBlank(*p)) {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        if (*p != '-' && *p != '/') {
            while (*p != '\0' && !IsBlank(*p)) {
                ++p;
            }
            continue;
        }
        ++p;
        char letter = *p;
        if (letter == '\0') {
            break;
        }
        if (letter >= 'a' && letter <= 'z') {
            letter = static_cast<char>(letter - 'a' + 'A');
        }
        ++p;
        if (letter == 'P' || letter == 'X') {
            while (IsBlank(*p)) {
                ++p;
            }
            const char* value = p;
            while (*p != '\0' && !IsBlank(*p)) {
                ++p;
            }
            std::size_t length = static_cast<std::size_t>(p - value);
            // A value that does not fit its field, or an empty directory, is refused whole:
            // a cut path would name another place.
            if (length > kPathChars - 1 || (letter == 'P' && length == 0)) {
                if (refusedCount < 8) {
                    refused[refusedCount++] = {letter, length};
                }
                continue;
            }
            if (letter == 'P') {
                PresetDest = 1;
                std::memcpy(PresetDir, value, length);
                PresetDir[length] = '\0';
            } else {
                std::memcpy(PackagePath, value, length);
                PackagePath[length] = '\0';
                // The install file is the one path the user names on the host: "/..." is read
                // from there. A relative name is a DOS name on the machine.
                if (PackagePath[0] == '/') {
                    win::GrantHostFile(PackagePath);
                }
            }
            continue;
        }
        if (letter != ' ') {
            while (*p != '\0' && !IsBlank(*p)) {
                ++p;
            }
        }
        switch (letter) {
            case 'C':
                CrashMode = 1;
                break;
            case 'D':
                QuietFinish = 1;
                break;
            case 'M':
                SkipModem = 1;
                break;
            case 'R':
                RestartNeeded = 1;
                break;
            case 'V':
                WriteVersionInf = 1;
                break;
            default:
                break;
        }
    }
    for (int i = 0; i < refusedCount; ++i) {
        if (refused[i].length == 0) {
            LogWrite("Opt: -%c without a directory, ignored", refused[i].letter);
        } else {
            LogWrite("Opt: -%c value of %u characters is too long, ignored", refused[i].letter,
                     static_cast<unsigned>(refused[i].length));
        }
    }
}
