#include "core/filehelpers.h"

#include <cstring>

#include "core/memory.h"
#include "core/services.h"
#include "platform/kernel.h"

namespace {

constexpr win::UINT kCopyPiece = 16000;
constexpr std::size_t kPartLimit = 257;  // output buffers hold 258 bytes

// Overlong text is cut without notice: 257 characters and the zero fill a 258-byte buffer. The
// text need not end at length, so parts can be taken from the middle of a name.
char* CopyPart(char* out, const char* text, std::size_t length) {
    if (length > kPartLimit) {
        length = kPartLimit;
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
    return out;
}

}  // namespace

// Needs a file that can be opened for reading, whereas PathExists asks only for attributes and so
// accepts a folder as well.
win::BOOL FileExists(const char* path) {
    win::HFILE file = win::_lopen(path, win::OF_READ);
    if (file == win::HFILE_ERROR) {
        return win::FALSE;
    }
    win::_lclose(file);
    return win::TRUE;
}

win::BOOL PathExists(const char* path) {
    unsigned attrib = 0;
    return win::_dos_getfileattr(path, &attrib) == 0;
}

// An empty file and one that can't be opened both give 0.
win::DWORD FileSize(const char* path) {
    win::HFILE file = win::_lopen(path, win::OF_READ);
    if (file == win::HFILE_ERROR) {
        return 0;
    }
    win::LONG end = win::_llseek(file, 0, win::SEEK_END_);
    win::_lclose(file);
    return end < 0 ? 0 : static_cast<win::DWORD>(end);
}

win::BOOL RemoveFile(const char* path) {
    return win::_unlink(path) == 0;
}

win::BOOL RenameFile(const char* oldPath, const char* newPath) {
    return win::_rename(oldPath, newPath) == 0;
}

win::BOOL ReplaceFile(const char* oldPath, const char* newPath) {
    return win::_rename_replace(oldPath, newPath) == 0;
}

FileStamp GetFileStamp(const char* path) {
    win::HFILE file = win::_lopen(path, win::OF_READ);
    if (file == win::HFILE_ERROR) {
        return 0;
    }
    const FileStamp stamp = GetOpenFileStamp(file);
    win::_lclose(file);
    return stamp;
}

FileStamp GetOpenFileStamp(win::HFILE file) {
    unsigned date = 0;
    unsigned time = 0;
    if (win::_dos_getftime(file, &date, &time) != 0) {
        return 0;
    }
    return (static_cast<FileStamp>(date & 0xFFFF) << 16) | (time & 0xFFFF);
}

win::BOOL SetFileStamp(const char* path, FileStamp stamp) {
    win::HFILE file = win::_lopen(path, win::OF_READWRITE);
    if (file == win::HFILE_ERROR) {
        return win::FALSE;
    }
    unsigned result = win::_dos_setftime(file, win::HIWORD(stamp), win::LOWORD(stamp));
    bool closed = win::_lclose(file) == 0;
    return result == 0 && closed;
}

win::BOOL CopyFileStamped(const char* source, const char* destination) {
    auto* buffer = static_cast<char*>(MemAlloc(kCopyPiece));
    win::HFILE in = win::_lopen(source, win::OF_READ);
    if (in == win::HFILE_ERROR) {
        MemFree(buffer);
        return win::FALSE;
    }
    win::HFILE out = win::_lcreat(destination, 0);
    if (out == win::HFILE_ERROR) {
        MemFree(buffer);
        win::_lclose(in);
        return win::FALSE;
    }
    bool copied = true;
    for (;;) {
        win::UINT got = win::_lread(in, buffer, kCopyPiece);
        if (got == static_cast<win::UINT>(win::HFILE_ERROR)) {
            copied = false;
            break;
        }
        // A size that is a multiple of the piece ends in an empty read: 32000 bytes come as 16000,
        // 16000 and 0, and the 0 must not be written.
        if (got != 0 && !WriteRetry(out, buffer, static_cast<win::WORD>(got))) {
            copied = false;
            break;
        }
        if (got < kCopyPiece) {
            break;
        }
    }
    // Closed before stamping, because SetFileStamp opens the file again by name. A failed close
    // fails the copy.
    if (win::_lclose(out) != 0) {
        copied = false;
    }
    if (win::_lclose(in) != 0) {
        copied = false;
    }
    MemFree(buffer);
    if (copied) {
        FileStamp stamp = GetFileStamp(source);
        // The stamp is a best effort: failing to read or set it leaves the copy a success.
        if (stamp != 0) {
            SetFileStamp(destination, stamp);
        }
    }
    return copied ? win::TRUE : win::FALSE;
}

win::BOOL MakeDirs(const char* path) {
    std::size_t length = std::strlen(path);
    if (length > kPartLimit) {
        return win::FALSE;
    }
    // A folder that is there has every folder above it: no step would make anything.
    unsigned attrib = 0;
    if (win::_dos_getfileattr(path, &attrib) == 0 && (attrib & win::A_SUBDIR) != 0) {
        return win::FALSE;
    }
    char work[kPartLimit + 1];
    std::memcpy(work, path, length + 1);
    std::size_t start = (length >= 2 && work[1] == ':') ? 3 : 0;
    win::BOOL result = win::FALSE;
    for (std::size_t i = start; i <= length && start <= length; ++i) {
        bool atEnd = i == length;
        if (!atEnd && work[i] != '\\') {
            continue;
        }
        if (i == 0 || work[i - 1] == '\\') {
            continue;  // nothing new since the root or the last separator
        }
        char saved = work[i];
        work[i] = '\0';
        result = win::_mkdir(work) == 0;
        work[i] = saved;
    }
    return result;
}

// C:\A\F.TXT gives C:\A, and C:\F.TXT gives C: without its backslash. A name with no backslash
// gives an empty string.
char* DirPart(const char* name, char* out) {
    const char* last = std::strrchr(name, '\\');
    return CopyPart(out, name, last == nullptr ? 0 : static_cast<std::size_t>(last - name));
}

// Points into name rather than copying, so the result lives only as long as name does.
const char* BaseName(const char* name) {
    const char* last = std::strrchr(name, '\\');
    return last == nullptr ? name : last + 1;
}

// Stops at the first dot while ExtPart starts at the last: A.B.TXT gives A and TXT. At most 8
// characters are kept.
char* StemPart(const char* name, char* out) {
    const char* base = BaseName(name);
    std::size_t length = std::strcspn(base, ".");
    return CopyPart(out, base, length > 8 ? 8 : length);
}

char* ExtPart(const char* name, char* out) {
    // The dot of a folder name is no extension of the file.
    const char* base = BaseName(name);
    const char* dot = std::strrchr(base, '.');
    // More than three characters after the dot count as no extension: X.HTML gives an empty
    // string.
    if (dot == nullptr || std::strlen(dot + 1) > 3) {
        out[0] = '\0';
        return out;
    }
    return CopyPart(out, dot + 1, std::strlen(dot + 1));
}

// A_SUBDIR adds subfolders to the ordinary files found. The result is only a status, 0 or -1; the
// search itself lives in record, so the two functions below ignore the handle.
int FindFirstEntry(const char* pattern, FindRecord* record) {
    return win::_dos_findfirst(pattern, win::A_SUBDIR, record) == 0 ? 0 : -1;
}

win::BOOL FindNextEntry(int /*handle*/, FindRecord* record) {
    return win::_dos_findnext(record) == 0;
}

win::BOOL FindEnd(int /*handle*/) {
    return win::TRUE;
}
