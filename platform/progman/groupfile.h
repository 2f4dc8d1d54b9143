// The group file: one Program Manager group with its items, in the layout that Windows 3.1 reads
// (the "PMCC" header with its checksum, the item table, item records with their icons, and the
// tag section). Bytes in, bytes out: no file access here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win::progman {

struct GroupIcon {
    std::vector<std::uint8_t> header;  // the icon's shape header (hot spot, size, row bytes)
    std::vector<std::uint8_t> xorPlane;
    std::vector<std::uint8_t> andPlane;
    std::uint16_t resourceBytes = 0;  // size of the icon resource it was taken from
};

struct GroupItem {
    int x = 0, y = 0;  // lower-left corner of the icon in the group window
    std::uint16_t iconIndex = 0;
    GroupIcon icon;
    std::string name;
    std::string command;
    std::string iconPath;
    // From the tag section.
    std::optional<std::string> workingDir;
    std::optional<std::uint16_t> hotKey;
    bool minimized = false;
};

// A tag this program does not interpret, kept as it was read.
struct GroupTag {
    std::uint16_t id = 0;
    std::uint16_t item = 0xFFFF;
    std::vector<std::uint8_t> data;
};

struct GroupFile {
    std::string name;
    std::uint16_t showCommand = 1;  // a ShowWindow value
    int normalLeft = 0, normalTop = 0, normalRight = 0, normalBottom = 0;
    int minX = 0, minY = 0;
    std::uint16_t logPixelsX = 96, logPixelsY = 96;
    std::uint8_t bitsPerPixel = 4, planes = 1;
    std::vector<GroupItem> items;
    std::vector<GroupTag> otherTags;
};

// A plain 32x32 icon in the group's bitmap format (bits per pixel and planes of the header).
GroupIcon MakePlainIcon(std::uint8_t bitsPerPixel, std::uint8_t planes);

// The file's bytes. nullopt, with a reason in *error, when the group does not fit the format
// (every offset is a 16-bit word, so a group file holds at most 64 KB).
std::optional<std::vector<std::uint8_t>> EncodeGroupFile(const GroupFile& group,
                                                         std::string* error = nullptr);

// Reads a group file. nullopt, with a reason in *error, for anything that is not a whole,
// consistent group file (wrong identifier, checksum, offsets outside the file, ...).
std::optional<GroupFile> DecodeGroupFile(const std::vector<std::uint8_t>& bytes,
                                         std::string* error = nullptr);

// The sum of the file's 16-bit little-endian words (an odd last byte counts as a word of its
// own); 0 for a well-formed group file.
std::uint16_t WordSum(const std::vector<std::uint8_t>& bytes);

}  // namespace win::progman
