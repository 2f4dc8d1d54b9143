#include "platform/gdi/font_face.h"

#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/shared_library.h"

namespace win::gdi::detail {

namespace {

constexpr int kPointSize = 8;
constexpr int kDpi = 96;

// Windows-1252 positions 0x80..0x9F as Unicode (0: none).
constexpr char32_t kAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

struct FreeTypeCalls {
    decltype(&::FT_Init_FreeType) Init = nullptr;
    decltype(&::FT_Done_FreeType) Done = nullptr;
    decltype(&::FT_New_Face) NewFace = nullptr;
    decltype(&::FT_Done_Face) DoneFace = nullptr;
    decltype(&::FT_Set_Char_Size) SetCharSize = nullptr;
    decltype(&::FT_Load_Char) LoadChar = nullptr;
};

struct Loaded {
    bool tried = false;
    bool ready = false;
    SharedLibrary library;
    FreeTypeCalls calls;
};

Loaded& State() {
    static Loaded loaded;
    return loaded;
}

// One FreeType for the process, opened from the first library asked for.
const FreeTypeCalls* Calls(const char* library) {
    Loaded& loaded = State();
    if (!loaded.tried) {
        loaded.tried = true;
        std::string why;
        SharedLibrary& lib = loaded.library;
        FreeTypeCalls& c = loaded.calls;
        loaded.ready = lib.Open(library, &why) && lib.Bind(c.Init, "FT_Init_FreeType", &why) &&
                       lib.Bind(c.Done, "FT_Done_FreeType", &why) &&
                       lib.Bind(c.NewFace, "FT_New_Face", &why) &&
                       lib.Bind(c.DoneFace, "FT_Done_Face", &why) &&
                       lib.Bind(c.SetCharSize, "FT_Set_Char_Size", &why) &&
                       lib.Bind(c.LoadChar, "FT_Load_Char", &why);
    }
    return loaded.ready ? &loaded.calls : nullptr;
}

// FreeType when a face has opened it, without opening it.
const FreeTypeCalls* Opened() {
    return State().ready ? &State().calls : nullptr;
}

}  // namespace

const char* FreeTypeLibraryName() {
    return NUV_FREETYPE_LIBRARY;
}

FontFace::~FontFace() {
    const FreeTypeCalls* ft = Opened();
    if (ft == nullptr) {
        return;
    }
    if (face_ != nullptr) {
        ft->DoneFace(static_cast<FT_Face>(face_));
    }
    if (library_ != nullptr) {
        ft->Done(static_cast<FT_Library>(library_));
    }
}

bool FontFace::Open(const std::string& fontPath, const char* library) {
    const FreeTypeCalls* ft = Calls(library);
    FT_Library lib = nullptr;
    if (ft == nullptr || ft->Init(&lib) != 0) {
        return false;
    }
    FT_Face face = nullptr;
    if (ft->NewFace(lib, fontPath.c_str(), 0, &face) != 0) {
        ft->Done(lib);
        return false;
    }
    library_ = lib;
    face_ = face;
    ft->SetCharSize(face, 0, kPointSize * 64, kDpi, kDpi);
    ascent_ = static_cast<int>((face->size->metrics.ascender + 32) >> 6);
    int descent = static_cast<int>((-face->size->metrics.descender + 32) >> 6);
    height_ = ascent_ + descent;
    return true;
}

std::string FontFace::LibraryFile() const {
    const FreeTypeCalls* ft = Opened();
    Dl_info info;
    if (ft == nullptr || dladdr(reinterpret_cast<void*>(ft->Init), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}

Glyph FontFace::Render(unsigned char ansi) const {
    Glyph g;
    g.advance = height_ / 2;
    if (face_ == nullptr) {
        return g;
    }
    char32_t code = ansi;
    if (ansi >= 0x80 && ansi < 0xA0) {
        code = kAnsiHigh[ansi - 0x80];
    }
    if (code == 0 || ansi < 0x20) {
        return g;
    }
    FT_Face face = static_cast<FT_Face>(face_);
    if (Opened()->LoadChar(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
        return g;
    }
    FT_GlyphSlot slot = face->glyph;
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(slot->bitmap.width);
    g.height = static_cast<int>(slot->bitmap.rows);
    g.bits.assign(static_cast<std::size_t>(g.width) * g.height, 0);
    for (int y = 0; y < g.height; ++y) {
        const unsigned char* row = slot->bitmap.buffer + y * slot->bitmap.pitch;
        for (int x = 0; x < g.width; ++x) {
            bool on = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                          ? ((row[x / 8] >> (7 - x % 8)) & 1) != 0
                          : row[x] >= 128;
            g.bits[static_cast<std::size_t>(y) * g.width + x] = on ? 1 : 0;
        }
    }
    return g;
}

}  // namespace win::gdi::detail
