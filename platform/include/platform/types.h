// Win16 data types and constants shared by every platform service.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using BOOL = int;

// Handles are 16-bit, as on Win16: DDE packs them into message parameters.
using HANDLE = WORD;
using HWND = WORD;
using HGLOBAL = WORD;
using HINSTANCE = WORD;
using HMODULE = WORD;
using HRSRC = WORD;
using HICON = WORD;
using ATOM = WORD;

using HFILE = int;
inline constexpr HFILE HFILE_ERROR = -1;

using WPARAM = WORD;
using LPARAM = LONG;
using LRESULT = LONG;

// BOOL is a plain int, so a nonzero value other than 1 tests as true yet does not equal TRUE.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// A negative LPARAM or LONG converts to DWORD modulo 2^32, so both halves come back unchanged.
constexpr WORD LOWORD(DWORD v) {
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(DWORD v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr BYTE LOBYTE(WORD v) {
    return static_cast<BYTE>(v & 0xFF);
}
constexpr BYTE HIBYTE(WORD v) {
    return static_cast<BYTE>((v >> 8) & 0xFF);
}
// Each half is widened to DWORD first, because a WORD would promote to signed int and a high half
// from 0x8000 up would shift into the sign bit. MAKELPARAM(0x1234, 0x8000) gives the bits
// 0x80001234, a negative LPARAM.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
constexpr LONG MAKELONG(WORD lo, WORD hi) {
    return MAKELPARAM(lo, hi);
}

// Coordinates are host ints, wider than Win16's 16 bits, so this cannot overlay a 16-bit record.
struct POINT {
    int x = 0;
    int y = 0;
};

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

}  // namespace win
