// The group-file reader on any bytes. A group that decodes encodes again, and the encoded file
// decodes to the same group.
#include <string>

#include "harness.h"
#include "platform/progman/groupfile.h"

namespace {

using namespace win::progman;

bool SameIcon(const GroupIcon& a, const GroupIcon& b) {
    return a.header == b.header && a.xorPlane == b.xorPlane && a.andPlane == b.andPlane &&
           a.resourceBytes == b.resourceBytes;
}

// The icon's index and its contents are compared separately, so an item that keeps its index but
// gets other pixels still counts as changed.
bool SameItem(const GroupItem& a, const GroupItem& b) {
    return a.x == b.x && a.y == b.y && a.iconIndex == b.iconIndex && SameIcon(a.icon, b.icon) &&
           a.name == b.name && a.command == b.command && a.iconPath == b.iconPath &&
           a.workingDir == b.workingDir && a.hotKey == b.hotKey && a.minimized == b.minimized;
}

// The first difference between two groups, empty when there is none.
std::string Difference(const GroupFile& a, const GroupFile& b) {
    // Returns at the first mismatch, so a group that differs in both name and items is reported by
    // its name only.
    if (a.name != b.name)
        return "the name";
    if (a.showCommand != b.showCommand)
        return "the show command";
    if (a.normalLeft != b.normalLeft || a.normalTop != b.normalTop ||
        a.normalRight != b.normalRight || a.normalBottom != b.normalBottom)
        return "the window rectangle";
    if (a.minX != b.minX || a.minY != b.minY)
        return "the icon position";
    if (a.logPixelsX != b.logPixelsX || a.logPixelsY != b.logPixelsY ||
        a.bitsPerPixel != b.bitsPerPixel || a.planes != b.planes)
        return "the display figures";
    // The counts must agree before the loop, which takes its bound from a alone and would run past
    // the end of a shorter b.items. The tags below follow the same order.
    if (a.items.size() != b.items.size())
        return "the item count";
    // Numbering starts at 0, so a difference in the second item is reported as "item 1".
    for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!SameItem(a.items[i], b.items[i]))
            return "item " + std::to_string(i);
    if (a.otherTags.size() != b.otherTags.size())
        return "the count of other tags";
    for (std::size_t i = 0; i < a.otherTags.size(); ++i)
        if (a.otherTags[i].id != b.otherTags[i].id || a.otherTags[i].item != b.otherTags[i].item ||
            a.otherTags[i].data != b.otherTags[i].data)
            return "tag " + std::to_string(i);
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto group = DecodeGroupFile(bytes);
    // Bytes that do not decode are no finding; the properties below concern only groups the reader
    // accepts.
    if (!group) {
        return 0;
    }
    std::string error;
    const auto encoded = EncodeGroupFile(*group, &error);
    // Each check on a result stands before its first dereference. Check aborts on failure, so the
    // lines after it can rely on the value being there.
    fuzz::Check(encoded.has_value(), "a group that decoded does not encode: " + error);
    // The sum runs over the whole encoded file, so the stored checksum has to cancel all the other
    // words.
    fuzz::Check(WordSum(*encoded) == 0, "an encoded group's checksum does not sum to 0");
    const auto again = DecodeGroupFile(*encoded, &error);
    fuzz::Check(again.has_value(), "an encoded group does not decode: " + error);
    // Groups are compared, not bytes: the encoder may lay the file out differently from the input
    // as long as the decoded group is the same.
    const std::string difference = Difference(*group, *again);
    fuzz::Check(difference.empty(), "decode after encode changes " + difference);
    return 0;
}
