// Takes the system font's measures at build time and writes them as a source file, with what
// identifies the font file and the FreeType they were taken from:
//   nuv_font_metrics FONT OUTPUT.cpp
// Without the font or FreeType it writes a file that holds no measures; the runs then measure.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gdi/font_face.h"

namespace {

using win::gdi::detail::FontFace;

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

bool Identity(const std::string& path, std::string* out) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        return false;
    }
    std::ostringstream text;
    text << "{" << Quoted(path) << ", " << st.st_size << "LL, " << st.st_mtim.tv_sec << "LL, "
         << st.st_mtim.tv_nsec << "LL, " << st.st_ino << "ULL}";
    *out = text.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: nuv_font_metrics FONT OUTPUT.cpp\n");
        return 2;
    }
    const std::string font = argv[1];
    std::ostringstream body;
    body << "// Made by the build (cmake/font_metrics.cpp) from " << font << ".\n"
         << "#include \"platform/gdi/baked_font.h\"\n\n"
         << "namespace win::gdi::detail {\n\n";
    FontFace face;
    std::string fontId, libraryId;
    if (face.Open(font, win::gdi::detail::FreeTypeLibraryName()) && Identity(font, &fontId) &&
        Identity(face.LibraryFile(), &libraryId)) {
        body << "namespace {\nconstexpr BakedFont kBaked{\n    " << fontId << ",\n    " << libraryId
             << ",\n    " << face.ascent() << ",\n    " << face.height() << ",\n    {";
        for (int c = 0; c < 256; ++c) {
            body << (c % 16 == 0 ? "\n        " : " ")
                 << face.Render(static_cast<unsigned char>(c)).advance << ",";
        }
        body
            << "\n    }};\n}  // namespace\n\nconst BakedFont* Baked() {\n    return &kBaked;\n}\n";
    } else {
        body << "const BakedFont* Baked() {\n    return nullptr;\n}\n";
    }
    body << "\n}  // namespace win::gdi::detail\n";
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << body.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "nuv_font_metrics: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
