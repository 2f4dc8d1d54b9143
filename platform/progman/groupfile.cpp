// The group file layout. All numbers are little-endian 16-bit words; every offset counts from
// the start of the file and points into the group segment (the first cbGroup bytes), which the
// tag section follows.
#include "platform/progman/groupfile.h"

#include <cstring>

namespace win::progman {

namespace {

// The identifier, the fourteen words of fields, the bytes for colour depth and planes, and the
// item count at 32 end here. EncodeGroupFile relies on its writes up to the table adding up to
// this number.
constexpr std::size_t kHeaderBytes = 34;  // up to the item offset table
// Twelve words: position, icon index, resource size, the two plane sizes, then six offsets to the
// icon header, both planes and the three texts.
constexpr std::size_t kItemBytes = 24;
constexpr std::size_t kIconHeaderBytes = 12;
// The largest value a word holds, so that any offset and cbGroup itself still fit in 16 bits.
constexpr std::size_t kMaxFileBytes = 0xFFFF;
constexpr std::uint16_t kTagStart = 0x8000;
constexpr std::uint16_t kTagWorkingDir = 0x8101;
constexpr std::uint16_t kTagHotKey = 0x8102;
constexpr std::uint16_t kTagMinimized = 0x8103;
constexpr std::uint16_t kTagEnd = 0xFFFF;
constexpr int kIconSize = 32;

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

// A byte buffer that grows at the end. Fields whose value is not known yet are appended as zeros,
// their position is remembered, and PutWord fills them in later.
class Writer {
  public:
    std::size_t Size() const { return bytes_.size(); }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }

    void Word(std::uint16_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    // The two casts keep the low 16 bits in two's complement: -1 is stored as FF FF, and SignedAt
    // reads it back as -1.
    void SignedWord(int v) { Word(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
    void Byte(std::uint8_t v) { bytes_.push_back(v); }
    void Raw(const std::vector<std::uint8_t>& data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    void Text(const std::string& s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        bytes_.push_back(0);
    }
    // Called after data of free length, so that what follows starts at an even offset and the
    // words of the checksum line up with the words of the file.
    void AlignWord() {
        if (bytes_.size() % 2 != 0) {
            bytes_.push_back(0);
        }
    }
    // Overwrites and never grows the buffer: both bytes at this position must have been appended
    // before.
    void PutWord(std::size_t at, std::uint16_t v) {
        bytes_[at] = static_cast<std::uint8_t>(v & 0xFF);
        bytes_[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Does not check the range: the caller must know that at + 1 is inside the vector. The bytes 34 12
// give 0x1234.
std::uint16_t WordAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Going through a signed 16-bit type extends the sign, so 0xFFFF becomes -1 and not 65535.
int SignedAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int16_t>(WordAt(b, at));
}

// A zero-terminated string that lies wholly inside [0, limit).
bool StringAt(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t limit,
              std::string* out) {
    if (at >= limit) {
        return false;
    }
    // The search ends at the limit, so a text whose zero byte would only turn up beyond it, say in
    // the tag section, is rejected.
    const void* end = std::memchr(b.data() + at, 0, limit - at);
    if (end == nullptr) {
        return false;
    }
    out->assign(reinterpret_cast<const char*>(b.data() + at),
                static_cast<const std::uint8_t*>(end) - (b.data() + at));
    return true;
}

// Compares by subtraction so that no sum can wrap, and tests the start first because limit - at
// would wrap for a start past the limit. A length of 0 right at the limit passes.
bool Inside(std::size_t at, std::size_t length, std::size_t limit) {
    return at <= limit && length <= limit - at;
}

// Rows are padded to whole words: one bit per pixel gives (32 + 15) / 16 * 2 = 4 bytes, four bits
// give 143 / 16 * 2 = 16.
std::size_t RowBytes(int bitsPerPixel) {
    return static_cast<std::size_t>((kIconSize * bitsPerPixel + 15) / 16 * 2);
}

}  // namespace

std::uint16_t WordSum(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        sum += WordAt(bytes, i);
    }
    if (bytes.size() % 2 != 0) {
        sum += bytes.back();
    }
    // Only the low 16 bits matter, so carries out of them are dropped here and adding the words in
    // any order gives the same result.
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

// Paints each pixel by colour number, spreads the bits of that number over the planes, then builds
// the mask, the shape header and the resource size to match.
GroupIcon MakePlainIcon(std::uint8_t bitsPerPixel, std::uint8_t planes) {
    // A framed square: a transparent two-pixel margin, a dark frame and a light face.
    const int bpp = bitsPerPixel == 0 ? 1 : bitsPerPixel;
    const int planeCount = planes == 0 ? 1 : planes;
    const std::size_t row = RowBytes(bpp);
    const unsigned colorBits = static_cast<unsigned>(bpp * planeCount);
    const std::uint32_t frame = 1u;                                            // dark
    const std::uint32_t face = colorBits >= 4 ? 11u : (1u << colorBits) - 1u;  // light
    // Columns and rows 0, 1, 30 and 31 are margin, 2, 3, 28 and 29 are frame, and 4 to 27 are
    // face.
    auto colorAt = [&](int x, int y) -> std::uint32_t {
        if (x < 2 || y < 2 || x >= kIconSize - 2 || y >= kIconSize - 2) {
            return 0;
        }
        if (x < 4 || y < 4 || x >= kIconSize - 4 || y >= kIconSize - 4) {
            return frame;
        }
        return face;
    };

    GroupIcon icon;
    icon.xorPlane.assign(row * kIconSize * static_cast<std::size_t>(planeCount), 0);
    for (int p = 0; p < planeCount; ++p) {
        for (int y = 0; y < kIconSize; ++y) {
            for (int x = 0; x < kIconSize; ++x) {
                // Shifting a 32-bit value by 32 is undefined in C++, so full depth gets its mask
                // as a constant.
                const std::uint32_t mask = bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1u);
                // Plane p holds the p-th group of bpp bits, lowest first. Face colour 11 is binary
                // 1011, so with four planes of one bit the planes get 1, 1, 0 and 1.
                const std::uint32_t value =
                    (colorAt(x, y) >> static_cast<unsigned>(p * bpp)) & mask;
                for (int bit = 0; bit < bpp; ++bit) {
                    // The highest bit of a pixel goes first and the leftmost pixel takes the high
                    // end of the byte. At four bits per pixel, x = 5 starts at bit 20, which is
                    // byte 2 with mask 0x08.
                    if ((value >> (bpp - 1 - bit)) & 1u) {
                        const std::size_t bitIndex = static_cast<std::size_t>(x * bpp + bit);
                        // Each plane is stored whole, 32 rows, before the next. With 4-byte rows,
                        // pixel x = 9, y = 2 of plane 1 lies in byte (32 + 2) * 4 + 1 = 137.
                        const std::size_t at = (static_cast<std::size_t>(p) * kIconSize +
                                                static_cast<std::size_t>(y)) *
                                                   row +
                                               bitIndex / 8;
                        icon.xorPlane[at] |= static_cast<std::uint8_t>(0x80 >> (bitIndex % 8));
                    }
                }
            }
        }
    }
    // The mask has one bit per pixel whatever the colour format. A set bit keeps the screen pixel,
    // and with colour 0 in the XOR plane the margin stays transparent.
    const std::size_t maskRow = RowBytes(1);
    icon.andPlane.assign(maskRow * kIconSize, 0);
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            if (x < 2 || y < 2 || x >= kIconSize - 2 || y >= kIconSize - 2) {
                icon.andPlane[static_cast<std::size_t>(y) * maskRow +
                              static_cast<std::size_t>(x) / 8] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    // These fields must come to exactly kIconHeaderBytes, because the file stores no length for
    // the header and DecodeGroupFile always takes 12 bytes.
    Writer h;
    h.SignedWord(0);  // hot spot
    h.SignedWord(0);
    h.SignedWord(kIconSize);
    h.SignedWord(kIconSize);
    h.Word(static_cast<std::uint16_t>(row));
    h.Byte(static_cast<std::uint8_t>(planeCount));
    h.Byte(static_cast<std::uint8_t>(bpp));
    icon.header = h.Bytes();

    // What the icon resource in a program file would hold: its bitmap header, the colour
    // table, and both planes.
    const std::size_t colors = colorBits <= 8 ? (std::size_t{1} << colorBits) : 0;
    // At four bits and one plane this is 40 + 16 * 4 + 512 + 128 = 744. Above 8 colour bits there
    // is no colour table to count.
    icon.resourceBytes =
        static_cast<std::uint16_t>(40 + colors * 4 + icon.xorPlane.size() + icon.andPlane.size());
    return icon;
}

// Lays out the header, the table and the records first, with zeros where offsets belong, then
// appends names, icons and texts and patches each offset as its data is placed. The tags come
// after that, and the checksum last because it covers everything.
std::optional<std::vector<std::uint8_t>> EncodeGroupFile(const GroupFile& group,
                                                         std::string* error) {
    const std::size_t count = group.items.size();
    // Checked before anything is written: it holds the count to 2519 (34 + 26 * 2519 = 65528), so
    // the count and the offsets of all records fit in words.
    const std::size_t fixedBytes = kHeaderBytes + 2 * count + kItemBytes * count;
    if (fixedBytes > kMaxFileBytes) {
        SetError(error, "too many items for a group file");
        return std::nullopt;
    }

    Writer w;
    w.Raw({'P', 'M', 'C', 'C'});
    w.Word(0);  // checksum, set last
    w.Word(0);  // cbGroup, set once known
    w.Word(group.showCommand);
    w.SignedWord(group.normalLeft);
    w.SignedWord(group.normalTop);
    w.SignedWord(group.normalRight);
    w.SignedWord(group.normalBottom);
    w.SignedWord(group.minX);
    w.SignedWord(group.minY);
    // Position 22, where DecodeGroupFile looks for the offset of the group name.
    const std::size_t namePtrAt = w.Size();
    w.Word(0);
    w.Word(group.logPixelsX);
    w.Word(group.logPixelsY);
    w.Byte(group.bitsPerPixel);
    w.Byte(group.planes);
    w.Word(0);  // reserved
    w.Word(static_cast<std::uint16_t>(count));
    const std::size_t tableAt = w.Size();
    for (std::size_t i = 0; i < count; ++i) {
        w.Word(0);
    }
    const std::size_t itemsAt = w.Size();
    for (std::size_t i = 0; i < count * kItemBytes; ++i) {
        w.Byte(0);
    }

    // Offsets are words: past 64 KB nothing can point, so such a group is refused whole.
    auto offset = [&](std::size_t at) { return static_cast<std::uint16_t>(at); };

    // The name starts right behind the records: with two items at 34 + 4 + 48 = 86.
    w.PutWord(namePtrAt, offset(w.Size()));
    w.Text(group.name);
    w.AlignWord();

    for (std::size_t i = 0; i < count; ++i) {
        const GroupItem& item = group.items[i];
        const std::size_t rec = itemsAt + i * kItemBytes;
        // Each slot gets a record, so the slot number equals the index in group.items, which the
        // tags below depend on.
        w.PutWord(tableAt + 2 * i, offset(rec));
        w.PutWord(rec + 0, static_cast<std::uint16_t>(static_cast<std::int16_t>(item.x)));
        w.PutWord(rec + 2, static_cast<std::uint16_t>(static_cast<std::int16_t>(item.y)));
        w.PutWord(rec + 4, item.iconIndex);
        w.PutWord(rec + 6, item.icon.resourceBytes);
        // The two plane sizes are stored as words, so a longer plane would be recorded with a
        // wrong length.
        if (item.icon.andPlane.size() > 0xFFFF || item.icon.xorPlane.size() > 0xFFFF) {
            SetError(error, "an icon too large for a group file");
            return std::nullopt;
        }
        w.PutWord(rec + 8, static_cast<std::uint16_t>(item.icon.andPlane.size()));
        w.PutWord(rec + 10, static_cast<std::uint16_t>(item.icon.xorPlane.size()));
        w.PutWord(rec + 12, offset(w.Size()));
        w.Raw(item.icon.header);
        w.AlignWord();
        // The XOR plane is placed before the AND plane, although its offset word at 16 follows the
        // one at 14. Readers go by the offsets, not by the order of the data.
        w.PutWord(rec + 16, offset(w.Size()));
        w.Raw(item.icon.xorPlane);
        w.AlignWord();
        w.PutWord(rec + 14, offset(w.Size()));
        w.Raw(item.icon.andPlane);
        w.AlignWord();
        w.PutWord(rec + 18, offset(w.Size()));
        w.Text(item.name);
        w.PutWord(rec + 20, offset(w.Size()));
        w.Text(item.command);
        w.PutWord(rec + 22, offset(w.Size()));
        w.Text(item.iconPath);
        w.AlignWord();
        // Offsets past 64 KB were cut to 16 bits above, but the buffer only grows: if its end
        // still fits, so did each offset before it, and otherwise the whole result is dropped.
        if (w.Size() > kMaxFileBytes) {
            SetError(error, "the group does not fit a group file (64 KB)");
            return std::nullopt;
        }
    }
    const std::size_t cbGroup = w.Size();
    // The tag section is not counted here. With no items the size is first tested at the end,
    // which also catches a group name that is too long.
    w.PutWord(6, static_cast<std::uint16_t>(cbGroup));

    // A tag is id, item index and size, then its data. The size includes these 6 bytes and the
    // padding: a folder of 4 characters takes 5 bytes with its zero, is padded to 6, and gives 12.
    auto tag = [&](std::uint16_t id, std::uint16_t itemIndex,
                   const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> body = data;
        if (body.size() % 2 != 0) {
            body.push_back(0);
        }
        w.Word(id);
        w.Word(itemIndex);
        w.Word(static_cast<std::uint16_t>(6 + body.size()));
        w.Raw(body);
    };
    // DecodeGroupFile accepts no other tag before this one.
    tag(kTagStart, 0xFFFF, {'P', 'M', 'C', 'C'});
    for (std::size_t i = 0; i < count; ++i) {
        const GroupItem& item = group.items[i];
        const auto index = static_cast<std::uint16_t>(i);
        if (item.workingDir) {
            std::vector<std::uint8_t> text(item.workingDir->begin(), item.workingDir->end());
            // The terminator is part of the data, since the reader rejects a folder without one.
            text.push_back(0);
            tag(kTagWorkingDir, index, text);
        }
        if (item.hotKey) {
            tag(kTagHotKey, index,
                {static_cast<std::uint8_t>(*item.hotKey & 0xFF),
                 static_cast<std::uint8_t>(*item.hotKey >> 8)});
        }
        // The presence of the tag is the whole message; it has no data and a size of 6.
        if (item.minimized) {
            tag(kTagMinimized, index, {});
        }
    }
    for (const GroupTag& other : group.otherTags) {
        // Leaves room for the 6 bytes of the tag's head, so that the size word cannot overflow:
        // 0xFFF0 + 6 = 0xFFF6.
        if (other.data.size() > 0xFFF0) {
            SetError(error, "a tag too large for a group file");
            return std::nullopt;
        }
        tag(other.id, other.item, other.data);
    }
    // Written by hand because its size word is 0, where the lambda would store 6.
    w.Word(kTagEnd);
    w.Word(0xFFFF);
    w.Word(0);
    if (w.Size() > kMaxFileBytes) {
        SetError(error, "the group does not fit a group file (64 KB)");
        return std::nullopt;
    }

    // The checksum word is still 0 while the sum is taken, so storing the complement brings the
    // total to 0: a sum of 0x1234 stores 0xEDCC. A sum of 0 gives 0x10000, which the cast turns
    // into 0.
    w.PutWord(4, static_cast<std::uint16_t>(0x10000 - WordSum(w.Bytes())));
    return std::move(w.Bytes());
}

// Checks each offset and length before using it and gives up at the first that fails, so a caller
// never gets a half-filled group.
std::optional<GroupFile> DecodeGroupFile(const std::vector<std::uint8_t>& b, std::string* error) {
    // The size test comes first: the comparison and the fixed-position reads below all rely on
    // these 34 bytes.
    if (b.size() < kHeaderBytes || std::memcmp(b.data(), "PMCC", 4) != 0) {
        SetError(error, "not a group file (no PMCC header)");
        return std::nullopt;
    }
    // The sum includes the stored checksum word, so a whole file comes to 0 and nothing has to be
    // left out.
    if (WordSum(b) != 0) {
        SetError(error, "checksum mismatch: the file is damaged");
        return std::nullopt;
    }
    const std::size_t cbGroup = WordAt(b, 6);
    const std::size_t count = WordAt(b, 32);
    if (cbGroup > b.size()) {
        SetError(error, "the group segment runs past the end of the file");
        return std::nullopt;
    }
    // Two items need the table to end at 38. This also refuses a cbGroup smaller than the header
    // itself.
    if (!Inside(kHeaderBytes, 2 * count, cbGroup)) {
        SetError(error, "the item table runs past the group segment");
        return std::nullopt;
    }

    GroupFile group;
    group.showCommand = WordAt(b, 8);
    group.normalLeft = SignedAt(b, 10);
    group.normalTop = SignedAt(b, 12);
    group.normalRight = SignedAt(b, 14);
    group.normalBottom = SignedAt(b, 16);
    group.minX = SignedAt(b, 18);
    group.minY = SignedAt(b, 20);
    if (!StringAt(b, WordAt(b, 22), cbGroup, &group.name)) {
        SetError(error, "the group name lies outside the group segment");
        return std::nullopt;
    }
    group.logPixelsX = WordAt(b, 24);
    group.logPixelsY = WordAt(b, 26);
    group.bitsPerPixel = b[28];
    group.planes = b[29];

    // Table slots may be empty (0); tags name items by slot.
    std::vector<int> itemOfSlot(count, -1);
    for (std::size_t slot = 0; slot < count; ++slot) {
        const std::size_t rec = WordAt(b, kHeaderBytes + 2 * slot);
        if (rec == 0) {
            continue;
        }
        // Messages count table slots from 1, empty ones included, so the number may differ from
        // the position in group.items.
        const std::string where = "item " + std::to_string(slot + 1) + ": ";
        if (!Inside(rec, kItemBytes, cbGroup)) {
            SetError(error, where + "record lies outside the group segment");
            return std::nullopt;
        }
        GroupItem item;
        item.x = SignedAt(b, rec + 0);
        item.y = SignedAt(b, rec + 2);
        item.iconIndex = WordAt(b, rec + 4);
        item.icon.resourceBytes = WordAt(b, rec + 6);
        const std::size_t andBytes = WordAt(b, rec + 8);
        const std::size_t xorBytes = WordAt(b, rec + 10);
        const std::size_t headerAt = WordAt(b, rec + 12);
        const std::size_t andAt = WordAt(b, rec + 14);
        const std::size_t xorAt = WordAt(b, rec + 16);
        // Must pass before the copies below, which would otherwise build iterators outside the
        // vector. An empty plane is accepted if its offset lies within the segment.
        if (!Inside(headerAt, kIconHeaderBytes, cbGroup) || !Inside(andAt, andBytes, cbGroup) ||
            !Inside(xorAt, xorBytes, cbGroup)) {
            SetError(error, where + "icon lies outside the group segment");
            return std::nullopt;
        }
        item.icon.header.assign(b.begin() + static_cast<long>(headerAt),
                                b.begin() + static_cast<long>(headerAt + kIconHeaderBytes));
        item.icon.andPlane.assign(b.begin() + static_cast<long>(andAt),
                                  b.begin() + static_cast<long>(andAt + andBytes));
        item.icon.xorPlane.assign(b.begin() + static_cast<long>(xorAt),
                                  b.begin() + static_cast<long>(xorAt + xorBytes));
        if (!StringAt(b, WordAt(b, rec + 18), cbGroup, &item.name) ||
            !StringAt(b, WordAt(b, rec + 20), cbGroup, &item.command) ||
            !StringAt(b, WordAt(b, rec + 22), cbGroup, &item.iconPath)) {
            SetError(error, where + "a text lies outside the group segment");
            return std::nullopt;
        }
        // Taken before the push, when the size is the index the item is about to get. With slot 1
        // of three empty, the map becomes 0, -1, 1.
        itemOfSlot[slot] = static_cast<int>(group.items.size());
        group.items.push_back(std::move(item));
    }

    // A group file without a tag section is complete as it is.
    std::size_t at = cbGroup;
    if (at == b.size()) {
        return group;
    }
    bool started = false;
    for (;;) {
        // The end tag needs its 6 bytes too; a section that simply stops is an error.
        if (!Inside(at, 6, b.size())) {
            SetError(error, "the tag section is not ended");
            return std::nullopt;
        }
        const std::uint16_t id = WordAt(b, at);
        const std::uint16_t slot = WordAt(b, at + 2);
        const std::size_t cb = WordAt(b, at + 4);
        // Must come before the size check, which the end tag's size of 0 would fail. Bytes behind
        // the end tag are not looked at.
        if (id == kTagEnd) {
            break;
        }
        // The minimum of 6 keeps the data range below valid and moves the loop forward with each
        // tag.
        if (cb < 6 || !Inside(at, cb, b.size())) {
            SetError(error, "a tag runs past the end of the file");
            return std::nullopt;
        }
        std::vector<std::uint8_t> data(b.begin() + static_cast<long>(at + 6),
                                       b.begin() + static_cast<long>(at + cb));
        // The opening tag is checked and dropped, not kept in otherTags, because EncodeGroupFile
        // writes its own.
        if (!started) {
            if (id != kTagStart || data.size() < 4 || std::memcmp(data.data(), "PMCC", 4) != 0) {
                SetError(error, "the tag section does not begin with its PMCC tag");
                return std::nullopt;
            }
            started = true;
            at += cb;
            continue;
        }
        GroupItem* item = nullptr;
        if (id == kTagWorkingDir || id == kTagHotKey || id == kTagMinimized) {
            // The range test guards the lookup after it. Only the three known tags must name an
            // existing item; others are kept whatever they name.
            if (slot >= count || itemOfSlot[slot] < 0) {
                SetError(error, "a tag names an item that does not exist");
                return std::nullopt;
            }
            // The pointer stays valid because no item is added to the vector any more.
            item = &group.items[static_cast<std::size_t>(itemOfSlot[slot])];
        }
        if (id == kTagWorkingDir) {
            std::string text;
            // The text ends at its first zero byte, so a padding byte behind the terminator does
            // not become part of the folder.
            if (!StringAt(data, 0, data.size(), &text)) {
                SetError(error, "a working folder tag is not terminated");
                return std::nullopt;
            }
            item->workingDir = text;
        } else if (id == kTagHotKey) {
            if (data.size() < 2) {
                SetError(error, "a shortcut key tag is too short");
                return std::nullopt;
            }
            item->hotKey = WordAt(data, 0);
        } else if (id == kTagMinimized) {
            item->minimized = true;
        } else {
            // Items are renumbered without the empty slots, so the tag follows its item.
            const std::uint16_t owner = slot < count && itemOfSlot[slot] >= 0
                                            ? static_cast<std::uint16_t>(itemOfSlot[slot])
                                            : slot;
            group.otherTags.push_back(GroupTag{id, owner, std::move(data)});
        }
        at += cb;
    }
    return group;
}

}  // namespace win::progman
