// The frame window: a full-screen window with a blue gradient and the banner in its corner,
// the owner of every dialog and message box.
#include "ui/frame.h"

#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/resources.h"
#include "platform/user.h"
#include "ui/dialogs.h"
#include "ui/gauge.h"

using namespace win;

// CreateFrame settles the display depth first, because it decides whether a palette is built, then
// loads the banner and registers the classes before the window exists, since painting can start as
// soon as it does. From then on FRAMEWINDOWPROC drives the work: erasing lays down a flat blue,
// painting adds the gradient and the banner, and palette messages realize the blues again. The
// file-level handles and banner pointers are shared by all these steps. DestroyFrame releases them
// only after the window is gone.
int DisplayDepth = 0;
BOOL UsePalette = FALSE;

namespace {

constexpr const char* kFrameClass = "_NUVSETUP_Frame";
constexpr int kBannerId = 350;
constexpr int kIconId = 300;
constexpr int kFirstTemplate = 200;
constexpr int kLastTemplate = 225;
constexpr int kPaletteBlues = 32;
constexpr int kShadowOffset = 4;

HPALETTE BannerPalette = 0;
HBRUSH FrameBackground = 0;
// Indexed by blue level 0 to 255; filled by BuildPalette and read by PaintGradient only when
// UsePalette is set.
COLORREF BlueShades[256];

// The banner as loaded: the resource's header and its pixels, and the complemented pixels.
const BYTE* BannerInfo = nullptr;
const BYTE* BannerBits = nullptr;
// Set last in LoadBanner, so a null here also tells PaintBanner that there is no usable banner.
BYTE* BannerInverse = nullptr;
int BannerWidth = 0;
int BannerHeight = 0;

// Sorts the display into three classes rather than keeping its exact depth: four planes of 1 bit
// give 4, one plane of 8 bits gives 8 with a palette, and a 16-bit display counts as 24.
void DetermineDisplayDepth() {
    HDC dc = GetDC(0);
    int bits = GetDeviceCaps(dc, BITSPIXEL);
    int colors = GetDeviceCaps(dc, NUMCOLORS);
    int planes = GetDeviceCaps(dc, PLANES);
    ReleaseDC(0, dc);
    int depth = planes * bits;
    UsePalette = FALSE;
    // NUMCOLORS is -1 on devices with more than 8 bits per pixel; as a WORD that is 65535, so it
    // passes the test too.
    if (depth > 8 || static_cast<WORD>(colors) > 256) {
        DisplayDepth = 24;
    } else if (depth < 8) {
        DisplayDepth = 4;
    } else {
        DisplayDepth = 8;
        UsePalette = TRUE;
    }
    LogWrite("Bits per pixel = %d", DisplayDepth);
}

// Brings the templates and the icon into memory ahead of their use. An id without a resource is no
// error, so gaps in the range are allowed.
void LoadTemplatesAndIcon() {
    for (int id = kFirstTemplate; id <= kLastTemplate; ++id) {
        HRSRC found = FindResource(AppInstance, id, RT_DIALOG);
        if (found != 0) {
            LockResource(LoadResource(AppInstance, found));
        } else {
            FindDialogTemplate(id);  // registered templates stay in memory for the run
        }
    }
    HRSRC icon = FindResource(AppInstance, kIconId, RT_ICON);
    if (icon != 0) {
        LockResource(LoadResource(AppInstance, icon));
    }
}

// Puts a little-endian value together byte by byte, so p needs no alignment.
DWORD ReadDword(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

void LoadBanner() {
    HRSRC found = FindResource(AppInstance, kBannerId, RT_BITMAP);
    if (found == 0) {
        return;
    }
    DWORD size = SizeofResource(AppInstance, found);
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(AppInstance, found)));
    BITMAPINFOHEADER header;
    if (bytes == nullptr || !ReadBitmapInfoHeader(bytes, size, &header)) {
        return;
    }
    // Rows of a DIB are padded to 4 bytes: 101 pixels of 4 bits are 404 bits, 51 bytes, stored as
    // 52.
    DWORD rowBytes = ((static_cast<DWORD>(header.biWidth) * header.biBitCount + 7) / 8 + 3) & ~3u;
    DWORD pixelBytes = rowBytes * static_cast<DWORD>(header.biHeight);
    DWORD colorTable = header.biBitCount == 24 ? 0 : 4u * (1u << header.biBitCount);
    // The header begins with its own size, and the pixels follow the colour table: with a 40-byte
    // header and 8 bits per pixel they start at 40 + 1024 = 1064.
    DWORD offset = ReadDword(bytes) + colorTable;
    // The loop below and the drawing calls read pixelBytes from this offset. Returning before any
    // banner variable is set leaves the frame without a banner.
    if (offset + pixelBytes > size) {
        LogWrite("Banner bitmap is damaged");
        return;
    }
    BannerInfo = bytes;
    BannerBits = bytes + offset;
    BannerWidth = header.biWidth;
    BannerHeight = header.biHeight;
    BannerInverse = static_cast<BYTE*>(MemAlloc(pixelBytes));
    for (DWORD i = 0; i < pixelBytes; ++i) {
        BannerInverse[i] = static_cast<BYTE>(~BannerBits[i]);
    }
}

void BuildPalette() {
    // LOGPALETTE already contains one entry, which makes room for the 32 blues and the white.
    DWORD bytes = sizeof(LOGPALETTE) + kPaletteBlues * sizeof(PALETTEENTRY);
    auto* logical = static_cast<LOGPALETTE*>(MemAlloc(bytes));
    logical->palVersion = 0x300;
    logical->palNumEntries = kPaletteBlues + 1;
    PALETTEENTRY* entries = logical->palPalEntry;
    for (int i = 0; i < kPaletteBlues; ++i) {
        entries[i] = PALETTEENTRY{0, 0, static_cast<BYTE>(8 * i), 0};
    }
    entries[kPaletteBlues] = PALETTEENTRY{255, 255, 255, 0};
    BannerPalette = CreatePalette(logical);
    MemFree(logical);
    for (int i = 0; i < 256; ++i) {
        // Folds 256 levels into the palette's steps of 8: level 101 lies nearest to 104, entry 13,
        // and level 255 gets 248, entry 31.
        UINT nearest = GetNearestPaletteIndex(BannerPalette, RGB(0, 0, static_cast<BYTE>(i)));
        BlueShades[i] = PALETTEINDEX(static_cast<WORD>(nearest));
    }
}

BOOL RegisterFrameClass() {
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = FRAMEWINDOWPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = AppInstance;
    wc.hIcon = 0;
    wc.hCursor = IDC_ARROW;
    // Kept in a variable besides the class because WM_ERASEBKGND fills with it directly.
    FrameBackground = CreateSolidBrush(RGB(0, 0, 128));
    wc.hbrBackground = FrameBackground;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kFrameClass;
    return RegisterClass(&wc) != 0;
}

// Selects the banner palette into a context of the frame in the foreground and realizes it.
// The count of system palette entries that changed.
UINT RealizeForeground(HWND hwnd) {
    HDC dc = GetDC(hwnd);
    HPALETTE previous = SelectPalette(dc, BannerPalette, FALSE);
    UINT changed = RealizePalette(dc);
    SelectPalette(dc, previous, FALSE);
    ReleaseDC(hwnd, dc);
    return changed;
}

// Draws one line per row, from full blue at the top to nearly black. With a height of 480, row 0
// has blue 255, row 240 has 127 and row 479 has 1. A height of 0 draws nothing and never reaches
// the division.
void PaintGradient(HDC dc, int width, int height) {
    HPEN pen = 0;
    HGDIOBJ original = 0;
    COLORREF previous = 0;
    for (int y = 0; y < height; ++y) {
        int blue = 255 - MulDiv(255, y, height);
        COLORREF color = UsePalette ? BlueShades[blue] : RGB(0, 0, static_cast<BYTE>(blue));
        // A new pen is made only where the colour changes, as neighbouring rows often share one.
        // The test for row 0 ensures that there is a pen before the first line.
        if (y == 0 || color != previous) {
            HPEN next = CreatePen(PS_SOLID, 0, color);
            HGDIOBJ replaced = SelectObject(dc, next);
            if (pen == 0) {
                original = replaced;
            } else {
                // The old pen can go only now that the next one has taken its place; a pen must
                // not be deleted while it is selected.
                DeleteObject(pen);
            }
            pen = next;
            previous = color;
        }
        MoveTo(dc, 0, y);
        LineTo(dc, width - 1, y);
    }
    if (pen != 0) {
        SelectObject(dc, original);
        DeleteObject(pen);
    }
}

// Draws the banner with its black parts transparent. For 24-bit pixels, black complements to all
// ones, so the AND passes and the final XOR leave the background alone; white clears the
// background to 0 and the XOR turns it white. The shifted AND darkens a shadow and must come
// before the XOR, or it would eat into the finished banner.
void PaintBanner(HDC dc) {
    if (BannerInverse == nullptr) {
        return;
    }
    int w = BannerWidth;
    int h = BannerHeight;
    StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, BannerInverse, BannerInfo, DIB_RGB_COLORS, SRCAND);
    StretchDIBits(dc, kShadowOffset, kShadowOffset, w, h, 0, 0, w, h, BannerInverse, BannerInfo,
                  DIB_RGB_COLORS, SRCAND);
    StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, BannerBits, BannerInfo, DIB_RGB_COLORS, SRCINVERT);
}

void PaintFrame(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // When nothing of the frame can be reached the gradient's pens and the banner's passes
    // would change no pixel; the palette is realized all the same.
    RECT reach;
    const bool seen = GetClipBox(dc, &reach) != NULLREGION;
    RECT client;
    GetClientRect(hwnd, &client);
    HPALETTE previousPalette = 0;
    bool paletteSelected = false;
    if (DisplayDepth != 4) {
        if (UsePalette) {
            // TRUE realizes as a background palette, so painting does not claim system entries;
            // RealizeForeground does that.
            previousPalette = SelectPalette(dc, BannerPalette, TRUE);
            RealizePalette(dc);
            paletteSelected = true;
        }
        if (seen) {
            PaintGradient(dc, client.right - client.left, client.bottom - client.top);
        }
    }
    if (seen) {
        PaintBanner(dc);
    }
    if (paletteSelected) {
        // The palette must be out of the context before EndPaint gives the context back.
        SelectPalette(dc, previousPalette, TRUE);
    }
    EndPaint(hwnd, &ps);
}

// Closing the frame during the run does what the open progress window's own button does (the
// search's Exit, the copy's Cancel), so it always reaches the question that button asks. With
// no such window the frame stays: the run's windows are removed only by DestroyFrame.
void CloseRequested() {
    for (const ModelessSlot& slot : ModelessTable) {
        if (slot.id == 0) {
            continue;
        }
        for (int button : {403, 406}) {
            HWND control = GetDlgItem(slot.window, button);
            if (control != 0 && IsWindowEnabled(control)) {
                // Posted, not sent, so the dialog handles it later from the message queue, as a
                // button click (notification code 0). Only the first enabled button found gets it.
                PostMessage(slot.window, WM_COMMAND, static_cast<WPARAM>(button),
                            MAKELPARAM(control, 0));
                return;
            }
        }
    }
}

}  // namespace

// On failure FatalErrorCode tells the step: 28 procedure instances, 15 gauge class, 16 frame
// class, 17 window. Nothing made earlier is undone here.
BOOL CreateFrame(const char* title) {
    ActionDialogInstance = MakeProcInstance(ACTIONDIALOGPROC, AppInstance);
    ActionRadioDialogInstance = MakeProcInstance(ACTIONRADIODIALOGPROC, AppInstance);
    EditDialogInstance = MakeProcInstance(EDITDIALOGPROC, AppInstance);
    if (ActionDialogInstance == nullptr || EditDialogInstance == nullptr) {
        FatalErrorCode = 28;
        return FALSE;
    }
    DetermineDisplayDepth();
    LoadTemplatesAndIcon();
    LoadBanner();
    if (UsePalette) {
        BuildPalette();
    }
    if (!RegisterGaugeClass(AppInstance)) {
        FatalErrorCode = 15;
        return FALSE;
    }
    if (!RegisterFrameClass()) {
        FatalErrorCode = 16;
        return FALSE;
    }
    FrameWindow =
        CreateWindow(kFrameClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, AppInstance, nullptr);
    if (FrameWindow == 0) {
        FatalErrorCode = 17;
        return FALSE;
    }
    if (UsePalette) {
        // Claims the blues before the first full paint, which realizes only in the background.
        RealizeForeground(FrameWindow);
    }
    ShowWindow(FrameWindow, SW_SHOWMAXIMIZED);
    UpdateWindow(FrameWindow);
    return TRUE;
}

// The window goes first, because its painting uses the palette and the banner and because a class
// cannot be unregistered while it has a window. Handles are cleared once released, so a later call
// does not free them twice.
BOOL DestroyFrame() {
    if (FrameWindow != 0) {
        DestroyWindow(FrameWindow);
        FrameWindow = 0;
    }
    if (BannerPalette != 0) {
        DeleteObject(BannerPalette);
        BannerPalette = 0;
    }
    if (ActionDialogInstance != nullptr) {
        FreeProcInstance(ActionDialogInstance);
        ActionDialogInstance = nullptr;
    }
    if (EditDialogInstance != nullptr) {
        FreeProcInstance(EditDialogInstance);
        EditDialogInstance = nullptr;
    }
    // The complemented banner goes with the frame: nothing else holds it, and a block left
    // for the exit would outlive the allocator's own records. The peak count is unchanged.
    if (BannerInverse != nullptr) {
        MemFree(BannerInverse);
        BannerInverse = nullptr;
    }
    BannerInfo = nullptr;
    BannerBits = nullptr;
    if (!UnregisterClass(kGaugeClass, AppInstance)) {
        return FALSE;
    }
    if (!UnregisterClass(kFrameClass, AppInstance)) {
        return FALSE;
    }
    // Reached only when both classes are gone; a frame class still registered would keep referring
    // to this brush.
    DeleteObject(FrameBackground);
    FrameBackground = 0;
    return TRUE;
}

// Cases that break go on to DefWindowProc, those that return do not. The code works with hwnd, not
// FrameWindow, which is still unset for messages that arrive during CreateWindow.
LRESULT FRAMEWINDOWPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_ERASEBKGND: {
            // The class background: what the gradient leaves (its rows stop short of the last
            // column), and everything on a 16-colour display.
            RECT client;
            GetClientRect(hwnd, &client);
            FillRect(static_cast<HDC>(wParam), &client, FrameBackground);
            break;
        }
        case WM_PAINT:
            PaintFrame(hwnd);
            break;
        case WM_QUERYNEWPALETTE:
            if (BannerPalette == 0) {
                return 0;
            }
            // A count other than 0 means that system colours changed, so pixels already drawn may
            // look wrong and are painted again.
            if (RealizeForeground(hwnd) != 0) {
                InvalidateRect(hwnd, nullptr, TRUE);
                return 1;
            }
            return 0;
        case WM_PALETTECHANGED:
            // wParam names the window that caused the change. Answering its own change would make
            // the frame realize again and again.
            if (BannerPalette != 0 && static_cast<HWND>(wParam) != hwnd) {
                HDC dc = GetDC(hwnd);
                HPALETTE previous = SelectPalette(dc, BannerPalette, FALSE);
                if (RealizePalette(dc) != 0) {
                    InvalidateRect(hwnd, nullptr, TRUE);
                }
                SelectPalette(dc, previous, FALSE);
                ReleaseDC(hwnd, dc);
            }
            break;
        case WM_SYSCOMMAND:
            // The system uses the low four bits itself: 0xF062 still means SC_CLOSE, 0xF060.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                CloseRequested();
                return 0;
            }
            break;
        case WM_CLOSE:
            CloseRequested();
            // Returning here keeps DefWindowProc from destroying the window.
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}
