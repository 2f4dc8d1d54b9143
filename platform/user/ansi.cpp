/*
 * Upper-cases Windows-1252 text byte by byte and compares strings without regard to case, all
 * through one character mapping, so a change to that mapping alters conversion and comparison
 * alike.
 */
#include "platform/ansi.h"

namespace win {

char AnsiUpperChar(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') {
        return static_cast<char>(u - 0x20);
    }
    // The accented small letters sit 0x20 above their capitals, except the division sign.
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) {
        return static_cast<char>(u - 0x20);
    }
    switch (u) {
        case 0x9A:  // s caron
            return static_cast<char>(0x8A);
        case 0x9C:  // oe
            return static_cast<char>(0x8C);
        case 0x9E:  // z caron
            return static_cast<char>(0x8E);
        case 0xFF:  // y diaeresis
            return static_cast<char>(0x9F);
        default:
            return c;
    }
}

char* AnsiUpper(char* text) {
    for (char* p = text; *p != '\0'; ++p) {
        *p = AnsiUpperChar(*p);
    }
    return text;
}

// Converts exactly count bytes; a zero byte does not stop it.
UINT AnsiUpperBuff(char* text, UINT count) {
    for (UINT i = 0; i < count; ++i) {
        text[i] = AnsiUpperChar(text[i]);
    }
    return count;
}

// Bytes compare as unsigned, so accented letters sort after ASCII ones. A shorter string sorts
// first: "ab" against "ABC" gives -1.
int lstrcmpi(const char* a, const char* b) {
    for (;; ++a, ++b) {
        auto x = static_cast<unsigned char>(AnsiUpperChar(*a));
        auto y = static_cast<unsigned char>(AnsiUpperChar(*b));
        if (x != y || x == 0) {
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    }
}

}  // namespace win
