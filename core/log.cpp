#include "core/log.h"
#include "platform/ansi.h"

#include <cstring>
#include <string>
#include <utility>

#include "core/filehelpers.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "platform/kernel.h"
#include "platform/machine.h"

namespace {

constexpr int kFormatBufferSize = 512;
constexpr int kLineBufferSize = 1104;
// The escaped text stops where CR LF and the terminating zero would no longer fit.
constexpr int kLineTextLimit = kLineBufferSize - 3;
constexpr win::DWORD kLogGrowth = 4000;
constexpr win::DWORD kFlushBoundary = 64000;
constexpr const char* kFatalLogPath = "c:\\update.log";
constexpr const char* kLogName = "update.log";

char* logBuffer = nullptr;
win::DWORD logCapacity = 0;
win::DWORD logUsed = 0;
win::HFILE crashFile = win::HFILE_ERROR;
// Once the crash-mode file exists in this run, later lines append to it even if a reopen
// failed in between, so nothing already written is truncated away.
bool crashFileMade = false;
// The log files this run has written, as the host files they resolve to. The first flush into
// a file replaces what an earlier run left there; later flushes append. Tracked per file, not
// per path text ("C:\\update.log" and "c:\\update.log" are one file), and only for files
// actually written, so a flush whose lines had no file to go to never makes a later one append
// to an earlier run's log.
constexpr int kWrittenSlots = 4;
std::string writtenFiles[kWrittenSlots];
int writtenCount = 0;
// The DOS path of the file the log's latest lines went to; empty while none.
char writtenTo[kPathChars + 16] = "";
// The last line said on standard error, so a run with many flushes says it once.
std::string lastNotice;
LogDiskHook diskHook = nullptr;

void BeforeDisk() {
    if (diskHook != nullptr) {
        diskHook();
    }
}

std::string FileOf(const char* path) {
    const auto resolved = win::ResolveDosPath(path);
    return resolved ? resolved->string() : std::string(path);
}

// Whether the host file (as FileOf names it) was written this run.
bool WrittenThisRun(const std::string& file) {
    for (int i = 0; i < writtenCount && i < kWrittenSlots; ++i) {
        if (writtenFiles[i] == file) {
            return true;
        }
    }
    return false;
}

void NoteWritten(const char* path) {
    win::wsprintf(writtenTo, sizeof writtenTo, "%s", path);
    std::string file = FileOf(path);
    if (WrittenThisRun(file)) {
        return;
    }
    writtenFiles[writtenCount % kWrittenSlots] = std::move(file);
    ++writtenCount;
}

void Notice(const std::string& line) {
    if (line == lastNotice) {
        return;
    }
    lastNotice = line;
    win::OutputDebugString(("setup: " + line + "\n").c_str());
}

int EscapeLine(const char* text, char* line) {
    int length = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p >= 32 && *p < 127 && length < kLineTextLimit) {
            line[length++] = static_cast<char>(*p);  // most of a line: itself
            continue;
        }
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
    BeforeDisk();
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
            win::wsprintf(writtenTo, sizeof writtenTo, "%s", kFatalLogPath);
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

// DestPath("update.log"): the destination's log, with one separator under a drive root; false
// when there is no destination or the path would not fit.
bool DestinationLogPath(char* path, std::size_t size) {
    if (DestDir[0] == '\0' || !PathExists(DestDir)) {
        return false;
    }
    const std::size_t dirLength = std::strlen(DestDir);
    const bool endsInSeparator = DestDir[dirLength - 1] == '\\' || DestDir[dirLength - 1] == '/';
    const char* separator = endsInSeparator ? "" : "\\";
    const std::size_t need = dirLength + std::strlen(separator) + std::strlen(kLogName);
    if (need > kPathChars - 1 || need >= size) {
        return false;
    }
    win::wsprintf(path, size, "%s%s%s", DestDir, separator, kLogName);
    return true;
}

// update.log in the temporary folder (the folder GetTempFileName forms its names in).
bool TemporaryLogPath(char* path, std::size_t size) {
    char name[144] = "";
    win::GetTempFileName(0, "LOG", 1, name);
    char* last = std::strrchr(name, '\\');
    if (last == nullptr) {
        return false;
    }
    last[1] = '\0';
    const int length = win::wsprintf(path, size, "%s%s", name, kLogName);
    return length > 0 &&
           static_cast<std::size_t>(length) == std::strlen(name) + std::strlen(kLogName);
}

// Writes the collected lines at the end of path: the first time in this run into a new file,
// then appended. A short write takes back what it added, and a file it made and could not
// fill is removed, so no cut or empty log is left behind. hostFile is the file path names, as
// FileOf just gave it.
bool WriteLogTo(const char* path, const std::string& hostFile) {
    const bool appending = WrittenThisRun(hostFile);
    win::HFILE file = appending ? win::_lopen(path, win::OF_WRITE) : win::HFILE_ERROR;
    bool created = false;
    if (file == win::HFILE_ERROR) {
        file = win::_lcreat(path, 0);
        created = true;
    }
    if (file == win::HFILE_ERROR) {
        return false;
    }
    const win::LONG start = win::_llseek(file, 0, win::SEEK_END_);
    bool written = start >= 0 && win::_lwrite(file, logBuffer, logUsed) == logUsed;
    if (!written && start >= 0) {
        win::_llseek(file, start, win::SEEK_BEGIN);
        win::_lwrite(file, logBuffer, 0);  // a write of nothing ends the file here
    }
    written = win::_lclose(file) == 0 && written;
    if (!written && created && start <= 0) {
        RemoveFile(path);
    }
    return written;
}

// The log's own place first, then the destination, then the temporary folder; each file once.
void WriteCollectedLines() {
    char places[3][kPathChars + 16];
    int count = 0;
    if (FatalErrorCode != 0) {
        win::wsprintf(places[count++], sizeof places[0], "%s", kFatalLogPath);
    }
    if (DestinationLogPath(places[count], sizeof places[0])) {
        ++count;
    }
    if (count == 0) {
        return;  // the log belongs nowhere yet: the lines are dropped
    }
    BeforeDisk();
    if (TemporaryLogPath(places[count], sizeof places[0])) {
        ++count;
    }
    std::string triedFiles[3];
    const char* failed[3];
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        triedFiles[i] = FileOf(places[i]);
        bool seen = false;
        for (int j = 0; j < i; ++j) {
            seen = seen || triedFiles[j] == triedFiles[i];
        }
        if (seen) {
            continue;
        }
        if (WriteLogTo(places[i], triedFiles[i])) {
            NoteWritten(places[i]);
            if (i != 0) {
                Notice(std::string("update.log could not be written to ") + places[0] +
                       "; it was written to " + places[i]);
            }
            return;
        }
        failed[failures++] = places[i];
    }
    std::string tried = failed[0];
    for (int i = 1; i < failures; ++i) {
        tried += i + 1 == failures ? " or " : ", ";
        tried += failed[i];
    }
    Notice("update.log could not be written to " + tried + ": its lines are lost");
}

}  // namespace

void LogWriteV(const char* format, std::va_list args) {
    char text[kFormatBufferSize];
    if (win::wvsprintf(text, sizeof text, format, args) < 0) {
        return;
    }
    LogWriteText(text);
}

void LogWriteText(const char* text) {
    // The formatter's buffer holds no more; the line is cut where LogWrite("%s") cuts it.
    char cut[kFormatBufferSize];
    if (std::strlen(text) >= sizeof cut) {
        win::wsprintf(cut, sizeof cut, "%s", text);
        text = cut;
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
    WriteCollectedLines();
    char* buffer = logBuffer;
    logBuffer = nullptr;
    logCapacity = logUsed = 0;
    MemFree(buffer);
}

void LogBeforeDisk(LogDiskHook hook) {
    diskHook = hook;
}

void LogRunBeforeDisk() {
    BeforeDisk();
}

const char* LogWrittenTo() {
    return writtenTo;
}

void ResetLog() {
    if (crashFile != win::HFILE_ERROR) {
        win::_lclose(crashFile);
    }
    crashFile = win::HFILE_ERROR;
    crashFileMade = false;
    for (std::string& file : writtenFiles) {
        file.clear();
    }
    writtenCount = 0;
    writtenTo[0] = '\0';
    lastNotice.clear();
    if (logBuffer != nullptr) {
        MemFree(logBuffer);
    }
    logBuffer = nullptr;
    logCapacity = logUsed = 0;
}
