/*
 * Finds the install package, reads its settings and member list into memory, and copies members
 * out of it. OpenPackage comes first and picks either the file in PackagePath or the program's own
 * file, at the offset kept in the locator resource; ReadSetupInfo then fills SetupInfo, FileTable
 * and the merge tables, on which the copying and the dunzip steps rely. PackageFile's position and
 * CopyBuffer are shared state: the buffer is a read window during parsing and a copy buffer
 * afterwards. Failing steps leave a number in FatalErrorCode through Fail and return false.
 * ReleasePackage takes everything down again.
 */
#include "setup/package.h"
#include "platform/ansi.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "core/log.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "core/services.h"
#include "platform/kernel.h"
#include "platform/resources.h"
#include "platform/unzip.h"

SetupInfoData SetupInfo;
// FileTable owns its entries. The two merge tables point at the same entries and own just their
// own arrays, which decides what ReleasePackage frees.
FileTableData* FileTable = nullptr;
FileTableData* MergeTableA = nullptr;
FileTableData* MergeTableB = nullptr;
// Sum of the installed sizes of the members named in MergeMembersA; MergeSizeB is the same for the
// other list.
win::DWORD MergeSizeA = 0;
win::DWORD MergeSizeB = 0;

// Empty means that the package is attached to the program itself. ParseOptions fills it from the X
// option, and OpenPackage fills it with the program's own path.
char PackagePath[257] = "";
win::HFILE PackageFile = win::HFILE_ERROR;
// 19 bytes from the locator block and a terminating zero.
char LocatorText[20] = "";
win::BOOL DunzipShipped = win::FALSE;

namespace {

// Has to equal the id under which RegisterLocator registers the block, or OpenPackage finds no
// attached package.
constexpr int kLocatorResourceId = 100;
// CopyMember passes chunk lengths as a WORD, so this must stay below 65536.
constexpr win::UINT kCopyBufferSize = 32768;
// Counts the terminating zero: a list string has at most 127 characters.
constexpr win::WORD kListStringLimit = 128;
constexpr win::WORD kWordArrayPlaces = 64;

// Where the setup-info block starts in the package file. It stays 0 for a package named by path,
// whose block is at the very start; in the locator, 0 means that nothing is attached.
win::DWORD blockOffset = 0;
win::BYTE* CopyBuffer = nullptr;
win::HINSTANCE dunzipLibrary = 0;
win::unzip::DunzipProc dunzipEntry = nullptr;

// Puts the lowest byte first whatever the machine's own order: 10 02 00 00 (hex) gives 0x210, or
// 528. Each byte is widened before its shift, so that a high top byte does not run into the sign
// of an int.
win::DWORD LittleDword(const volatile win::BYTE* p) {
    return static_cast<win::DWORD>(p[0]) | static_cast<win::DWORD>(p[1]) << 8 |
           static_cast<win::DWORD>(p[2]) << 16 | static_cast<win::DWORD>(p[3]) << 24;
}

bool SameName(const char* a, const char* b) {
    return win::lstrcmpi(a, b) == 0;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// While the setup-info block and the file table are read, their many small fields come from a
// window of the package's bytes (in CopyBuffer, which no copy needs yet) rather than from a
// host read each. The package file's position moves exactly as if each field were read from
// it. Members are copied with reads of their own: the install may rewrite the package file
// in place (an install file in the destination), and a copy reads what the file holds then.
bool windowOpen = false;
// Package position of the first byte in CopyBuffer. A windowLength of 0 means that there is no
// window, since InWindow then holds for no position.
win::LONG windowStart = 0;
win::UINT windowLength = 0;

// The end is exclusive: a window at 1000 of 500 bytes covers 1000 to 1499. Subtracting, rather
// than adding start and length, keeps the sum from overflowing near the largest position.
bool InWindow(win::LONG position) {
    return position >= windowStart && position - windowStart < static_cast<win::LONG>(windowLength);
}

// Succeeds when the full count was delivered; a short read is a failure. Small fields are served
// from the window, refilled as needed, and whatever the loop leaves over is read directly from the
// file at the same position.
bool ReadExact(void* buffer, win::UINT count) {
    auto* out = static_cast<win::BYTE*>(buffer);
    while (count != 0) {
        const win::LONG here = win::_llseek(PackageFile, 0, win::SEEK_CURRENT);
        // Reads of 16384 bytes or more gain nothing from the window and go straight to the file,
        // as do all reads while it is closed. CopyMember depends on this, because its target may
        // be CopyBuffer itself.
        if (!windowOpen || CopyBuffer == nullptr || here < 0 || count >= kCopyBufferSize / 2) {
            break;
        }
        // The old window is dropped before the refill, so that a refill that fails cannot leave a
        // length that describes overwritten bytes.
        if (!InWindow(here)) {
            // A new window where the field begins, unless it would reach past what a position
            // can say.
            windowLength = 0;
            if (here >
                std::numeric_limits<win::LONG>::max() - static_cast<win::LONG>(kCopyBufferSize)) {
                break;
            }
            const win::UINT got = win::_lread(PackageFile, CopyBuffer, kCopyBufferSize);
            // Filling the window moved the file position by up to 32768 bytes. It is set back to
            // the field's start, because the position has to show what was consumed and not what
            // was buffered.
            if (got == static_cast<win::UINT>(win::HFILE_ERROR) ||
                win::_llseek(PackageFile, here, win::SEEK_BEGIN) != here) {
                return false;
            }
            if (got == 0) {
                return false;  // the end of the package
            }
            windowStart = here;
            windowLength = got;
        }
        const auto offset = static_cast<win::UINT>(here - windowStart);
        // A field may straddle the window's end. With a window of 32768 bytes from 0, a 4-byte
        // field at 32766 takes 2 bytes here; the next round opens a window at 32768 and takes the
        // other 2.
        const win::UINT take = std::min(count, windowLength - offset);
        std::memcpy(out, CopyBuffer + offset, take);
        win::_llseek(PackageFile, here + static_cast<win::LONG>(take), win::SEEK_BEGIN);
        out += take;
        count -= take;
    }
    // Also true for a count of 0, without touching the file, so empty strings can be read at the
    // very end of the package.
    return count == 0 || win::_lread(PackageFile, out, count) == count;
}

bool ReadWord(win::WORD* value) {
    win::BYTE bytes[2];
    if (!ReadExact(bytes, 2)) {
        return false;
    }
    *value = static_cast<win::WORD>(bytes[0] | bytes[1] << 8);
    return true;
}

bool ReadDword(win::DWORD* value) {
    win::BYTE bytes[4];
    if (!ReadExact(bytes, 4)) {
        return false;
    }
    *value = LittleDword(bytes);
    return true;
}

// Reads one string of the given limit into field, or into a new block when field is null.
char* ReadString(char* field, win::WORD limit) {
    win::WORD length = 0;
    // When ReadWord fails, length is still 0, so the message below is logged just for a string
    // that really is too long.
    if (!ReadWord(&length) || length > limit - 1) {
        if (length > limit - 1) {
            LogWrite("Package: string of %u characters over its limit of %u", length, limit - 1);
        }
        return nullptr;
    }
    char* text = field != nullptr ? field : static_cast<char*>(MemAlloc(length + 1u));
    if (!ReadExact(text, length)) {
        // A block allocated here is given back on failure; a fixed field belongs to the caller.
        if (field == nullptr) {
            MemFree(text);
        }
        return nullptr;
    }
    text[length] = '\0';
    return text;
}

// The format is a count followed by the strings, with pairs stored alternately: first, partner,
// first, partner. A failure leaves the list partly filled for ReleasePackage to free.
bool ReadList(TextList* list, bool pairs) {
    if (!ReadWord(&list->count)) {
        return false;
    }
    if (list->count == 0) {
        return true;
    }
    win::DWORD arraySize = static_cast<win::DWORD>(list->count) * sizeof(char*);
    list->firsts = static_cast<char**>(MemAlloc(arraySize));
    if (pairs) {
        list->partners = static_cast<char**>(MemAlloc(arraySize));
    }
    for (win::WORD i = 0; i < list->count; ++i) {
        list->firsts[i] = ReadString(nullptr, kListStringLimit);
        if (list->firsts[i] == nullptr) {
            return false;
        }
        if (pairs) {
            list->partners[i] = ReadString(nullptr, kListStringLimit);
            if (list->partners[i] == nullptr) {
                return false;
            }
        }
    }
    return true;
}

bool ReadWordArray(win::WORD* count, win::WORD* places, const char* what) {
    if (!ReadWord(count)) {
        return false;
    }
    // The places are a fixed array, so a larger count is refused before anything is stored, and is
    // reset so that nobody walks past the array's end.
    if (*count > kWordArrayPlaces) {
        LogWrite("Package: %s count %u over %u", what, *count, kWordArrayPlaces);
        *count = 0;
        return false;
    }
    for (win::WORD i = 0; i < *count; ++i) {
        if (!ReadWord(&places[i])) {
            return false;
        }
    }
    return true;
}

// The entry pointers follow the header in the same block. An empty table still gets one slot. The
// slots are filled later, by ReadFileTable or FillMergeTable.
FileTableData* NewTable(win::WORD count) {
    win::DWORD slots = count == 0 ? 1 : count;
    auto* table = static_cast<FileTableData*>(MemAlloc(
        static_cast<win::DWORD>(offsetof(FileTableData, entries) + slots * sizeof(PackageEntry*))));
    table->count = count;
    table->totalInstalled = 0;
    return table;
}

// Slot i is the file-table entry that the list's i-th name stands for. A name that stands for
// no entry makes the package unusable: the merge would have nothing to read.
bool FillMergeTable(FileTableData* table, const TextList& list, win::DWORD sum,
                    const char* listName) {
    // No table was made for an empty list, which is not an error.
    if (table == nullptr) {
        return true;
    }
    table->totalInstalled = sum;
    for (win::WORD i = 0; i < list.count; ++i) {
        long index = MergeMemberIndex(list.firsts[i], FileTable->count,
                                      [](std::size_t j) { return FileTable->entries[j]->name; });
        if (index < 0) {
            LogWrite("Package: %s entry %u, %s, names no member", listName, i + 1u, list.firsts[i]);
            return false;
        }
        // The pointer is shared, not the entry copied, so the offsets and sizes are those of
        // FileTable.
        table->entries[i] = FileTable->entries[index];
    }
    return true;
}

bool ListHolds(const TextList& list, const char* name) {
    for (win::WORD i = 0; i < list.count; ++i) {
        if (SameName(list.firsts[i], name)) {
            return true;
        }
    }
    return false;
}

// Returns false so that a caller can record the code and leave in one statement. A later call
// replaces the earlier code.
bool Fail(win::UINT code) {
    FatalErrorCode = code;
    return false;
}

// The fields carry no tags: the order of the reads is the format. Moving, adding or dropping one
// shifts everything behind it, including the file table.
bool ReadSetupFields() {
    SetupInfoData& s = SetupInfo;
    struct StringField {
        char* field;
        win::WORD limit;
    } strings[] = {
        {s.SpareText, sizeof s.SpareText},         {s.GroupName, sizeof s.GroupName},
        {s.ItemTitle, sizeof s.ItemTitle},         {s.ItemFile, sizeof s.ItemFile},
        {s.FrameTitle, sizeof s.FrameTitle},       {s.VersionString, sizeof s.VersionString},
        {s.WelcomeText, sizeof s.WelcomeText},     {s.NotFoundText, sizeof s.NotFoundText},
        {s.LaunchProgram, sizeof s.LaunchProgram}, {s.NotFirstDisk, sizeof s.NotFirstDisk},
    };
    for (const StringField& f : strings) {
        if (ReadString(f.field, f.limit) == nullptr) {
            return false;
        }
    }
    win::WORD word = 0;
    // The command line's D and M (and V) win over the block's words.
    if (!ReadWord(&word))
        return false;
    // The word is read even when the command line has already decided, because the position must
    // move past it.
    if (!SkipModem)
        SkipModem = word;
    if (!ReadWord(&word))
        return false;
    if (!QuietFinish)
        QuietFinish = word;
    if (!ReadWord(&word))
        return false;
    if (!WriteVersionInf)
        WriteVersionInf = word;
    if (!ReadWord(&s.DbVersion))
        return false;

    if (!ReadWord(&s.SpareDwordCount))
        return false;
    if (s.SpareDwordCount > 0) {
        s.SpareDwords = static_cast<win::DWORD*>(MemAlloc(s.SpareDwordCount * 4u));
        for (win::WORD i = 0; i < s.SpareDwordCount; ++i) {
            if (!ReadDword(&s.SpareDwords[i]))
                return false;
        }
    }
    if (!ReadList(&s.SparePairs, true) || !ReadList(&s.RenameRules, true) ||
        !ReadList(&s.DestSubdirs, false) || !ReadList(&s.WinDirDeletes, false) ||
        !ReadList(&s.DestDeletes, false)) {
        return false;
    }
    if (!ReadList(&s.MergeMembersA, false))
        return false;
    // Only the size is known here. The slots wait for FillMergeTable, since the entries they point
    // to are read later.
    if (s.MergeMembersA.count != 0)
        MergeTableA = NewTable(s.MergeMembersA.count);
    if (!ReadList(&s.MergeMembersB, false))
        return false;
    if (s.MergeMembersB.count != 0)
        MergeTableB = NewTable(s.MergeMembersB.count);
    return ReadWordArray(&s.AcceptedDbVersionCount, s.AcceptedDbVersions, "accepted versions") &&
           ReadWordArray(&s.SpareWordCount, s.SpareWords, "spare words");
}

// Works in two passes: first the names and sizes, then the data offsets, which can be worked out
// only once the end of the table is known. Code 5 stands for an unreadable count, 6 for the later
// failures.
bool ReadFileTable() {
    win::WORD count = 0;
    if (!ReadWord(&count)) {
        return Fail(5);
    }
    FileTable = NewTable(count);
    FileTable->count = 0;  // grows as entries are read, so clean-up frees only real ones
    MergeSizeA = MergeSizeB = 0;
    for (win::WORD i = 0; i < count; ++i) {
        win::WORD length = 0;
        if (!ReadWord(&length)) {
            return Fail(6);
        }
        if (length > kMemberNameLimit) {
            LogWrite("Package: member name of %u characters refused", length);
            return Fail(6);
        }
        auto* entry = static_cast<PackageEntry*>(
            MemAlloc(static_cast<win::DWORD>(offsetof(PackageEntry, name) + length + 1u)));
        // The entry joins the table before its name is read, so that a failure from here on still
        // leaves it where ReleasePackage frees it.
        FileTable->entries[i] = entry;
        FileTable->count = static_cast<win::WORD>(i + 1);
        if (!ReadExact(entry->name, length)) {
            return Fail(6);
        }
        entry->name[length] = '\0';
        // A name that could write outside the destination, or names no file, marks the package
        // as damaged or hostile: nothing of it is installed.
        if (const char* fault = MemberNameFault(entry->name)) {
            LogWrite("Package: member %u, %s, refused (%s)", i + 1u, entry->name, fault);
            return Fail(6);
        }
        if (!ReadDword(&entry->installedSize) || !ReadDword(&entry->storedSize)) {
            return Fail(6);
        }
        // The two lists are tested separately, so a member named in both adds to both sums.
        if (ListHolds(SetupInfo.MergeMembersA, entry->name))
            MergeSizeA += entry->installedSize;
        if (ListHolds(SetupInfo.MergeMembersB, entry->name))
            MergeSizeB += entry->installedSize;
        FileTable->totalInstalled += entry->installedSize;
    }
    // The members' data starts right behind the table. This holds because ReadExact keeps the file
    // position in step with the fields even when they come from the window.
    win::LONG here = win::_llseek(PackageFile, 0, win::SEEK_CURRENT);
    if (here < 0) {
        return Fail(6);
    }
    win::DWORD position = static_cast<win::DWORD>(here);
    for (win::WORD i = 0; i < FileTable->count; ++i) {
        // Data lies in table order without gaps: if the table ends at 5000 and the stored sizes
        // are 300 and 200, the offsets are 5000 and 5300.
        FileTable->entries[i]->dataOffset = position;
        position += FileTable->entries[i]->storedSize;
    }
    if (!FillMergeTable(MergeTableA, SetupInfo.MergeMembersA, MergeSizeA, "MergeMembersA") ||
        !FillMergeTable(MergeTableB, SetupInfo.MergeMembersB, MergeSizeB, "MergeMembersB")) {
        return Fail(6);
    }
    return true;
}

// Goes by count, even for a list whose reading stopped early, so slots that were not reached must
// be null.
void FreeList(TextList& list) {
    for (win::WORD i = 0; i < list.count; ++i) {
        if (list.firsts != nullptr && list.firsts[i] != nullptr)
            MemFree(list.firsts[i]);
        if (list.partners != nullptr && list.partners[i] != nullptr)
            MemFree(list.partners[i]);
    }
    if (list.firsts != nullptr)
        MemFree(list.firsts);
    if (list.partners != nullptr)
        MemFree(list.partners);
    // Clears the count and pointers, so that freeing the list again does nothing.
    list = TextList{};
}

// The block must begin with the letters RS. A wrong start gives code 18, bad settings 5;
// ReadFileTable sets its own codes.
win::BOOL ReadBlockAndTable() {
    char magic[2];
    if (!ReadExact(magic, 2) || magic[0] != 'R' || magic[1] != 'S') {
        return Fail(18);
    }
    if (!ReadSetupFields()) {
        return Fail(5);
    }
    return ReadFileTable();
}

}  // namespace

// Returns null for an acceptable name, otherwise a short reason for the log. The whole-name checks
// come first, then each part between backslashes is looked at.
const char* MemberNameFault(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length == 0) {
        return "an empty name";
    }
    if (length > kMemberNameLimit) {
        return "over 256 characters";
    }
    if (IsSeparator(name[0])) {
        return "an absolute path";
    }
    if (std::strchr(name, ':') != nullptr) {
        return "a drive";
    }
    // Folders are found by splitting at backslashes; a forward slash, which the machine also
    // takes as a separator, would put the file somewhere else.
    if (std::strchr(name, '/') != nullptr) {
        return "a forward slash";
    }
    for (const char* part = name;;) {
        const char* end = std::strchr(part, '\\');
        const std::size_t size =
            end != nullptr ? static_cast<std::size_t>(end - part) : std::strlen(part);
        if (size == 2 && part[0] == '.' && part[1] == '.') {
            return "a \"..\" component";
        }
        if (size == 0 || (size == 1 && part[0] == '.')) {
            return "not a file name";
        }
        if (end == nullptr) {
            return nullptr;
        }
        part = end + 1;
    }
}

bool SameMemberName(const char* a, const char* b) {
    return SameName(a, b);
}

// On success PackageFile is open and blockOffset is set, as ReadSetupInfo needs. Codes: 1 nothing
// attached, 2 own path unknown, 3 file not opened.
win::BOOL OpenPackage() {
    // Allocated once and reused if the package is opened again before ReleasePackage.
    if (CopyBuffer == nullptr) {
        CopyBuffer = static_cast<win::BYTE*>(MemAllocUncleared(kCopyBufferSize));
    }
    blockOffset = 0;
    if (PackagePath[0] == '\0') {
        win::HRSRC resource = win::FindResource(AppInstance, kLocatorResourceId, win::RT_RCDATA);
        win::HGLOBAL loaded = resource != 0 ? win::LoadResource(AppInstance, resource) : 0;
        const void* locked = loaded != 0 ? win::LockResource(loaded) : nullptr;
        if (locked != nullptr && win::SizeofResource(AppInstance, resource) >= kLocatorSize) {
            // Read byte by byte through a volatile view: the builder patches these bytes in the
            // file, so their values are known only at run time.
            auto block = static_cast<const volatile win::BYTE*>(locked);
            blockOffset = LittleDword(block + 8);
            // Bytes 12 to 30 of the block; the zero after the loop ends the text even if the
            // block's bytes do not.
            for (int i = 0; i < 19; ++i) {
                LocatorText[i] = static_cast<char>(block[12 + i]);
            }
            LocatorText[19] = '\0';
        }
        if (loaded != 0) {
            win::FreeResource(loaded);
        }
        if (blockOffset == 0) {
            return Fail(1);
        }
        if (win::GetModuleFileName(AppInstance, PackagePath, sizeof PackagePath) <= 0) {
            PackagePath[0] = '\0';
            return Fail(2);
        }
    }
    PackageFile = win::_lopen(PackagePath, win::OF_READ);
    if (PackageFile == win::HFILE_ERROR) {
        return Fail(3);
    }
    return win::TRUE;
}

win::BOOL ReadSetupInfo() {
    if (PackageFile == win::HFILE_ERROR) {
        return Fail(3);
    }
    // The seek returns the position reached, so one comparison catches both an error and a wrong
    // position.
    if (win::_llseek(PackageFile, static_cast<win::LONG>(blockOffset), win::SEEK_BEGIN) !=
        static_cast<win::LONG>(blockOffset)) {
        return Fail(4);
    }
    // The window is open just for the parsing and starts empty, whatever CopyBuffer held before.
    windowOpen = true;
    windowLength = 0;
    const win::BOOL read = ReadBlockAndTable();
    // Closed on success and failure alike, since CopyBuffer is used for copying from now on.
    windowOpen = false;
    return read;
}

// Copies the stored bytes as they are, without extracting them. When kept is given it must have
// room for storedSize bytes and ends up holding the whole member. The caller closes the file.
win::BOOL CopyMember(win::HFILE file, const PackageEntry* entry, win::BYTE* kept) {
    if (win::_llseek(PackageFile, static_cast<win::LONG>(entry->dataOffset), win::SEEK_BEGIN) !=
        static_cast<win::LONG>(entry->dataOffset)) {
        return Fail(7);
    }
    win::DWORD chunk = kCopyBufferSize;
    win::DWORD copied = 0;
    while (copied < entry->storedSize) {
        // Shortens the last chunk: 70000 bytes go as 32768, 32768 and 4464. A member of 0 bytes
        // does not enter the loop and succeeds.
        if (entry->storedSize - copied < chunk) {
            chunk = entry->storedSize - copied;
        }
        win::BYTE* piece = kept != nullptr ? kept + copied : CopyBuffer;
        if (!ReadExact(piece, chunk)) {
            return Fail(8);
        }
        if (!WriteRetry(file, piece, static_cast<win::WORD>(chunk))) {
            return Fail(9);
        }
        copied += chunk;
    }
    return win::TRUE;
}

win::BOOL InstallDunzip() {
    DunzipShipped = win::FALSE;
    // The library is recognised only as the first member. A package without it is no error, and
    // DunzipShipped tells the two cases apart.
    if (FileTable == nullptr || FileTable->count == 0 ||
        !SameName(FileTable->entries[0]->name, "dunzip.dll")) {
        return win::TRUE;
    }
    DunzipShipped = win::TRUE;
    char path[kPathChars + 16];
    win::HFILE file = win::_lcreat(DestPath(path, "dunzip.dll"), 0);
    if (file == win::HFILE_ERROR) {
        return Fail(11);
    }
    if (!CopyMember(file, FileTable->entries[0])) {
        // CopyMember has already recorded its code, so the file is just closed here.
        win::_lclose(file);
        return win::FALSE;
    }
    if (win::_lclose(file) != 0) {
        return Fail(12);
    }
    return win::TRUE;
}

win::BOOL LoadDunzip() {
    char path[kPathChars + 16];
    win::HINSTANCE library = win::LoadLibrary(DestPath(path, "dunzip.dll"));
    // Results below 32 are LoadLibrary's error codes, not handles.
    if (library < 32) {
        return Fail(13);
    }
    // Stored before the entry point is looked up, so that UnloadDunzip can free the library even
    // if the lookup fails.
    dunzipLibrary = library;
    dunzipEntry = reinterpret_cast<win::unzip::DunzipProc>(win::GetProcAddress(library, "dunzip"));
    if (dunzipEntry == nullptr) {
        return Fail(14);
    }
    return win::TRUE;
}

void UnloadDunzip() {
    if (dunzipLibrary != 0) {
        win::FreeLibrary(dunzipLibrary);
    }
    // Both are cleared together: a left-over entry pointer would make DunzipLoaded report, and
    // CallDunzip call, a library that is gone.
    dunzipLibrary = 0;
    dunzipEntry = nullptr;
}

win::WORD CallDunzip(win::BYTE* command) {
    // Without a loaded entry point nothing can be extracted; callers load it first.
    return dunzipEntry != nullptr ? dunzipEntry(command) : 0xFFFF;
}

// Does nothing when the loaded entry point is another library's. WithdrawFromDunzip makes the same
// test.
void OfferToDunzip(const char* archivePath, win::HFILE written, const win::BYTE* bytes,
                   std::size_t size) {
    // Only the component this program carries knows of offers.
    if (dunzipEntry == &win::unzip::dunzip) {
        win::unzip::OfferArchive(archivePath, written, bytes, size);
    }
}

void WithdrawFromDunzip() {
    if (dunzipEntry == &win::unzip::dunzip) {
        win::unzip::WithdrawArchive();
    }
}

win::BOOL DunzipLoaded() {
    return dunzipEntry != nullptr;
}

// Joins DestDir and name into out, which needs room for kPathChars characters, and returns out so
// that the call can stand as an argument. An empty name gives the directory itself.
char* DestPath(char* out, const char* name) {
    if (name == nullptr || name[0] == '\0') {
        win::wsprintf(out, kPathChars, "%s", DestDir);
        return out;
    }
    // A drive root ("D:\\") already ends in its separator; a second one would be stored as it
    // is in the PIF and the group file.
    const std::size_t dirLength = std::strlen(DestDir);
    const bool endsInSeparator =
        dirLength != 0 && (DestDir[dirLength - 1] == '\\' || DestDir[dirLength - 1] == '/');
    const char* separator = endsInSeparator ? "" : "\\";
    // A path that does not fit is left empty rather than cut into another file's name.
    std::size_t need = dirLength + std::strlen(separator) + std::strlen(name);
    if (need > kPathChars - 1) {
        LogWrite("Path too long: %s%s%s", DestDir, separator, name);
        out[0] = '\0';
        return out;
    }
    win::wsprintf(out, kPathChars, "%s%s%s", DestDir, separator, name);
    return out;
}

// Can follow a failure at any stage, or an earlier release: each resource is tested before it is
// freed and marked as gone afterwards. PackagePath and the text fields of SetupInfo keep their
// values.
void ReleasePackage() {
    if (PackageFile != win::HFILE_ERROR) {
        win::_lclose(PackageFile);
        PackageFile = win::HFILE_ERROR;
    }
    if (CopyBuffer != nullptr) {
        MemFree(CopyBuffer);
        CopyBuffer = nullptr;
    }
    UnloadDunzip();
    if (FileTable != nullptr) {
        for (win::WORD i = 0; i < FileTable->count; ++i) {
            MemFree(FileTable->entries[i]);
        }
        MemFree(FileTable);
        FileTable = nullptr;
    }
    // Only the arrays are freed; the entries they point to went with FileTable above.
    for (FileTableData** table : {&MergeTableA, &MergeTableB}) {
        if (*table != nullptr) {
            MemFree(*table);
            *table = nullptr;
        }
    }
    MergeSizeA = MergeSizeB = 0;
    SetupInfoData& s = SetupInfo;
    if (s.SpareDwords != nullptr) {
        MemFree(s.SpareDwords);
        s.SpareDwords = nullptr;
    }
    s.SpareDwordCount = 0;
    for (TextList* list : {&s.SparePairs, &s.RenameRules, &s.DestSubdirs, &s.WinDirDeletes,
                           &s.DestDeletes, &s.MergeMembersA, &s.MergeMembersB}) {
        FreeList(*list);
    }
    blockOffset = 0;
    DunzipShipped = win::FALSE;
}
