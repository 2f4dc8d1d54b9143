// The screen: window frames and captions drawn around each top-level window's surface, the
// surfaces composed in stacking order, and the composed screen written as PNG.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/gdi/internal.h"
#include "platform/shared_library.h"
#include "platform/windows_inspect.h"

namespace win {

namespace gdi {

namespace {

// The background that shows wherever no window covers the screen. Pixels in the composed image are
// 0xRRGGBB, the layout that WritePng takes apart.
constexpr std::uint32_t kDesktop = 0x404040;

// libpng, opened when the first picture is written: most runs write none.
struct PngCalls {
    decltype(&::png_create_write_struct) CreateWriteStruct = nullptr;
    decltype(&::png_create_info_struct) CreateInfoStruct = nullptr;
    decltype(&::png_destroy_write_struct) DestroyWriteStruct = nullptr;
    decltype(&::png_set_longjmp_fn) SetLongjmpFn = nullptr;
    decltype(&::png_init_io) InitIo = nullptr;
    decltype(&::png_set_IHDR) SetIhdr = nullptr;
    decltype(&::png_write_info) WriteInfo = nullptr;
    decltype(&::png_write_row) WriteRow = nullptr;
    decltype(&::png_write_end) WriteEnd = nullptr;
};

const PngCalls* Png() {
    static SharedLibrary library;
    static PngCalls calls;
    static const bool ready = [] {
        std::string why;
        SharedLibrary& l = library;
        PngCalls& c = calls;
        return l.Open(NUV_LIBPNG_LIBRARY, &why) &&
               l.Bind(c.CreateWriteStruct, "png_create_write_struct", &why) &&
               l.Bind(c.CreateInfoStruct, "png_create_info_struct", &why) &&
               l.Bind(c.DestroyWriteStruct, "png_destroy_write_struct", &why) &&
               l.Bind(c.SetLongjmpFn, "png_set_longjmp_fn", &why) &&
               l.Bind(c.InitIo, "png_init_io", &why) && l.Bind(c.SetIhdr, "png_set_IHDR", &why) &&
               l.Bind(c.WriteInfo, "png_write_info", &why) &&
               l.Bind(c.WriteRow, "png_write_row", &why) &&
               l.Bind(c.WriteEnd, "png_write_end", &why);
    }();
    return ready ? &calls : nullptr;
}

// The frame around a top-level window's client area: a border, and a caption bar with the
// title and the system-menu box when the style has them.
void DrawNonClient(const inspect::WindowInfo& info, bool active) {
    int w = info.window.right - info.window.left;
    int h = info.window.bottom - info.window.top;
    // The client rectangle is moved from screen coordinates to ones relative to the window's
    // corner, which the whole-window context draws in.
    RECT client{info.client.left - info.window.left, info.client.top - info.window.top,
                info.client.right - info.window.left, info.client.bottom - info.window.top};
    // A client that fills the window leaves no room for a frame. Returning here also comes before
    // anything that would need releasing.
    if (client.left == 0 && client.top == 0 && client.right == w && client.bottom == h) {
        return;
    }
    HDC dc = detail::WholeWindowContext(info.handle);
    if (dc == 0) {
        return;
    }
    HBRUSH face = CreateSolidBrush(RGB(192, 192, 192));
    RECT whole{0, 0, w, h};
    // The border parts only: above, below, left and right of the client.
    RECT parts[4] = {{0, 0, w, client.top},
                     {0, client.bottom, w, h},
                     {0, client.top, client.left, client.bottom},
                     {client.right, client.top, w, client.bottom}};
    for (const RECT& r : parts) {
        FillRect(dc, &r, face);
    }
    FrameRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // WS_CAPTION is made of two bits, so the full mask is compared; a plain non-zero test would
    // also accept a window that has just a border.
    if ((info.style & WS_CAPTION) == WS_CAPTION) {
        RECT bar = detail::CaptionBarOf(client);
        if (bar.bottom > bar.top) {
            detail::DrawCaption(dc, bar, info.text, active, (info.style & WS_SYSMENU) != 0);
        }
    }
    DeleteObject(face);
    ReleaseDC(info.handle, dc);
}

}  // namespace

namespace detail {

// Takes a client rectangle relative to the window, so client.left is the border's thickness and
// serves as the bar's top as well. A client starting at 4,23 gives a bar from row 4 up to row 22,
// with the rule in row 22. The result is empty when there is no room for a caption.
RECT CaptionBarOf(const RECT& client) {
    // The border is as wide at the top as at the sides; the rule under the bar is the last
    // row above the client.
    return RECT{client.left, client.left, client.right, client.top - 1};
}

// A square at the left end of the bar, as wide as the bar is high. Drawing and hit testing both
// use it, so the box is found where it is drawn.
RECT SystemMenuBoxOf(const RECT& bar) {
    return RECT{bar.left, bar.top, bar.left + (bar.bottom - bar.top), bar.bottom};
}

// Draws the bar, its rule, the optional menu box and the centred title. The rule lies at
// bar.bottom, one row outside the rectangle given, so the caller must leave that row free.
// DrawMessageBox uses this too.
void DrawCaption(HDC dc, const RECT& bar, const std::string& title, bool active, bool systemMenu) {
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    HBRUSH caption = CreateSolidBrush(active ? RGB(0, 0, 128) : RGB(128, 128, 128));
    FillRect(dc, &bar, caption);
    DeleteObject(caption);
    RECT rule{bar.left, bar.bottom, bar.right, bar.bottom + 1};
    FillRect(dc, &rule, black);
    int barHeight = bar.bottom - bar.top;
    int textLeft = bar.left;
    if (systemMenu) {
        // A grey box holding a white bar with a black outline and a grey shadow.
        RECT box = SystemMenuBoxOf(bar);
        HBRUSH face = CreateSolidBrush(RGB(192, 192, 192));
        HBRUSH shadow = CreateSolidBrush(RGB(128, 128, 128));
        FillRect(dc, &box, face);
        FrameRect(dc, &box, black);
        int mid = box.top + barHeight / 2;
        // The dash is three rows high around the middle of the box. Its shadow is the same
        // rectangle moved by one pixel and is filled first, so that a grey edge remains at the
        // right and below.
        RECT dash{box.left + 3, mid - 2, box.right - 4, mid + 1};
        RECT dashShadow{dash.left + 1, dash.top + 1, dash.right + 1, dash.bottom + 1};
        FillRect(dc, &dashShadow, shadow);
        FillRect(dc, &dash, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        FrameRect(dc, &dash, black);
        DeleteObject(shadow);
        DeleteObject(face);
        textLeft = box.right;
    }
    int tw = LOWORD(GetTextExtent(dc, title.c_str(), static_cast<int>(title.size())));
    // The height is measured on a fixed letter, so it does not depend on the title, which may be
    // empty.
    int th = HIWORD(GetTextExtent(dc, "X", 1));
    // The title is centred in the space right of the menu box. One that is too long starts left of
    // that space, and the clip cuts it at both ends so it cannot run over the box.
    int tx = textLeft + (bar.right - textLeft - tw) / 2;
    int ty = bar.top + (barHeight - th) / 2;
    RECT textClip{textLeft, bar.top, bar.right, bar.bottom};
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    ExtTextOut(dc, tx, ty, ETO_CLIPPED, &textClip, title.c_str(), static_cast<UINT>(title.size()),
               nullptr);
}

}  // namespace detail

// Gives the menu box's place on the screen. It returns false for a child window, a missing caption
// or system-menu style, or a bar without height, and leaves onScreen unwritten in those cases.
bool SystemMenuBox(HWND top, RECT* onScreen) {
    inspect::WindowInfo info;
    if (!inspect::Describe(top, &info) || info.parent != 0 ||
        (info.style & (WS_CAPTION | WS_SYSMENU)) != (WS_CAPTION | WS_SYSMENU)) {
        return false;
    }
    RECT client{info.client.left - info.window.left, info.client.top - info.window.top,
                info.client.right - info.window.left, info.client.bottom - info.window.top};
    RECT box = detail::SystemMenuBoxOf(detail::CaptionBarOf(client));
    if (box.bottom <= box.top) {
        return false;
    }
    *onScreen = RECT{box.left + info.window.left, box.top + info.window.top,
                     box.right + info.window.left, box.bottom + info.window.top};
    return true;
}

// Builds the screen image from the window surfaces. With underBox set, no window counts as active
// and the captions are all drawn grey, as beneath a message box.
Image ComposeScreen(bool underBox) {
    int width = std::max(1, GetDeviceCaps(0, HORZRES));
    int height = std::max(1, GetDeviceCaps(0, VERTRES));
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height, kDesktop);
    // Has to come before the surfaces are read below, so that the copies show current contents.
    BringScreenUpToDate();
    std::vector<HWND> tops = inspect::TopLevelWindows();
    // The topmost visible window is the active one.
    HWND active = 0;
    // The list runs from the bottom of the stack to the top, so the last match is the topmost
    // window. The copying loop relies on the same order to let later windows cover earlier ones.
    for (HWND top : underBox ? std::vector<HWND>{} : tops) {
        inspect::WindowInfo info;
        if (inspect::Describe(top, &info) && info.visible && !info.iconic) {
            active = top;
        }
    }
    for (HWND top : tops) {
        inspect::WindowInfo info;
        if (!inspect::Describe(top, &info) || !info.visible || info.iconic) {
            continue;
        }
        DrawNonClient(info, top == active);
        detail::Surface* s = detail::ExistingSurface(top);
        if (s == nullptr) {
            continue;
        }
        bool palette = detail::Kind() == detail::DeviceKind::Palette;
        std::uint32_t lookup[256];
        // On a palette device the surface holds indexes. Converting the 256 possible values once
        // per window saves a conversion for each pixel.
        if (palette) {
            for (std::uint32_t i = 0; i < 256; ++i) {
                lookup[i] = detail::DeviceToRgb(i);
            }
        }
        // Limits the columns to those on the screen. A window 200 wide at left -10 on a 640-pixel
        // screen is copied from x0 = 10 to x1 = 200 and lands in columns 0 to 189.
        int x0 = std::max(0, -info.window.left);
        int x1 = std::min(s->width, width - info.window.left);
        for (int y = 0; y < s->height; ++y) {
            int sy = info.window.top + y;
            if (sy < 0 || sy >= height || x1 <= x0) {
                continue;
            }
            const std::uint32_t* from = &s->At(0, y);
            // The target is offset by the window's left edge, so the same x indexes both the
            // surface row and the screen row.
            std::uint32_t* to =
                &image.pixels[static_cast<std::size_t>(sy) * width + info.window.left];
            for (int x = x0; x < x1; ++x) {
                to[x] = palette ? lookup[from[x] & 0xFF] : (from[x] & 0xFFFFFF);
            }
        }
    }
    return image;
}

bool WritePng(const Image& image, const std::string& hostPath) {
    if (image.width <= 0 || image.height <= 0) {
        return false;
    }
    const PngCalls* calls = Png();
    if (calls == nullptr) {
        return false;
    }
    const PngCalls& pc = *calls;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(hostPath.c_str(), "wb"), &std::fclose);
    if (!file) {
        return false;
    }
    png_structp png = pc.CreateWriteStruct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = pc.CreateInfoStruct(png);
    if (info == nullptr) {
        pc.DestroyWriteStruct(&png, nullptr);
        return false;
    }
    std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
    // What png_jmpbuf does, through the opened library.
    if (setjmp(*pc.SetLongjmpFn(png, longjmp, sizeof(jmp_buf)))) {
        pc.DestroyWriteStruct(&png, &info);
        return false;
    }
    pc.InitIo(png, file.get());
    pc.SetIhdr(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    pc.WriteInfo(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t p = image.At(x, y);
            row[3 * x] = static_cast<png_byte>(p >> 16);
            row[3 * x + 1] = static_cast<png_byte>(p >> 8);
            row[3 * x + 2] = static_cast<png_byte>(p);
        }
        pc.WriteRow(png, row.data());
    }
    pc.WriteEnd(png, nullptr);
    pc.DestroyWriteStruct(&png, &info);
    return true;
}

// Clears the module's state in order of dependence: contexts go before the surfaces they draw
// into, and the device goes last.
void ResetGdi() {
    detail::ResetDeferral();
    detail::ResetContexts();
    detail::ResetSurfaces();
    detail::ResetObjects();
    detail::ResetDevice();
}

}  // namespace gdi

}  // namespace win
