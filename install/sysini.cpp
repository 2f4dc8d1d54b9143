// SYSTEM.INI: finding the file-sharing driver line and adding it to [386Enh] through a
// temporary copy, keeping the previous file as SYSTEM.NUV.
#include "install/sysini.h"
#include "platform/ansi.h"

#include <cstring>

#include "core/filehelpers.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "core/services.h"
#include "platform/kernel.h"

namespace {

constexpr int kWindowSize = 1024;
constexpr int kLineBuffer = 256;
constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr int kEndOfFile = -1;
constexpr int kReadError = -2;

}  // namespace

struct LineReader {
    win::HFILE file;
    win::DWORD offset;  // file offset of the window's first byte
    win::WORD position;
    win::WORD count;
    win::BYTE window[kWindowSize];
    bool inLine;  // a line has begun and its end has not been read yet
    bool failed;  // a read failed: what was read is not the whole file
};

namespace {

// The next byte without taking it; the window slides on when it is used up.
int PeekByte(LineReader* reader) {
    if (reader->position < reader->count)
        return reader->window[reader->position];
    if (reader->failed)
        return kReadError;
    if (reader->count < kWindowSize)
        return kEndOfFile;
    reader->offset += reader->position;
    if (win::_llseek(reader->file, static_cast<win::LONG>(reader->offset), win::SEEK_BEGIN) == -1) {
        reader->failed = true;
        return kReadError;
    }
    win::UINT got = win::_lread(reader->file, reader->window, kWindowSize);
    if (got == static_cast<win::UINT>(win::HFILE_ERROR)) {
        reader->failed = true;
        return kReadError;
    }
    reader->count = static_cast<win::WORD>(got);
    reader->position = 0;
    if (got == 0)
        return kEndOfFile;
    return reader->window[0];
}

// Reads the next piece of the current line (at most size - 1 bytes) into buffer. ended tells
// whether the piece finishes its line; a line longer than the buffer comes in several pieces,
// so no line is ever cut or read twice. length, when asked, counts every byte of the piece, a
// zero byte inside the line among them. None at the end of the file or on a read error.
char* ReadLinePiece(LineReader* reader, char* buffer, int size, bool* ended,
                    int* length = nullptr) {
    if (size <= 0)
        return nullptr;
    if (!reader->inLine) {
        int first = PeekByte(reader);
        if (first == kLF) {  // the tail of the previous CR LF
            ++reader->position;
            first = PeekByte(reader);
        }
        if (first < 0)
            return nullptr;
        reader->inLine = true;
    }
    int count = 0;
    *ended = false;
    while (count < size - 1) {
        int c = PeekByte(reader);
        if (c == kReadError)
            return nullptr;
        if (c == kEndOfFile) {
            *ended = true;
            break;
        }
        ++reader->position;
        if (c == kCR) {
            *ended = true;
            break;
        }
        buffer[count++] = static_cast<char>(c);
    }
    if (!*ended) {
        int next = PeekByte(reader);
        if (next == kReadError)
            return nullptr;
        if (next == kCR)
            ++reader->position;
        *ended = next == kCR || next == kEndOfFile;
    }
    if (*ended)
        reader->inLine = false;
    buffer[count] = '\0';
    if (length != nullptr)
        *length = count;
    return buffer;
}

using win::AnsiUpperChar;

bool StartsWithText(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix)
        if (*text == '\0' || AnsiUpperChar(*text) != AnsiUpperChar(*prefix))
            return false;
    return true;
}

char* WindowsPath(char* out, const char* name) {
    return PathJoin(out, WindowsDir, name, static_cast<const char*>(nullptr));
}

// Writes count bytes as they are, a zero byte among them.
bool WriteBytes(win::HFILE file, const char* text, int count) {
    return count == 0 || WriteRetry(file, text, static_cast<win::WORD>(count));
}

// Copies the rest of SYSTEM.INI into the temporary file, inserting the driver line.
// False when a read or a write failed, so the copy is not the whole file.
bool CopyWithDriverLine(LineReader* reader, win::HFILE temp) {
    int state = 1;
    LogWrite("Waiting for [386Enh]");
    char line[kLineBuffer];
    bool ended = true;
    int length = 0;
    while (ReadLinePiece(reader, line, sizeof line, &ended, &length) != nullptr) {
        if (state == 1 && StartsWithText(line, "[386Enh]")) {
            LogWrite("Waiting for next section");
            state = 2;
        } else if (state == 2 && line[0] == '[') {
            if (!WriteLine(temp, "device=vshare.386") || !WriteLine(temp, ""))
                return false;
            LogWrite("Waiting for EOF");
            state = 3;
        }
        // A line longer than the buffer is carried over whole, piece by piece.
        while (!ended) {
            if (!WriteBytes(temp, line, length))
                return false;
            if (ReadLinePiece(reader, line, sizeof line, &ended, &length) == nullptr)
                return false;
        }
        if (!WriteBytes(temp, line, length) || !WriteLine(temp, nullptr))
            return false;
    }
    if (reader->failed)
        return false;
    if (state == 2)
        return WriteLine(temp, "device=vshare.386") != 0;
    if (state == 1)
        return WriteLine(temp, "\r\n[386Enh]\r\ndevice=vshare.386") != 0;
    return true;
}

}  // namespace

LineReader* OpenLineReader(const char* path) {
    win::HFILE file = win::_lopen(path, win::OF_READ);
    if (file == win::HFILE_ERROR)
        return nullptr;
    auto* reader = static_cast<LineReader*>(MemAlloc(sizeof(LineReader)));
    reader->file = file;
    win::UINT got = win::_lread(file, reader->window, kWindowSize);
    if (got == static_cast<win::UINT>(win::HFILE_ERROR)) {
        win::_lclose(file);
        MemFree(reader);
        return nullptr;
    }
    reader->count = static_cast<win::WORD>(got);
    return reader;
}

char* ReadLine(LineReader* reader, char* buffer, int size) {
    bool ended = true;
    if (ReadLinePiece(reader, buffer, size, &ended) == nullptr)
        return nullptr;
    // What does not fit the buffer is passed over.
    char rest[kLineBuffer];
    while (!ended)
        if (ReadLinePiece(reader, rest, sizeof rest, &ended) == nullptr)
            break;
    return buffer;
}

win::BOOL CloseLineReader(LineReader* reader) {
    win::_lclose(reader->file);
    return MemFree(reader);
}

win::BOOL WriteLine(win::HFILE file, const char* text) {
    if (text != nullptr) {
        auto length = static_cast<win::WORD>(std::strlen(text));
        if (length > 0 && !WriteRetry(file, text, length))
            return win::FALSE;
    }
    return WriteRetry(file, "\r\n", 2);
}

win::BOOL SharingDriverPresent() {
    char path[260];
    LineReader* reader = OpenLineReader(WindowsPath(path, "SYSTEM.INI"));
    if (reader == nullptr) {
        LogWrite("Couldn't open system.ini!");
        return win::TRUE;
    }
    bool present = false;
    char line[kLineBuffer];
    while (!present && ReadLine(reader, line, sizeof line) != nullptr) {
        if (line[0] == ';')
            continue;
        for (char* p = line; *p != '\0'; ++p)
            *p = AnsiUpperChar(*p);
        present =
            std::strstr(line, "VSHARE.386") != nullptr && std::strstr(line, "DEVICE") != nullptr;
    }
    CloseLineReader(reader);
    LogWrite(present ? "Found vshare.386" : "No vshare.386 found");
    return present ? win::TRUE : win::FALSE;
}

win::BOOL AddSharingDriver() {
    char iniPath[260];
    char tempPath[260];
    char backupPath[260];
    WindowsPath(iniPath, "SYSTEM.INI");
    WindowsPath(tempPath, "NUVSITMP.SHT");
    WindowsPath(backupPath, "SYSTEM.NUV");

    LineReader* reader = OpenLineReader(iniPath);
    if (reader == nullptr) {
        LogWrite("Couldn't open system.ini");
        return win::FALSE;
    }
    win::HFILE temp = win::_lcreat(tempPath, 0);
    if (temp == win::HFILE_ERROR) {
        CloseLineReader(reader);
        LogWrite("Couldn't open temp file");
        return win::FALSE;
    }

    // An incomplete copy must never take the place of SYSTEM.INI.
    if (!CopyWithDriverLine(reader, temp)) {
        CloseLineReader(reader);
        win::_lclose(temp);
        RemoveFile(tempPath);
        LogWrite("Couldn't copy system.ini");
        return win::FALSE;
    }

    if (!CloseLineReader(reader)) {
        win::_lclose(temp);
        LogWrite("Couldn't close text stream");
        return win::FALSE;
    }
    if (win::_lclose(temp) != 0) {
        LogWrite("Couldn't close temp file");
        return win::FALSE;
    }

    // SYSTEM.INI never stops existing: the backup is a copy, and the new file takes the name in
    // one step. Until then SYSTEM.INI is the old file, from then on the new one.
    RemoveFile(backupPath);
    if (!CopyFileStamped(iniPath, backupPath)) {
        RemoveFile(backupPath);
        LogWrite("Couldn't rename system.ini");
        return win::FALSE;
    }
    if (!ReplaceFile(tempPath, iniPath)) {
        LogWrite("Couldn't rename temp file");
        return win::FALSE;
    }

    win::WriteProfileString(nullptr, nullptr, nullptr);
    LogWrite("Successfully added sharing");
    return win::TRUE;
}

win::BOOL RecoverSystemIni() {
    char iniPath[260];
    char tempPath[260];
    char backupPath[260];
    WindowsPath(iniPath, "SYSTEM.INI");
    WindowsPath(tempPath, "NUVSITMP.SHT");
    WindowsPath(backupPath, "SYSTEM.NUV");
    if (PathExists(iniPath)) {
        // Left by a rewrite that did not finish; SYSTEM.INI is still the file it was made from.
        if (PathExists(tempPath) && RemoveFile(tempPath))
            LogWrite("Removed nuvsitmp.sht left by an earlier run");
        return win::TRUE;
    }
    if (!FileExists(backupPath))
        return win::TRUE;
    // The backup is copied beside SYSTEM.INI and then takes its name, so that no SYSTEM.INI is
    // ever a part of a file, and SYSTEM.NUV stays as it is.
    if (CopyFileStamped(backupPath, tempPath) && RenameFile(tempPath, iniPath)) {
        LogWrite("Restored system.ini from system.nuv");
        return win::TRUE;
    }
    RemoveFile(tempPath);
    LogWrite("Couldn't restore system.ini");
    return win::FALSE;
}
