/*
 * Checks the writer and the reader of a binary program group file against each other and against
 * the byte layout itself. Sample groups go through EncodeGroupFile; the bytes are then either
 * inspected at raw offsets with Word or handed to DecodeGroupFile and compared with the input. The
 * refusal tests start from a valid encoding, damage a copy, and usually call FixChecksum last so
 * that the structure checks decide and not the word sum. The tests share no mutable state, but
 * several pick a sample by its index in SampleGroups.
 */
#include "platform/progman/groupfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using win::progman::DecodeGroupFile;
using win::progman::EncodeGroupFile;
using win::progman::GroupFile;
using win::progman::GroupItem;
using win::progman::GroupTag;
using win::progman::MakePlainIcon;
using win::progman::WordSum;

using Bytes = std::vector<std::uint8_t>;

// Low byte first: bytes 0x41 0x03 read as 0x0341. The at() calls throw past the end, so a wrong
// offset fails the test and doesn't read stray memory.
std::uint16_t Word(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

void PutWord(Bytes& b, std::size_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v & 0xFF);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

// Makes the words sum to 0 again after a deliberate change, so only the change is judged.
void FixChecksum(Bytes& b) {
    // The checksum word at offset 4 is itself part of the sum, so it must be zero while the rest
    // is added up. If the rest sums to 0x1234, 0xEDCC is stored; if it sums to 0, the cast turns
    // 0x10000 into 0. The buffer needs at least 6 bytes, or PutWord throws.
    PutWord(b, 4, 0);
    PutWord(b, 4, static_cast<std::uint16_t>(0x10000 - WordSum(b)));
}

// The icon is made with 4 bits a pixel and 1 plane. A group that sets another bitmap format must
// replace it, as the last two samples do.
GroupItem Item(const std::string& name, const std::string& command, int x, int y) {
    GroupItem item;
    item.name = name;
    item.command = command;
    item.iconPath = command;
    item.x = x;
    item.y = y;
    item.icon = MakePlainIcon(4, 1);
    return item;
}

// The order is relied on elsewhere: index 1 must stay the group with a single item, and index 2
// the one with several items, a working folder and an extra tag. Add new samples at the end.
std::vector<GroupFile> SampleGroups() {
    std::vector<GroupFile> groups;

    GroupFile empty;
    empty.name = "Empty";
    groups.push_back(empty);

    GroupFile one;
    one.name = "Halvana";
    one.items.push_back(Item("Halvana Online", "C:\\HALVANA\\HALVANA.EXE", 16, 48));
    groups.push_back(one);

    GroupFile several;
    several.name = "Odd";  // odd-length texts everywhere
    several.showCommand = 2;
    several.normalLeft = -5;
    several.normalTop = 10;
    several.normalRight = 300;
    several.normalBottom = 200;
    several.minX = -1;
    several.minY = -1;
    several.items.push_back(Item("A", "C:\\A.EXE", 0, 0));
    // A negative x and a y close to 32767, the signed 16-bit maximum, must both come back
    // unchanged from a round trip.
    GroupItem tagged = Item("Tagged item", "C:\\TOOLS\\T.EXE /x", -20, 32000);
    tagged.iconPath = "C:\\TOOLS\\ICONS.DLL";
    tagged.iconIndex = 3;
    tagged.workingDir = "C:\\TOOLS";
    tagged.hotKey = 0x0341;
    tagged.minimized = true;
    several.items.push_back(tagged);
    // Empty texts still need an offset to a terminator inside the group, which ExpectOffsetsInside
    // checks.
    several.items.push_back(Item("", "", 5, 5));
    // Three data bytes make an odd body, so this tag exercises the padding. Its item number 1 must
    // stay below the number of items in this group.
    several.otherTags.push_back(GroupTag{0x8200, 1, {1, 2, 3}});
    groups.push_back(several);

    GroupFile mono;
    mono.name = "Monochrome";
    mono.bitsPerPixel = 1;
    mono.planes = 1;
    mono.items.push_back(Item("M", "M.EXE", 1, 1));
    // Replaces the 4-bit icon from Item, since the icon header has to agree with the format stored
    // for the group.
    mono.items.back().icon = MakePlainIcon(1, 1);
    groups.push_back(mono);

    GroupFile planar;
    planar.name = "Planes";
    planar.bitsPerPixel = 1;
    planar.planes = 4;
    planar.items.push_back(Item("P", "P.EXE", 1, 1));
    // Four planes of 1 bit take 4 * 32 * 4 = 512 bytes, as many as one plane of 4 bits, so only
    // the header tells the two layouts apart.
    planar.items.back().icon = MakePlainIcon(1, 4);
    groups.push_back(planar);
    return groups;
}

// Walks the file as a reader of the format would, checking every offset and length against
// the group segment and the tags against the file's end.
void ExpectOffsetsInside(const Bytes& b) {
    // The fixed header takes 34 bytes and the item table follows it directly. A failed ASSERT
    // leaves only this helper; the calling test carries on.
    ASSERT_GE(b.size(), 34u);
    const std::size_t cbGroup = Word(b, 6);
    ASSERT_LE(cbGroup, b.size());
    // A failed ASSERT in here returns from the lambda alone, so the remaining texts are still
    // checked.
    auto stringInside = [&](std::size_t at) {
        ASSERT_LT(at, cbGroup);
        std::size_t end = at;
        while (end < cbGroup && b[end] != 0) {
            ++end;
        }
        EXPECT_LT(end, cbGroup) << "text at " << at << " not terminated inside the group";
    };
    stringInside(Word(b, 22));
    const std::size_t count = Word(b, 32);
    ASSERT_LE(34 + 2 * count, cbGroup);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t rec = Word(b, 34 + 2 * i);
        // The reader takes a zero entry as an empty slot; the writer is expected to fill every
        // slot it counts.
        ASSERT_NE(rec, 0u);
        ASSERT_LE(rec + 24, cbGroup);
        const std::size_t andBytes = Word(b, rec + 8);
        const std::size_t xorBytes = Word(b, rec + 10);
        // The additions are done in a type wider than 16 bits, so an offset near 65535 shows up as
        // too large and doesn't wrap to a small number.
        EXPECT_LE(Word(b, rec + 12) + 12u, cbGroup);
        EXPECT_LE(Word(b, rec + 14) + andBytes, cbGroup);
        EXPECT_LE(Word(b, rec + 16) + xorBytes, cbGroup);
        stringInside(Word(b, rec + 18));
        stringInside(Word(b, rec + 20));
        stringInside(Word(b, rec + 22));
    }
    // Tags: the first is the PMCC tag, the last has id 0xFFFF and ends the file.
    std::size_t at = cbGroup;
    // Ten bytes are a 6-byte tag header (id, item, length) plus the four letters compared below.
    ASSERT_LE(at + 10, b.size());
    EXPECT_EQ(Word(b, at), 0x8000);
    EXPECT_EQ(
        std::string(b.begin() + static_cast<long>(at + 6), b.begin() + static_cast<long>(at + 10)),
        "PMCC");
    for (;;) {
        ASSERT_LE(at + 6, b.size());
        if (Word(b, at) == 0xFFFF) {
            // The closing tag is a bare header, and nothing may follow it.
            EXPECT_EQ(at + 6, b.size());
            break;
        }
        const std::size_t cb = Word(b, at + 4);
        // The length counts the tag's own header. This also keeps the loop moving: a length of 0
        // would leave it at the same tag forever.
        ASSERT_GE(cb, 6u);
        ASSERT_LE(at + cb, b.size());
        const std::uint16_t item = Word(b, at + 2);
        if (Word(b, at) != 0x8000) {
            // A tag refers either to an existing table slot or to 0xFFFF, which stands for no
            // slot.
            EXPECT_TRUE(item == 0xFFFF || item < count);
        }
        at += cb;
    }
}

TEST(GroupFileWriter, WordsSumToZeroAndOffsetsPointInside) {
    for (const GroupFile& group : SampleGroups()) {
        SCOPED_TRACE(group.name);
        const auto bytes = EncodeGroupFile(group);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 4), "PMCC");
        EXPECT_EQ(WordSum(*bytes), 0);
        EXPECT_EQ(Word(*bytes, 32), group.items.size());
        ExpectOffsetsInside(*bytes);
    }
}

TEST(GroupFileWriter, IconMatchesTheGroupsBitmapFormat) {
    for (const GroupFile& group : SampleGroups()) {
        SCOPED_TRACE(group.name);
        const auto bytes = EncodeGroupFile(group);
        ASSERT_TRUE(bytes.has_value());
        const Bytes& b = *bytes;
        const unsigned bpp = b[28];
        const unsigned planes = b[29];
        for (std::size_t i = 0; i < group.items.size(); ++i) {
            const std::size_t rec = Word(b, 34 + 2 * i);
            const std::size_t header = Word(b, rec + 12);
            // Rows are padded to whole 16-bit words: 32 pixels at 4 bits give 143 / 16 * 2 = 16
            // bytes, at 1 bit 47 / 16 * 2 = 4.
            const std::size_t rowBytes = (32 * bpp + 15) / 16 * 2;
            EXPECT_EQ(Word(b, header + 4), 32);  // width
            EXPECT_EQ(Word(b, header + 6), 32);  // height
            EXPECT_EQ(Word(b, header + 8), rowBytes);
            EXPECT_EQ(b[header + 10], planes);
            EXPECT_EQ(b[header + 11], bpp);
            EXPECT_EQ(Word(b, rec + 10), rowBytes * 32 * planes);  // XOR plane
            EXPECT_EQ(Word(b, rec + 8), 4u * 32);                  // AND mask, 1 bit a pixel
        }
    }
}

TEST(GroupFileWriter, PlainIconIsAFramedSquareWithATransparentMargin) {
    const auto icon = MakePlainIcon(4, 1);
    // 32 rows of 4 mask bytes and 32 rows of 16 colour bytes. These are ASSERTs because the
    // indexing below has no bounds check.
    ASSERT_EQ(icon.andPlane.size(), 128u);
    ASSERT_EQ(icon.xorPlane.size(), 512u);
    EXPECT_EQ(icon.andPlane[0], 0xFF);           // row 0 transparent
    // A set mask bit means transparent. 0xC0 is binary 11000000, the two leftmost pixels; 0x03 in
    // the row's last byte is the two rightmost.
    EXPECT_EQ(icon.andPlane[16 * 4 + 0], 0xC0);  // row 16: two margin pixels, then opaque
    EXPECT_EQ(icon.andPlane[16 * 4 + 3], 0x03);
    // A row has 16 bytes with two pixels in each, so row 16 starts at 256, byte 1 holds pixels 2
    // and 3, and byte 8 holds pixels 16 and 17.
    EXPECT_EQ(icon.xorPlane[16 * 16 + 1], 0x11);  // frame colour 1 at pixels 2 and 3
    EXPECT_EQ(icon.xorPlane[16 * 16 + 8], 0xBB);  // face colour 11 in the middle
}

TEST(GroupFileReader, RoundTripKeepsEverything) {
    for (const GroupFile& group : SampleGroups()) {
        SCOPED_TRACE(group.name);
        const auto bytes = EncodeGroupFile(group);
        ASSERT_TRUE(bytes.has_value());
        std::string error;
        const auto back = DecodeGroupFile(*bytes, &error);
        ASSERT_TRUE(back.has_value()) << error;
        EXPECT_EQ(back->name, group.name);
        EXPECT_EQ(back->showCommand, group.showCommand);
        EXPECT_EQ(back->normalLeft, group.normalLeft);
        EXPECT_EQ(back->normalTop, group.normalTop);
        EXPECT_EQ(back->normalRight, group.normalRight);
        EXPECT_EQ(back->normalBottom, group.normalBottom);
        EXPECT_EQ(back->minX, group.minX);
        EXPECT_EQ(back->minY, group.minY);
        EXPECT_EQ(back->bitsPerPixel, group.bitsPerPixel);
        EXPECT_EQ(back->planes, group.planes);
        ASSERT_EQ(back->items.size(), group.items.size());
        for (std::size_t i = 0; i < group.items.size(); ++i) {
            const GroupItem& a = group.items[i];
            const GroupItem& b = back->items[i];
            EXPECT_EQ(b.name, a.name);
            EXPECT_EQ(b.command, a.command);
            EXPECT_EQ(b.iconPath, a.iconPath);
            EXPECT_EQ(b.iconIndex, a.iconIndex);
            EXPECT_EQ(b.x, a.x);
            EXPECT_EQ(b.y, a.y);
            EXPECT_EQ(b.icon.header, a.icon.header);
            EXPECT_EQ(b.icon.xorPlane, a.icon.xorPlane);
            EXPECT_EQ(b.icon.andPlane, a.icon.andPlane);
            EXPECT_EQ(b.icon.resourceBytes, a.icon.resourceBytes);
            EXPECT_EQ(b.workingDir, a.workingDir);
            EXPECT_EQ(b.hotKey, a.hotKey);
            EXPECT_EQ(b.minimized, a.minimized);
        }
        ASSERT_EQ(back->otherTags.size(), group.otherTags.size());
        for (std::size_t i = 0; i < group.otherTags.size(); ++i) {
            EXPECT_EQ(back->otherTags[i].id, group.otherTags[i].id);
            EXPECT_EQ(back->otherTags[i].item, group.otherTags[i].item);
            // Tag bodies are padded to whole words.
            Bytes expected = group.otherTags[i].data;
            // The odd sample body {1, 2, 3} comes back as {1, 2, 3, 0}. The reader can't tell the
            // padding from data, so the added zero stays.
            if (expected.size() % 2 != 0) {
                expected.push_back(0);
            }
            EXPECT_EQ(back->otherTags[i].data, expected);
        }
        // Writing what was read gives the same bytes.
        EXPECT_EQ(EncodeGroupFile(*back), bytes);
    }
}

TEST(GroupFileReader, FileWithoutTagSectionIsWhole) {
    GroupFile group = SampleGroups()[1];
    auto bytes = *EncodeGroupFile(group);
    // The word at offset 6 is the length of the group segment, which is also where the tags begin,
    // so this removes exactly the tags. The removed words counted towards the sum, hence the new
    // checksum.
    bytes.resize(Word(bytes, 6));
    FixChecksum(bytes);
    const auto back = DecodeGroupFile(bytes);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->items.size(), 1u);
    EXPECT_EQ(back->items[0].name, "Halvana Online");
}

TEST(GroupFileReader, EmptyTableSlotsAreSkippedAndTagsFollowTheirItems) {
    // Slot 0 empty, slot 1 holds the item; its working-folder tag names slot 1.
    GroupFile group;
    group.name = "G";
    GroupItem item = Item("X", "X.EXE", 1, 2);
    item.workingDir = "C:\\X";
    group.items.push_back(item);
    // The same item twice: once slot 0 is cleared, slot 1 still has a full record, and a tag moved
    // over to it names the same folder as its own.
    group.items.push_back(item);
    auto bytes = *EncodeGroupFile(group);
    PutWord(bytes, 34, 0);
    // The tag of item 0 now names a missing slot: refused; retarget it at slot 1.
    std::size_t at = Word(bytes, 6);
    bool retargeted = false;
    while (Word(bytes, at) != 0xFFFF) {
        if (Word(bytes, at) == 0x8101 && Word(bytes, at + 2) == 0) {
            // Works on a copy with a matching checksum, so the refusal comes from the tag that
            // names the empty slot, while the walk goes on over the unchanged bytes.
            EXPECT_FALSE(DecodeGroupFile([&] {
                             Bytes copy = bytes;
                             FixChecksum(copy);
                             return copy;
                         }())
                             .has_value());
            PutWord(bytes, at + 2, 1);
            retargeted = true;
        }
        at += Word(bytes, at + 4);
    }
    // Without a folder tag for item 0 the loop would have tested nothing, so that has to fail
    // here.
    ASSERT_TRUE(retargeted);
    FixChecksum(bytes);
    const auto back = DecodeGroupFile(bytes);
    ASSERT_TRUE(back.has_value());
    // The empty slot takes no place in the result: slot 1 becomes items[0], and its tag has to be
    // matched by slot number, not by position in the list.
    ASSERT_EQ(back->items.size(), 1u);
    EXPECT_EQ(back->items[0].workingDir, "C:\\X");
}

TEST(GroupFileReader, EveryCutFileIsRefused) {
    const auto bytes = *EncodeGroupFile(SampleGroups()[2]);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        std::string error;
        EXPECT_FALSE(DecodeGroupFile(cut, &error).has_value()) << "cut at " << size;
        EXPECT_FALSE(error.empty());
        // Even with a checksum that fits, a cut file does not pass for a whole one.
        if (size >= 34) {
            FixChecksum(cut);
            const auto decoded = DecodeGroupFile(cut);
            // A cut exactly at the end of the group segment leaves a file without tags, which is
            // valid once its checksum fits, so that one size is exempt.
            if (size != Word(bytes, 6)) {
                EXPECT_FALSE(decoded.has_value()) << "cut at " << size << " with checksum";
            }
        }
    }
}

// One way to spoil a valid file, with the complaint it must cause. To add a case, add a row to the
// table.
struct Damage {
    const char* what;
    // A plain function pointer, so the lambdas in the table can't capture anything; they find
    // their offsets from the bytes they are given.
    void (*apply)(Bytes&);
    // True where a structure check must catch the damage; false leaves the sum wrong so that the
    // checksum check itself is tested.
    bool fixChecksum;
    const char* reason;  // part of the error text
};

TEST(GroupFileReader, DamagedFilesAreRefusedWithAReason) {
    const Damage cases[] = {
        {"wrong identifier", [](Bytes& b) { b[0] = 'X'; }, true, "PMCC"},
        {"a flipped byte", [](Bytes& b) { b[b.size() / 2] ^= 0x10; }, false, "checksum"},
        {"group name outside", [](Bytes& b) { PutWord(b, 22, 0xFFF0); }, true, "group name"},
        {"group longer than the file",
         [](Bytes& b) { PutWord(b, 6, static_cast<std::uint16_t>(b.size() + 2)); }, true,
         "past the end"},
        {"item table past the group", [](Bytes& b) { PutWord(b, 32, 0x7FFF); }, true, "item table"},
        {"item record outside",
         [](Bytes& b) { PutWord(b, 34, static_cast<std::uint16_t>(Word(b, 6) - 4)); }, true,
         "record"},
        {"icon plane outside",
         [](Bytes& b) {
             const std::size_t rec = Word(b, 34);
             // 0xFF00 bytes of colour plane can't fit behind any plane offset in this small group.
             PutWord(b, rec + 10, 0xFF00);
         },
         true, "icon"},
        {"item text outside",
         [](Bytes& b) {
             const std::size_t rec = Word(b, 34);
             // The group length used as an offset is the first byte past the segment. That byte
             // still exists in the file, so the text must be checked against the group and not the
             // file size.
             PutWord(b, rec + 20, Word(b, 6));
         },
         true, "text"},
        {"tag section not ended", [](Bytes& b) { b.resize(b.size() - 6); }, true, "not ended"},
        {"tag running past the end",
         [](Bytes& b) {
             const std::size_t at = Word(b, 6);
             PutWord(b, at + 4, 0x7000);
         },
         true, "past the end"},
        {"tag shorter than its header",
         [](Bytes& b) {
             const std::size_t at = Word(b, 6);
             // Less than the 6 bytes of the tag header; the reader reports it with the same words
             // as a tag that is too long.
             PutWord(b, at + 4, 2);
         },
         true, "past the end"},
        {"no PMCC tag first",
         [](Bytes& b) {
             const std::size_t at = Word(b, 6);
             PutWord(b, at, 0x8101);
         },
         true, "PMCC tag"},
    };
    const auto original = *EncodeGroupFile(SampleGroups()[2]);
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        // Each case starts from a fresh copy, so damage doesn't add up from one row to the next.
        Bytes b = original;
        d.apply(b);
        if (d.fixChecksum) {
            FixChecksum(b);
        }
        std::string error;
        EXPECT_FALSE(DecodeGroupFile(b, &error).has_value());
        // Matching the reason shows that the intended check refused the file and not some other
        // one.
        EXPECT_NE(error.find(d.reason), std::string::npos) << error;
    }
}

TEST(GroupFileWriter, RefusesAGroupBeyondSixtyFourKilobytes) {
    GroupFile group;
    group.name = "Big";
    // Each item carries a 640-byte icon: about a hundred items fill the 16-bit offsets.
    for (int i = 0; i < 120; ++i) {
        // The icons alone take 120 * 640 = 76800 bytes, more than a 16-bit offset can reach.
        group.items.push_back(Item("Item " + std::to_string(i), "C:\\APP.EXE", 0, 0));
    }
    std::string error;
    EXPECT_FALSE(EncodeGroupFile(group, &error).has_value());
    EXPECT_NE(error.find("64 KB"), std::string::npos) << error;

    // Half the items need 60 * 640 = 38400 bytes for icons, which leaves room for records and
    // texts, so the same kind of group now has to encode.
    group.items.resize(60);
    const auto fits = EncodeGroupFile(group);
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(WordSum(*fits), 0);
    ExpectOffsetsInside(*fits);
}

}  // namespace

namespace {

TEST(GroupFileReader, HostileBytesNeverReadOutsideTheFile) {
    // Random words written anywhere, with the checksum made to fit, so that the structure
    // checks are what stands between the reader and the bytes (run under the sanitizers).
    const auto original = *EncodeGroupFile(SampleGroups()[2]);
    // A fixed seed repeats the same damaged files on each run of a build, so a failure can be
    // reproduced.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // The unsigned arithmetic wraps modulo 2^32 by design. The result comes from the upper
        // bits, which vary better than the low ones in this kind of generator, and lies in 0 to
        // 32767.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes b = original;
        const int changes = 1 + static_cast<int>(next() % 3);
        for (int c = 0; c < changes; ++c) {
            // Picks an even offset from 6 up, so the identifier and the checksum word stay
            // untouched, while lengths, counts, offsets and tags can all be hit.
            const std::size_t at = 6 + (next() % ((b.size() - 6) / 2)) * 2;
            // A draw has only 15 bits; doubling it and adding one more random bit covers the full
            // range 0 to 65535.
            PutWord(b, at, static_cast<std::uint16_t>(next() * 2 + (next() & 1)));
        }
        FixChecksum(b);
        std::string error;
        const auto group = DecodeGroupFile(b, &error);
        if (group) {
            ++accepted;
            // Whatever was accepted can be written again as a well-formed file.
            const auto again = EncodeGroupFile(*group);
            // The decoder must not return a group that the encoder would refuse, however odd the
            // values it was read from.
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(WordSum(*again), 0);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    // Changes inside texts and icons are harmless: some files must have passed.
    EXPECT_GT(accepted, 0);
}

}  // namespace
