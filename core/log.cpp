#include "core/log.h"
#include "platform/ansi.h"

#include <cstring>

#include "core/filehelpers.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "platform/kernel.h"

namespace {

constexpr int kFormatBufferSize = 512;
constexpr int kLineBufferSize = 1104;
// The escaped text stops where CR LF and the terminating zero would no longer fit.
constexpr int kLineTextLimit = kLineBufferSize - 3;
constexpr win::DWORD kLogGrowth = 4000;
constexpr win::DWORD kFlushBoundary = 64000;
constexpr const char* kFatalLogPath = "c:\\update.log";

char* logBuffer = nullptr;
win::DWORD logCapacity = 0;
win::DWORD logUsed = 0;
win::HFILE crashFile = win::HFILE_ERROR;
// Once the crash-mode file exists in this run, later lines append to it even if a reopen
// failed in between, so nothing already written is truncated away.
bool crashFileMade = false;
// The log files this run has written. The first flush into a file replaces what an earlier
// run left there; later flushes append. Tracked per file, so that a flush whose lines had no
// file to go to never makes a later one append to an earlier run's log.
constexpr int kWrittenSlots = 4;
char writtenFiles[kWrittenSlots][kPathChars + 16];
int writtenCount = 0;

bool SameText(const char* a, const char* b) {
    return win::lstrcmpi(a, b) == 0;
}

bool WrittenThisRun(const char* path) {
    for (int i = 0; i < writtenCount && i < kWrittenSlots; ++i) {
        if (SameText(writtenFiles[i], path)) {
            return true;
        }
    }
    return false;
}

void NoteWritten(const char* path) {
    if (WrittenThisRun(path)) {
        return;
    }
    char* slot = writtenFiles[writtenCount % kWrittenSlots];
    std::size_t length = std::strlen(path);
    if (length >= sizeof writtenFiles[0]) {
        length = sizeof writtenFiles[0] - 1;
    }
    std::memcpy(slot, path, length);
    slot[length] = '\0';
    ++writtenCount;
}

int EscapeLine(const char* text, char* line) {
    int length = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        char piece[5];
        int pieceLength;
        if (*p == '\n') {
            piece[0] = '\\';
            piece[1] = 'n';
            pieceLength = 2;
        } else if (*p == '\r') {
            piece[0] = '\\';
            piece[1] = 'r';
            pieceLength = 2;
        } else if (*p < 32 || *p >= 127) {
            piece[0] = '\\';
            piece[1] = static_cast<char>('0' + *p / 100);
            piece[2] = static_cast<char>('0' + *p / 10 % 10);
            piece[3] = static_cast<char>('0' + *p % 10);
            pieceLength = 4;
        } else {
            piece[0] = static_cast<char>(*p);
            pieceLength = 1;
        }
        if (length + pieceLength > kLineTextLimit) {
            break;  // never split an escape: the line ends before it
        }
        std::memcpy(line + length, piece, static_cast<std::size_t>(pieceLength));
        length += pieceLength;
    }
    line[length++] = '\r';
    line[length++] = '\n';
    line[length] = '\0';
    return length;
}

void WriteCrashLine(const char* line, int length) {
    if (crashFile == win::HFILE_ERROR) {
        if (crashFileMade) {
            crashFile = win::_lopen(kFatalLogPath, win::OF_WRITE);
            if (crashFile != win::HFILE_ERROR) {
                win::_llseek(crashFile, 0, win::SEEK_END_);
            }
        }
        if (crashFile == win::HFILE_ERROR) {
            crashFile = win::_lcreat(kFatalLogPath, 0);
            if (crashFile == win::HFILE_ERROR) {
                return;
            }
            crashFileMade = true;
        }
    }
    win::_lwrite(crashFile, line, static_cast<win::UINT>(length));
    // Closing and reopening puts every line on disk before the program goes on.
    win::_lclose(crashFile);
    crashFile = win::_lopen(kFatalLogPath, win::OF_WRITE);
    if (crashFile != win::HFILE_ERROR) {
        win::_llseek(crashFile, 0, win::SEEK_END_);
    }
}

void NewLogBuffer(win::DWORD capacity) {
    logBuffer = static_cast<char*>(MemAlloc(capacity));
    logCapacity = capacity;
    logUsed = 0;
}

void CollectLine(const char* line, win::DWORD length) {
    if (logBuffer == nullptr) {
        NewLogBuffer(kLogGrowth);
    }
    if (logUsed + length >= kFlushBoundary) {
        LogFlush();
        NewLogBuffer(kLogGrowth);
    } else if (logUsed + length >= logCapacity) {
        char* old = logBuffer;
        win::DWORD used = logUsed;
        NewLogBuffer(logCapacity + kLogGrowth);
        std::memcpy(logBuffer, old, used);
        logUsed = used;
        MemFree(old);
    }
    std::memcpy(logBuffer + logUsed, line, length);
    logUsed += length;
    logBuffer[logUsed] = '\0';
}

// The destination's update.log, or an empty path when there is no destination or the path
// would not fit.
bool DestinationLogPath(char* path, std::size_t size) {
    if (DestDir[0] == '\0' || !PathExists(DestDir)) {
        return false;
    }
    int length = win::wsprintf(path, size, "%s\\%s", DestDir, "update.log");
    return length > 0 && static_cast<std::size_t>(length) == std::strlen(DestDir) + 11;
}

}  // namespace

void LogWriteV(const char* format, std::va_list args) {
    char text[kFormatBufferSize];
    if (win::wvsprintf(text, sizeof text, format, args) < 0) {
        return;
    }
    char line[kLineBufferSize];
    int length = EscapeLine(text, line);
    if (CrashMode) {
        WriteCrashLine(line, length);
    } else {
        CollectLine(line, static_cast<win::DWORD>(length));
    }
}

void LogWrite(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    LogWriteV(format, args);
    va_end(args);
}

void LogFlush() {
    if (crashFile != win::HFILE_ERROR) {
        win::_lclose(crashFile);
        crashFile = win::HFILE_ERROR;
    }
    if (logBuffer == nullptr) {
        return;
    }
    char destination[kPathChars + 16];
    const char* path = nullptr;
    if (FatalErrorCode != 0) {
        path = kFatalLogPath;
    } else if (DestinationLogPath(destination, sizeof destination)) {
        path = destination;
    }
    if (path != nullptr) {
        win::HFILE file = win::HFILE_ERROR;
        if (WrittenThisRun(path)) {
            file = win::_lopen(path, win::OF_WRITE);
        }
        if (file == win::HFILE_ERROR) {
            file = win::_lcreat(path, 0);
        }
        if (file != win::HFILE_ERROR) {
            win::_llseek(file, 0, win::SEEK_END_);
            win::_lwrite(file, logBuffer, logUsed);
            win::_lclose(file);
            NoteWritten(path);
        }
    }
    char* buffer = logBuffer;
    logBuffer = nullptr;
    logCapacity = logUsed = 0;
    MemFree(buffer);
}

void ResetLog() {
    if (crashFile != win::HFILE_ERROR) {
        win::_lclose(crashFile);
    }
    crashFile = win::HFILE_ERROR;
    crashFileMade = false;
    writtenCount = 0;
    if (logBuffer != nullptr) {
        MemFree(logBuffer);
    }
    logBuffer = nullptr;
    logCapacity = logUsed = 0;
}
