// The system font as FreeType gives it: its measures and its glyphs. FreeType is opened when a
// face is first opened, not at process start. Kept apart from the drawing so that the build
// can take the measures the same way (see baked_font.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win::gdi::detail {

inline constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Glyph {
    int advance = 0;
    int left = 0, top = 0;  // bitmap origin relative to the pen on the baseline
    int width = 0, height = 0;
    std::vector<std::uint8_t> bits;  // one byte a pixel, 0 or 1
};

class FontFace {
  public:
    FontFace() = default;
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace();

    // Opens the font at 8 point, 96 dpi, with FreeType opened from library (a name the dynamic
    // linker knows, or a path). False when either cannot be opened: the measures are then the
    // fallback ones and glyphs are empty.
    bool Open(const std::string& fontPath, const char* library);
    bool available() const { return face_ != nullptr; }
    int ascent() const { return ascent_; }
    int height() const { return height_; }
    // The glyph of a Windows-1252 character, unsmoothed.
    Glyph Render(unsigned char ansi) const;
    // The file FreeType was opened from, once Open has opened it.
    std::string LibraryFile() const;

  private:
    void* library_ = nullptr;  // FT_Library
    void* face_ = nullptr;     // FT_Face
    int ascent_ = 10;
    int height_ = 13;
};

// The name the dynamic linker knows FreeType by.
const char* FreeTypeLibraryName();

}  // namespace win::gdi::detail
