// The system font's measures taken by the build, so that a run that only lays out and measures
// text need not open FreeType and the font. They hold only for the font file and the FreeType
// they were taken from: both are recognised by path, size, modification time and inode, and
// anything else is measured afresh.
#pragma once

namespace win::gdi::detail {

struct FileIdentity {
    const char* path;
    long long size;
    long long modifiedSeconds;
    long long modifiedNanoseconds;
    unsigned long long inode;
};

struct BakedFont {
    FileIdentity font;
    FileIdentity freetype;
    int ascent;
    int height;
    int advances[256];
};

// The measures the build took, or nullptr when it could take none.
const BakedFont* Baked();

// Whether the file at identity.path is still the one described.
bool SameFile(const FileIdentity& identity);

}  // namespace win::gdi::detail
