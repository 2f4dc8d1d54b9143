// The byte layouts of the client's database files, shared by the access layer and the
// file check.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "clientdb/db.h"
#include "core/services.h"
#include "platform/kernel.h"
#include "platform/types.h"

namespace dbformat {

using win::BYTE;
using win::DWORD;
using win::HFILE;
using win::HFILE_ERROR;
using win::UINT;

constexpr UINT kCurrentFileHeader = 25;
constexpr UINT kOldFileHeader = 10;
constexpr UINT kCurrentRecordHeader = 26;
constexpr UINT kOldRecordHeader = 22;
constexpr std::uint64_t kLargestOffset = 0x7FFFFFFF;  // what a file position can reach
constexpr DWORD kOldLengthLimit = 0xFFFF;
constexpr UINT kWriteChunk = 0x8000;

// One record header in the current 26-byte form, also for old-format files.
struct RecordHeader {
    BYTE signature[4] = {0, 0, 0, 0};
    GID gid = 0;
    DWORD length = 0;
    BYTE type = 0;
    BYTE flags = 0;
    BYTE spare[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // bytes 14..21, kept as found
    DWORD ownOffset = 0;
};

constexpr BYTE kRecordSignature[4] = {'R', '2', 'D', '2'};

inline DWORD Get32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

inline DWORD Get16(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8);
}

inline void Put32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

inline void Put16(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

inline bool HasRecordSignature(const RecordHeader& h) {
    return std::memcmp(h.signature, kRecordSignature, 4) == 0;
}

inline RecordHeader DecodeHeader(const BYTE* raw, int format) {
    RecordHeader h;
    if (format == 0) {
        if (raw[0] == 'R' && raw[1] == 'E') {
            std::memcpy(h.signature, kRecordSignature, 4);
        }
        h.gid = Get32(raw + 2);
        h.length = Get16(raw + 6);
        h.type = raw[8];
        h.flags = raw[9];
        std::memcpy(h.spare, raw + 10, 8);
        h.ownOffset = Get32(raw + 18);
    } else {
        std::memcpy(h.signature, raw, 4);
        h.gid = Get32(raw + 4);
        h.length = Get32(raw + 8);
        h.type = raw[12];
        h.flags = raw[13];
        std::memcpy(h.spare, raw + 14, 8);
        h.ownOffset = Get32(raw + 22);
    }
    return h;
}

// The old layout holds a 16-bit length; callers never hand it a longer record.
inline void EncodeHeader(const RecordHeader& h, int format, BYTE* raw) {
    if (format == 0) {
        raw[0] = 'R';
        raw[1] = 'E';
        Put32(raw + 2, h.gid);
        Put16(raw + 6, h.length);
        raw[8] = h.type;
        raw[9] = h.flags;
        std::memcpy(raw + 10, h.spare, 8);
        Put32(raw + 18, h.ownOffset);
    } else {
        std::memcpy(raw, kRecordSignature, 4);
        Put32(raw + 4, h.gid);
        Put32(raw + 8, h.length);
        raw[12] = h.type;
        raw[13] = h.flags;
        std::memcpy(raw + 14, h.spare, 8);
        Put32(raw + 22, h.ownOffset);
    }
}

inline UINT ReadBytes(HFILE file, void* buffer, UINT count) {
    UINT got = win::_lread(file, buffer, count);
    return got == static_cast<UINT>(HFILE_ERROR) ? 0 : got;
}

// Reads count bytes whole; records beyond 64 KB go through the large-count call.
inline bool ReadFull(HFILE file, void* buffer, DWORD count) {
    if (count <= 0xFFFF) {
        return ReadBytes(file, buffer, count) == count;
    }
    if (count > kLargestOffset) {
        return false;
    }
    return win::_hread(file, buffer, static_cast<win::LONG>(count)) ==
           static_cast<win::LONG>(count);
}

// Writes count bytes whole, in pieces the disk-space prompt can retry one by one.
inline bool WriteFull(HFILE file, const void* data, DWORD count) {
    const BYTE* p = static_cast<const BYTE*>(data);
    while (count > 0) {
        UINT piece = count > kWriteChunk ? kWriteChunk : count;
        if (!WriteRetry(file, p, static_cast<win::WORD>(piece))) {
            return false;
        }
        p += piece;
        count -= piece;
    }
    return true;
}

inline bool SeekTo(HFILE file, std::uint64_t position) {
    if (position > kLargestOffset) {
        return false;
    }
    auto target = static_cast<win::LONG>(position);
    return win::_llseek(file, target, win::SEEK_BEGIN) == target;
}

inline UINT RecordHeaderSize(int format) {
    return format == 0 ? kOldRecordHeader : kCurrentRecordHeader;
}

// Reads a file front to back through a buffer, so that indexing costs a few large reads
// instead of a read and a seek for every header. Seeking only moves the read position.
class FileReader {
  public:
    // The buffer is not cleared: only the bytes a read put there are ever looked at.
    explicit FileReader(HFILE file)
        : file_(file), buffer_(std::make_unique_for_overwrite<BYTE[]>(kBufferSize)) {}

    bool Seek(std::uint64_t position) {
        if (position > kLargestOffset) {
            return false;
        }
        position_ = position;
        return true;
    }
    std::uint64_t Position() const { return position_; }

    // Nothing at or beyond end is read: the caller knows where the file ends, and a read
    // that stops there needs no second one to learn that the file ends.
    void StopAt(std::uint64_t end) { end_ = end; }

    // The bytes read last, for a caller to keep when the reader is done: the file's bytes
    // from *start, *length of them.
    std::unique_ptr<BYTE[]> TakeBuffer(std::uint64_t* start, std::size_t* length) {
        *start = start_;
        *length = static_cast<std::size_t>(length_);
        length_ = 0;
        return std::move(buffer_);
    }

    // Bytes read (fewer at the end of the file).
    UINT Read(void* out, UINT count) {
        auto* dest = static_cast<BYTE*>(out);
        UINT done = 0;
        while (done < count) {
            if (position_ >= start_ && position_ < start_ + length_) {
                const auto offset = static_cast<std::size_t>(position_ - start_);
                const UINT piece =
                    std::min<UINT>(count - done, static_cast<UINT>(length_ - offset));
                std::memcpy(dest + done, buffer_.get() + offset, piece);
                done += piece;
                position_ += piece;
                continue;
            }
            if (position_ >= end_ || !SeekTo(file_, position_)) {
                break;
            }
            start_ = position_;
            length_ = ReadBytes(
                file_, buffer_.get(),
                static_cast<UINT>(std::min<std::uint64_t>(kBufferSize, end_ - position_)));
            if (length_ == 0) {
                break;
            }
        }
        return done;
    }

    static constexpr UINT kBufferSize = 0x10000;

  private:
    HFILE file_;
    std::unique_ptr<BYTE[]> buffer_;
    std::uint64_t start_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t end_ = UINT64_MAX;
};

// The reader lies just behind the bad header at *at. Looks, byte by byte from the one after
// it, for a header that a second good header follows; on success *at is its offset, *header
// the header found there, and the reader lies just behind it.
inline bool FindResyncPoint(FileReader& reader, int format, RecordHeader* header,
                            std::uint64_t* at) {
    const UINT size = RecordHeaderSize(format);
    BYTE raw[kCurrentRecordHeader];
    std::uint64_t q = *at + 1;
    for (;;) {
        if (!reader.Seek(q) || reader.Read(raw, size) < size) {
            return false;
        }
        *header = DecodeHeader(raw, format);
        if (HasRecordSignature(*header)) {
            // A signature whose length leads past the end is no resync point, but a later one
            // may be: giving up there would make a file unreadable once a torn tail after it is
            // cut off.
            if (reader.Seek(q + size + header->length) && reader.Read(raw, size) == size &&
                HasRecordSignature(DecodeHeader(raw, format))) {
                if (!reader.Seek(q + size)) {
                    return false;
                }
                *at = q;
                return true;
            }
        }
        ++q;
    }
}

// The file header: "DC" and the id at 2 (old), or "NUVDB-25", a zero and the id at 9.
inline bool OldFileSignature(const BYTE* raw) {
    return raw[0] == 'D' && raw[1] == 'C';
}

inline bool CurrentFileSignature(const BYTE* raw) {
    static const char kSignature[] = "NUVDB-25";
    for (int i = 0; i < 9; ++i) {  // the terminating zero at byte 8 takes part
        if (((raw[i] >= 'a' && raw[i] <= 'z') ? raw[i] - 'a' + 'A' : raw[i]) != kSignature[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace dbformat
