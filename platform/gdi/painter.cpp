// Draws the built-in controls and dialogs from what the window layer shows of them: dialog
// backgrounds, push buttons (the default one with a heavy border), radio buttons and check
// boxes, static texts (with "&" mnemonics underlined unless SS_NOPREFIX), icons, black rules
// and single-line edit fields with selection, caret and horizontal scrolling.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/gdi/internal.h"
#include "platform/resources.h"
#include "platform/windows_inspect.h"

namespace win {

namespace gdi {

namespace {

// Besides backgrounds, this is the light edge of a raised button and the text colour of an edit
// field's selection.
constexpr COLORREF kWindowColor = RGB(255, 255, 255);
constexpr COLORREF kTextColor = RGB(0, 0, 0);
constexpr COLORREF kFaceColor = RGB(192, 192, 192);
constexpr COLORREF kShadowColor = RGB(128, 128, 128);
constexpr COLORREF kGrayText = RGB(128, 128, 128);
constexpr COLORREF kHighlight = RGB(0, 0, 128);

// Stock objects belong to the system, so unlike the brush made in Fill these are not deleted after
// use.
struct Brushes {
    HBRUSH black, white;
};
Brushes Stock() {
    return Brushes{static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)),
                   static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))};
}

// Makes and deletes a brush on each call, so callers own no handle. As usual for FillRect, the
// right and bottom edges are not painted; HLine and VLine rely on this for their one-pixel
// thickness and exclusive end.
void Fill(HDC dc, RECT r, COLORREF color) {
    HBRUSH b = CreateSolidBrush(color);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void HLine(HDC dc, int x0, int x1, int y, COLORREF color) {
    Fill(dc, RECT{x0, y, x1, y + 1}, color);
}
void VLine(HDC dc, int x, int y0, int y1, COLORREF color) {
    Fill(dc, RECT{x, y0, x + 1, y1}, color);
}

// Counts the characters as they stand, an "&" included, so labels must go through Strip first.
int Width(HDC dc, const std::string& s) {
    return LOWORD(GetTextExtent(dc, s.c_str(), static_cast<int>(s.size())));
}

// A label's text without its mnemonic markers, and where the underlined character is.
struct Label {
    std::string text;
    // Index into the stripped text, not the raw one; -1 when nothing is underlined.
    int underline = -1;
};

// A marker is dropped and the character after it kept, so "&&" gives a plain "&", and just the
// first real marker sets the underline. "A&&B&C" becomes "A&BC" with the underline at 3. An "&" at
// the very end has nothing to mark and stays in the text. Without prefix the text is taken over
// unchanged.
Label Strip(const std::string& raw, bool prefix) {
    Label l;
    if (!prefix) {
        l.text = raw;
        return l;
    }
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '&' && i + 1 < raw.size()) {
            ++i;
            if (raw[i] != '&' && l.underline < 0) {
                l.underline = static_cast<int>(l.text.size());
            }
        }
        l.text += raw[i];
    }
    return l;
}

// Draws one line and leaves the context with this text colour and a transparent background, so
// later text through the same context must set its own.
void DrawLabelLine(HDC dc, int x, int y, const Label& l, const RECT& clip, COLORREF color) {
    SetTextColor(dc, color);
    SetBkMode(dc, TRANSPARENT);
    ExtTextOut(dc, x, y, ETO_CLIPPED, &clip, l.text.c_str(), static_cast<UINT>(l.text.size()),
               nullptr);
    if (l.underline >= 0 && l.underline < static_cast<int>(l.text.size())) {
        // The underline starts after the width of the text before the marked character. It is a
        // filled line that knows nothing of clip, so it is cut to the rectangle by hand here.
        int ux = x + Width(dc, l.text.substr(0, static_cast<std::size_t>(l.underline)));
        int uw = Width(dc, l.text.substr(static_cast<std::size_t>(l.underline), 1));
        int uy = y + detail::FontAscent() + 1;
        if (uy >= clip.top && uy < clip.bottom) {
            HLine(dc, std::max(ux, clip.left), std::min(ux + uw, clip.right), uy, color);
        }
    }
}

// Breaks a text into lines that fit the width: at line breaks, and at blanks before a word
// that would not fit; a word wider than the line stands alone.
std::vector<Label> Wrap(HDC, const Label& whole, int width) {
    // Gets at least one entry: an empty text yields one empty line, and so does the end of a text
    // that closes with a line break.
    std::vector<Label> lines;
    Label current;
    int offset = 0;  // position of current.text in whole.text
    const std::string& s = whole.text;
    std::size_t i = 0;
    // Cuts the line from offset up to, but not including, end, and moves the underline from a
    // position in the whole text to one in this line. It stays -1 on lines that do not hold the
    // marked character.
    auto push = [&](std::size_t end) {
        Label line;
        line.text =
            s.substr(static_cast<std::size_t>(offset), end - static_cast<std::size_t>(offset));
        if (whole.underline >= offset && whole.underline < static_cast<int>(end)) {
            line.underline = whole.underline - offset;
        }
        lines.push_back(line);
    };
    // The latest blank seen on the current line, where it can be cut; npos while there is none.
    std::size_t lastBreak = std::string::npos;
    // The width of s[offset, measured), grown a character at a time instead of measured anew.
    std::size_t measuredFrom = std::string::npos;
    std::size_t measured = 0;
    int measuredWidth = 0;
    while (i <= s.size()) {
        if (i == s.size()) {
            push(i);
            break;
        }
        if (s[i] == '\n' || s[i] == '\r') {
            push(i);
            // A carriage return followed by a line feed counts as one break; without this the pair
            // would add an empty line.
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
                ++i;
            }
            offset = static_cast<int>(i + 1);
            lastBreak = std::string::npos;
            ++i;
            continue;
        }
        if (s[i] == ' ') {
            lastBreak = i;
        }
        // A new offset means a new line has begun, so the running width starts again from there.
        if (measuredFrom != static_cast<std::size_t>(offset)) {
            measuredFrom = static_cast<std::size_t>(offset);
            measured = measuredFrom;
            measuredWidth = 0;
        }
        for (; measured <= i; ++measured) {
            measuredWidth += detail::AdvanceOf(static_cast<unsigned char>(s[measured]));
        }
        int w = static_cast<WORD>(measuredWidth);  // as the text extent gives it
        // Blanks may run past the width without causing a break; a visible character may not, if
        // there is a blank to go back to. With 8-pixel characters and a width of 40, "one two"
        // reaches 48 at the "w", so "one" is pushed and the scan restarts at the "t". A leading
        // blank before a word that is too wide yields an empty line first.
        if (w > width && s[i] != ' ' && lastBreak != std::string::npos &&
            lastBreak >= static_cast<std::size_t>(offset)) {
            push(lastBreak);
            offset = static_cast<int>(lastBreak + 1);
            // Blanks at the cut belong to neither line, so a wrapped line starts with its word and
            // stays aligned.
            while (static_cast<std::size_t>(offset) < s.size() &&
                   s[static_cast<std::size_t>(offset)] == ' ') {
                ++offset;
            }
            lastBreak = std::string::npos;
            i = static_cast<std::size_t>(offset);
            continue;
        }
        ++i;
    }
    return lines;
}

// The low four bits of the style pick the kind; kinds other than centred and right-aligned start
// at 0. In a client 100 wide, a line of 40 starts at 30 when centred and at 60 when right-aligned.
// The client rectangle starts at 0,0, so its right edge serves as the wrapping width.
void DrawStaticText(HDC dc, const inspect::WindowInfo& info, const RECT& client) {
    DWORD kind = info.style & 0x0F;
    Label whole = Strip(info.text, (info.style & SS_NOPREFIX) == 0);
    int lineHeight = detail::FontHeight();
    int y = 0;
    COLORREF color = info.enabled ? kTextColor : kGrayText;
    for (const Label& line : Wrap(dc, whole, client.right)) {
        int w = Width(dc, line.text);
        int x = 0;
        if (kind == SS_CENTER) {
            x = (client.right - w) / 2;
        } else if (kind == SS_RIGHT) {
            x = client.right - w;
        }
        DrawLabelLine(dc, x, y, line, client, color);
        y += lineHeight;
        // Checked after drawing, so a last line that only partly fits is still shown, cut off by
        // the clip.
        if (y >= client.bottom) {
            break;
        }
    }
}

// An icon image as it lies in a resource: colour pixels and the mask stacked, bottom-up.
// False when the image is not one.
bool DrawIconImage(HDC dc, int x, int y, const BYTE* image, DWORD size) {
    BITMAPINFOHEADER h;
    if (!ReadBitmapInfoHeader(image, size, &h) || h.biHeight <= 0) {
        return false;
    }
    int width = h.biWidth;
    // The header's height counts the colour rows and the mask rows together, so the picture is
    // half as high.
    int height = h.biHeight / 2;
    DWORD colors = h.biBitCount == 24 ? 0 : (1u << h.biBitCount);
    // Bitmap rows are padded to four bytes. A 32 by 32 icon with 4 bits per pixel has colour rows
    // of 16 bytes and mask rows of 4; its colours start at 40 + 64 = 104, its mask at 104 + 512 =
    // 616, and it ends at 744. A resource of that kind shorter than 744 bytes is refused.
    DWORD colorRow = ((static_cast<DWORD>(width) * h.biBitCount + 31) / 32) * 4;
    DWORD maskRow = ((static_cast<DWORD>(width) + 31) / 32) * 4;
    DWORD xorOffset = h.biSize + 4 * colors;
    DWORD andOffset = xorOffset + colorRow * height;
    if (andOffset + maskRow * height > size) {
        return false;
    }
    // The mask as a one-bit picture, black where the icon is opaque.
    std::vector<BYTE> maskInfo(40 + 8, 0);
    // The mask has no header of its own in the resource, so one is made from the icon's, keeping
    // its width.
    std::copy(image, image + 40, maskInfo.begin());
    // The height field is at offset 8, low byte first. It must be the halved height, as each call
    // below reads one of the two stacked pictures.
    maskInfo[8] = static_cast<BYTE>(height);
    maskInfo[9] = static_cast<BYTE>(height >> 8);
    maskInfo[10] = maskInfo[11] = 0;
    // The bit count at offset 14 becomes 1, and the colours-used field at 32 becomes 0, which
    // means the full table of two.
    maskInfo[14] = 1;
    maskInfo[32] = maskInfo[33] = maskInfo[34] = maskInfo[35] = 0;
    // The second colour table entry is made white; the first stays at zero, black.
    maskInfo[44] = maskInfo[45] = maskInfo[46] = 255;
    // The header and colour table as they lie in the resource; just the height is replaced.
    std::vector<BYTE> colorInfo(image, image + xorOffset);
    colorInfo[8] = static_cast<BYTE>(height);
    colorInfo[9] = static_cast<BYTE>(height >> 8);
    colorInfo[10] = colorInfo[11] = 0;
    // The order matters: AND with the mask first blackens the opaque pixels and keeps the others,
    // then XOR puts the colours into the black. A see-through pixel has colour 0, so XOR leaves
    // the background there as it was.
    StretchDIBits(dc, x, y, width, height, 0, 0, width, height, image + andOffset, maskInfo.data(),
                  DIB_RGB_COLORS, SRCAND);
    StretchDIBits(dc, x, y, width, height, 0, 0, width, height, image + xorOffset, colorInfo.data(),
                  DIB_RGB_COLORS, SRCINVERT);
    return true;
}

// The control's text is the icon's number in decimal, such as "12", looked up in the module that
// owns the window. A missing or malformed icon draws nothing, leaving the background PaintControl
// filled.
void DrawIconControl(HDC dc, HWND hwnd, const inspect::WindowInfo& info) {
    int id = std::atoi(info.text.c_str());
    HINSTANCE instance = GetWindowWord(hwnd, GWW_HINSTANCE);
    HRSRC found = FindResource(instance, id, RT_ICON);
    if (found == 0) {
        return;
    }
    DWORD size = SizeofResource(instance, found);
    const BYTE* image = static_cast<const BYTE*>(LockResource(LoadResource(instance, found)));
    if (image != nullptr) {
        DrawIconImage(dc, 0, 0, image, size);
    }
}

// Sets every second pixel along each side. Right and bottom are exclusive, hence the - 1, and a
// rectangle with no width or no height loses the sides that run in that direction.
void DottedFrame(HDC dc, RECT r) {
    for (int x = r.left; x < r.right; x += 2) {
        SetPixel(dc, x, r.top, kTextColor);
        SetPixel(dc, x, r.bottom - 1, kTextColor);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        SetPixel(dc, r.left, y, kTextColor);
        SetPixel(dc, r.right - 1, y, kTextColor);
    }
}

// Works from the outside in, each step painting over the one before: background, outline, face,
// edges, label, focus frame. It uses only the right and bottom of c as width and height, so c must
// start at 0,0.
void DrawPushButton(HDC dc, const inspect::WindowInfo& info, const RECT& c) {
    int w = c.right;
    int h = c.bottom;
    Fill(dc, c, kWindowColor);
    int outline = info.isDefault ? 2 : 1;
    // The outline with its corners left out.
    for (int i = 0; i < outline; ++i) {
        // Lines run from 1 to w - 1 and from 1 to h - 1, so the four corner pixels keep the
        // background colour and the button looks rounded.
        HLine(dc, 1, w - 1, i, kTextColor);
        HLine(dc, 1, w - 1, h - 1 - i, kTextColor);
        VLine(dc, i, 1, h - 1, kTextColor);
        VLine(dc, w - 1 - i, 1, h - 1, kTextColor);
    }
    // For a default button of 64 by 24 this is 2,2 to 62,22.
    RECT face{outline, outline, w - outline, h - outline};
    Fill(dc, face, kFaceColor);
    if (info.pressed) {
        HLine(dc, face.left, face.right, face.top, kShadowColor);
        VLine(dc, face.left, face.top, face.bottom, kShadowColor);
    } else {
        // A raised edge two pixels wide, light at the top left and dark at the bottom right. Each
        // inner line is shorter by i so the corners meet at a slant; the dark lines come later and
        // take the pixels where both meet.
        for (int i = 0; i < 2; ++i) {
            HLine(dc, face.left, face.right - i, face.top + i, kWindowColor);
            VLine(dc, face.left + i, face.top, face.bottom - i, kWindowColor);
            HLine(dc, face.left + i, face.right, face.bottom - 1 - i, kShadowColor);
            VLine(dc, face.right - 1 - i, face.top + i, face.bottom, kShadowColor);
        }
    }
    Label l = Strip(info.text, true);
    int tw = Width(dc, l.text);
    int th = detail::FontHeight();
    // The label moves one pixel right and down with a pressed face, and the focus frame moves
    // along, being placed from tx and ty.
    int shift = info.pressed ? 1 : 0;
    int tx = (w - tw) / 2 + shift;
    int ty = (h - th) / 2 + shift;
    // Keeps the label and the focus frame one pixel inside the face, so a long text cannot run
    // over the outline.
    RECT clip{face.left + 1, face.top + 1, face.right - 1, face.bottom - 1};
    DrawLabelLine(dc, tx, ty, l, clip, info.enabled ? kTextColor : kGrayText);
    if (info.focused) {
        DottedFrame(dc,
                    RECT{std::max(tx - 2, clip.left), std::max(ty - 1, clip.top),
                         std::min(tx + tw + 2, clip.right), std::min(ty + th + 1, clip.bottom)});
    }
}

// Draws the mark at the left, 12 pixels square and centred in height, with the label 4 pixels
// after it. As in DrawPushButton, c must start at 0,0.
void DrawCheckOrRadio(HDC dc, const inspect::WindowInfo& info, const RECT& c, bool radio) {
    Fill(dc, c, kWindowColor);
    int box = 12;
    int by = (c.bottom - box) / 2;
    if (radio) {
        // A round mark: a 12-pixel circle drawn row by row.
        static constexpr int kInset[12] = {4, 2, 1, 1, 0, 0, 0, 0, 1, 1, 2, 4};
        // The inset gives the left pixel of a row and its mirror the right one: row 1 with inset 2
        // sets columns 2 and 9. The first and last rows are drawn solid to close the circle.
        for (int i = 0; i < box; ++i) {
            int in = kInset[i];
            SetPixel(dc, in, by + i, kTextColor);
            SetPixel(dc, box - 1 - in, by + i, kTextColor);
            if (i == 0 || i == box - 1) {
                HLine(dc, in, box - in, by + i, kTextColor);
            }
        }
        // Three overlapping rectangles make a round dot, six pixels across. A check state other
        // than 0 draws the same mark.
        if (info.check != 0) {
            Fill(dc, RECT{4, by + 4, 8, by + 8}, kTextColor);
            Fill(dc, RECT{3, by + 5, 9, by + 7}, kTextColor);
            Fill(dc, RECT{5, by + 3, 7, by + 9}, kTextColor);
        }
    } else {
        RECT r{0, by, box, by + box};
        FrameRect(dc, &r, Stock().black);
        if (info.check != 0) {
            // Two diagonals from 2 to 9 form the cross, leaving a pixel free between it and the
            // frame.
            for (int i = 2; i < box - 2; ++i) {
                SetPixel(dc, i, by + i, kTextColor);
                SetPixel(dc, box - 1 - i, by + i, kTextColor);
            }
        }
    }
    Label l = Strip(info.text, true);
    int tx = box + 4;
    int ty = (c.bottom - detail::FontHeight()) / 2;
    DrawLabelLine(dc, tx, ty, l, c, info.enabled ? kTextColor : kGrayText);
    if (info.focused) {
        int tw = Width(dc, l.text);
        // The frame goes round the label, not the mark, and is kept within the control's height
        // and right edge.
        DottedFrame(dc, RECT{tx - 1, std::max(ty - 1, 0), std::min(tx + tw + 1, c.right),
                             std::min(ty + detail::FontHeight() + 1, c.bottom)});
    }
}

// The frame starts half a text line down, so that the title sits across its top edge. Unlike the
// other controls drawn here, the inside is not filled, so whatever was already painted there
// stays.
void DrawGroupBox(HDC dc, const inspect::WindowInfo& info, const RECT& c) {
    int half = detail::FontHeight() / 2;
    RECT r{0, half, c.right, c.bottom};
    FrameRect(dc, &r, Stock().black);
    Label l = Strip(info.text, true);
    if (!l.text.empty()) {
        int tw = Width(dc, l.text);
        // Clears the frame behind the title, from two pixels before the text at 8 to two after it;
        // an empty title leaves the frame unbroken.
        Fill(dc, RECT{6, 0, 10 + tw, detail::FontHeight()}, kWindowColor);
        DrawLabelLine(dc, 8, 0, l, c, kTextColor);
    }
}

// The scroll position is a count of characters hidden at the left, and the selection and caret are
// shifted by it. For "abcdef" scrolled by 2 with a selection from 5 back to 1, the shifted range
// is -1 to 3 and "cde" is shown selected.
void DrawEdit(HDC dc, const inspect::WindowInfo& info, const RECT& c) {
    Fill(dc, c, kWindowColor);
    FrameRect(dc, &c, Stock().black);
    int scroll = std::clamp(info.scroll, 0, static_cast<int>(info.text.size()));
    std::string visible = info.text.substr(static_cast<std::size_t>(scroll));
    int tx = 3;
    int ty = (c.bottom - detail::FontHeight()) / 2;
    RECT clip{1, 1, c.right - 1, c.bottom - 1};
    int selStart = std::min(info.selStart, info.selEnd) - scroll;
    int selEnd = std::max(info.selStart, info.selEnd) - scroll;
    // Positions outside the visible text are clamped, so one scrolled off to the left gives the
    // left text edge.
    auto xAt = [&](int index) {
        index = std::clamp(index, 0, static_cast<int>(visible.size()));
        return tx + Width(dc, visible.substr(0, static_cast<std::size_t>(index)));
    };
    SetTextColor(dc, info.enabled ? kTextColor : kGrayText);
    SetBkMode(dc, TRANSPARENT);
    ExtTextOut(dc, tx, ty, ETO_CLIPPED, &clip, visible.c_str(), static_cast<UINT>(visible.size()),
               nullptr);
    // The selected part is drawn a second time over the plain text, on an opaque highlight. This
    // has to follow the plain drawing, and it needs the focus.
    if (info.focused && selEnd > selStart && selEnd > 0) {
        int a = std::max(selStart, 0);
        std::string part =
            visible.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(selEnd - a));
        RECT sel{xAt(a), ty, xAt(selEnd), ty + detail::FontHeight()};
        sel.left = std::max(sel.left, clip.left);
        sel.right = std::min(sel.right, clip.right);
        SetTextColor(dc, kWindowColor);
        SetBkColor(dc, kHighlight);
        ExtTextOut(dc, xAt(a), ty, ETO_OPAQUE | ETO_CLIPPED, &sel, part.c_str(),
                   static_cast<UINT>(part.size()), nullptr);
    }
    if (info.focused) {
        // The caret belongs to selEnd as given, not to the larger end, so it sits at the left when
        // the selection was made backwards. Beyond the right edge it is not drawn.
        int cx = xAt(info.selEnd - scroll);
        if (cx >= clip.left && cx < clip.right) {
            VLine(dc, cx, ty, ty + detail::FontHeight(), kTextColor);
        }
    }
}

// Called by the window layer through the hook set in Attach. Reads the window's state, opens a
// paint, and picks the drawing function by class name and style; the two early returns before
// drawing leave no paint open to end.
void PaintControl(HWND hwnd) {
    if (detail::PaintPassesOver(hwnd)) {
        inspect::TakeUpdateRect(hwnd, nullptr);  // validated; repainted in full when read
        return;
    }
    inspect::WindowInfo info;
    if (!inspect::Describe(hwnd, &info)) {
        return;
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc == 0) {
        return;
    }
    // Client coordinates start at 0,0, which the drawing functions rely on when they use right and
    // bottom as sizes.
    RECT c;
    GetClientRect(hwnd, &c);
    std::string cls = info.className;
    // Class names are compared in upper case, so a control is recognised however its class was
    // spelled.
    for (char& ch : cls) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    if (cls == "BUTTON") {
        DWORD type = info.style & 0x0F;
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
            DrawPushButton(dc, info, c);
        } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
            DrawCheckOrRadio(dc, info, c, true);
        } else if (type == BS_GROUPBOX) {
            DrawGroupBox(dc, info, c);
        } else {
            // Button types not named above are drawn as check boxes.
            DrawCheckOrRadio(dc, info, c, false);
        }
    } else if (cls == "STATIC") {
        DWORD kind = info.style & 0x0F;
        // Filled before the kind is looked at: an icon's see-through pixels and the space around a
        // text show this colour.
        Fill(dc, c, kWindowColor);
        if (kind == SS_ICON) {
            DrawIconControl(dc, hwnd, info);
        } else if (kind == SS_BLACKRECT) {
            FillRect(dc, &c, Stock().black);
        } else {
            DrawStaticText(dc, info, c);
        }
    } else if (cls == "EDIT") {
        DrawEdit(dc, info, c);
    } else {
        Fill(dc, c, kWindowColor);  // dialogs: the window colour behind the controls
    }
    EndPaint(hwnd, &ps);
}

// Measures without a context or a window, so the same text gets the same width in each control.
int MeasureText(HWND, const char* text, int length) {
    return LOWORD(GetTextExtent(0, text, length));
}

}  // namespace

namespace detail {

void DrawMnemonicText(HDC dc, int x, int y, const std::string& raw, const RECT& clip,
                      COLORREF color) {
    DrawLabelLine(dc, x, y, Strip(raw, true), clip, color);
}

int MnemonicTextWidth(HDC dc, const std::string& raw) {
    return Width(dc, Strip(raw, true).text);
}

// Gives 'C' for "&Close" and 0 for "OK", which has no marker. The upper case is what lets a key
// code be compared with it.
char MnemonicOf(const std::string& raw) {
    Label l = Strip(raw, true);
    if (l.underline < 0) {
        return 0;
    }
    return static_cast<char>(
        std::toupper(static_cast<unsigned char>(l.text[static_cast<std::size_t>(l.underline)])));
}

}  // namespace detail

// The result is dropped: an image that is not an icon draws nothing, and the caller is not told.
void DrawIcon(HDC dc, int x, int y, const void* image, std::size_t size) {
    DrawIconImage(dc, x, y, static_cast<const BYTE*>(image), static_cast<DWORD>(size));
}

// Until this has run, the window layer has neither PaintControl nor MeasureText from here. The
// base units come from the font side, so that dialog sizes follow the font the labels are drawn
// in.
void Attach() {
    inspect::SetControlPaintHook(PaintControl);
    inspect::SetTextWidthMeasure(MeasureText);
    POINT base = FontBaseUnits();
    inspect::SetDialogBaseUnits(base.x, base.y);
}

}  // namespace gdi

}  // namespace win

namespace win {

namespace gdi {

namespace {

// The label may hold a mnemonic marker; the result identifies the button to the caller and is
// matched against pressedResult.
struct ButtonSpec {
    const char* label;
    int result;
};

// The order is the order on screen, left to right, and carries meaning: DrawMessageBox draws the
// first as the default and takes the cancel result from the last. At least one button is returned,
// OK for unknown types.
std::vector<ButtonSpec> ButtonsOf(UINT type) {
    switch (type & 0x0F) {
        case MB_OKCANCEL:
            return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
        case MB_ABORTRETRYIGNORE:
            return {{"&Abort", IDABORT}, {"&Retry", IDRETRY}, {"&Ignore", IDIGNORE}};
        case MB_YESNOCANCEL:
            return {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}};
        case MB_YESNO:
            return {{"&Yes", IDYES}, {"&No", IDNO}};
        case MB_RETRYCANCEL:
            return {{"&Retry", IDRETRY}, {"Cancel", IDCANCEL}};
        default:
            return {{"OK", IDOK}};
    }
}

// The icon is held in the second hexadecimal digit of the type; 0 means none or an unknown one.
int SystemIconOf(UINT type) {
    switch (type & 0xF0) {
        case MB_ICONHAND:
            return IDI_HAND;
        case MB_ICONQUESTION:
            return IDI_QUESTION;
        case MB_ICONEXCLAMATION:
            return IDI_EXCLAMATION;
        case MB_ICONASTERISK:
            return IDI_ASTERISK;
        default:
            return 0;
    }
}

// The box's icon: the system icon the program registered for it, or else a plain black frame
// holding the icon's mark.
void DrawBoxIcon(HDC dc, int x, int y, UINT type) {
    int id = SystemIconOf(type);
    if (id == 0) {
        return;
    }
    // A failed lookup, a null image and one that DrawIconImage refuses all end in the drawn frame
    // below.
    if (HRSRC found = FindResource(0, id, RT_ICON); found != 0) {
        const void* image = LockResource(LoadResource(0, found));
        if (image != nullptr &&
            DrawIconImage(dc, x, y, static_cast<const BYTE*>(image), SizeofResource(0, found))) {
            return;
        }
    }
    RECT frame{x, y, x + 32, y + 32};
    FrameRect(dc, &frame, Stock().black);
    std::string mark = id == IDI_HAND       ? "X"
                       : id == IDI_QUESTION ? "?"
                       : id == IDI_ASTERISK ? "i"
                                            : "!";
    int mw = Width(dc, mark);
    SetTextColor(dc, kTextColor);
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, x + (32 - mw) / 2, y + (32 - detail::FontHeight()) / 2, mark.c_str(), 1);
}

}  // namespace

// Measures everything to find the size, draws the box into a surface, and converts it to RGB.
// Drawing uses box coordinates, while the rectangles handed back are in screen coordinates. One
// line of text 16 high, without an icon, gives a client height of 14 + 16 + 14 + 24 + 14 = 82 and
// a box of 82 + 8 + 19 = 109.
BoxPicture DrawMessageBox(const std::string& text, const std::string& caption, UINT type,
                          int pressedResult) {
    detail::Surface measureSurface;
    measureSurface.Resize(1, 1, 0);
    HDC measure = detail::OffscreenContext(&measureSurface);
    constexpr int kCaption = 19, kBorder = 4, kMargin = 14, kButtonW = 64, kButtonH = 24;
    constexpr int kGap = 10, kMaxText = 420;
    bool hasIcon = (type & 0xF0) != 0;
    // Message texts have no mnemonics, so an "&" is kept as written.
    Label plain = Strip(text, false);
    std::vector<Label> lines = Wrap(measure, plain, kMaxText);
    int textW = 0;
    for (const Label& l : lines) {
        textW = std::max(textW, Width(measure, l.text));
    }
    int lineH = detail::FontHeight();
    int textH = static_cast<int>(lines.size()) * lineH;
    std::vector<ButtonSpec> specs = ButtonsOf(type);
    int buttonsW =
        static_cast<int>(specs.size()) * kButtonW + (static_cast<int>(specs.size()) - 1) * kGap;
    int iconW = hasIcon ? 32 + kMargin : 0;
    // The widest of three needs wins: icon and text, the button row, or the title with room for
    // what else the bar holds. Three buttons take 3 * 64 + 2 * 10 = 212, plus the margins.
    int clientW = std::max(
        {kMargin + iconW + textW + kMargin, buttonsW + 2 * kMargin, Width(measure, caption) + 60});
    int bodyH = std::max(textH, hasIcon ? 32 : 0);
    int clientH = kMargin + bodyH + kMargin + kButtonH + kMargin;
    ReleaseDC(0, measure);

    int w = clientW + 2 * kBorder;
    int h = clientH + 2 * kBorder + kCaption;
    BoxPicture box;
    int screenW = std::max(1, GetDeviceCaps(0, HORZRES));
    int screenH = std::max(1, GetDeviceCaps(0, VERTRES));
    // Goes negative when the box is larger than the screen; Overlay then cuts off what lies
    // outside.
    box.x = (screenW - w) / 2;
    box.y = (screenH - h) / 2;
    detail::Surface surface;
    surface.Resize(w, h, detail::DeviceValue(kFaceColor, 0));
    HDC dc = detail::OffscreenContext(&surface);
    RECT whole{0, 0, w, h};
    FrameRect(dc, &whole, Stock().black);
    // One row less than kCaption: the row left over is for the rule that DrawCaption adds below
    // the bar.
    RECT bar{kBorder, kBorder, w - kBorder, kBorder + kCaption - 1};
    detail::DrawCaption(dc, bar, caption, true, true);
    RECT menuBox = detail::SystemMenuBoxOf(bar);
    box.menuBox = RECT{box.x + menuBox.left, box.y + menuBox.top, box.x + menuBox.right,
                       box.y + menuBox.bottom};
    int cx = kBorder, cy = kBorder + kCaption;
    Fill(dc, RECT{cx, cy, cx + clientW, cy + clientH}, kWindowColor);
    if (hasIcon) {
        DrawBoxIcon(dc, cx + kMargin, cy + kMargin, type);
    }
    int tx = cx + kMargin + iconW;
    // Centres the text beside a taller icon: 16 rows next to 32 start 8 lower. Without an icon
    // bodyH equals textH and nothing is added.
    int ty = cy + kMargin + (bodyH - textH) / 2;
    RECT clip{cx, cy, cx + clientW, cy + clientH};
    for (const Label& l : lines) {
        DrawLabelLine(dc, tx, ty, l, clip, kTextColor);
        ty += lineH;
    }
    int bx = cx + (clientW - buttonsW) / 2;
    int by = cy + kMargin + bodyH + kMargin;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // Drawn in a surface of its own, then copied into the box.
        detail::Surface buttonSurface;
        // DrawPushButton draws from 0,0 and cannot be given an offset, hence a surface for each
        // button.
        buttonSurface.Resize(kButtonW, kButtonH, 0);
        HDC bdc = detail::OffscreenContext(&buttonSurface);
        inspect::WindowInfo info;
        info.text = specs[i].label;
        info.enabled = true;
        info.isDefault = i == 0;
        info.focused = i == 0;
        info.pressed = specs[i].result == pressedResult;
        DrawPushButton(bdc, info, RECT{0, 0, kButtonW, kButtonH});
        ReleaseDC(0, bdc);
        for (int y = 0; y < kButtonH; ++y) {
            for (int x = 0; x < kButtonW; ++x) {
                // Both surfaces hold device values of the same device, so they are copied
                // unconverted; RGB comes once, at the end.
                surface.At(bx + x, by + y) = buttonSurface.At(x, y);
            }
        }
        BoxButton button;
        button.rect = RECT{box.x + bx, box.y + by, box.x + bx + kButtonW, box.y + by + kButtonH};
        button.result = specs[i].result;
        button.mnemonic = detail::MnemonicOf(specs[i].label);
        box.buttons.push_back(button);
        bx += kButtonW + kGap;
    }
    ReleaseDC(0, dc);
    // What cancelling the box returns: the result of the sole or last button, so OK for a box with
    // just OK.
    box.cancelResult = specs.size() == 1 ? specs[0].result : specs.back().result;
    if ((type & 0x0F) == MB_YESNO) {
        box.cancelResult = IDNO;
    }
    box.image.width = w;
    box.image.height = h;
    box.image.pixels.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            box.image.pixels[static_cast<std::size_t>(y) * w + x] =
                detail::DeviceToRgb(surface.At(x, y));
        }
    }
    return box;
}

// Copies the picture opaquely, as a box has no see-through pixels, and skips what falls outside
// the screen.
void Overlay(Image& screen, const BoxPicture& box) {
    for (int y = 0; y < box.image.height; ++y) {
        int sy = box.y + y;
        if (sy < 0 || sy >= screen.height) {
            continue;
        }
        for (int x = 0; x < box.image.width; ++x) {
            int sx = box.x + x;
            if (sx >= 0 && sx < screen.width) {
                screen.pixels[static_cast<std::size_t>(sy) * screen.width + sx] =
                    box.image.At(x, y);
            }
        }
    }
}

}  // namespace gdi

}  // namespace win
