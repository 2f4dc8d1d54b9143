// The system menu: a small drop-down below a caption's system-menu box, drawn as a picture
// over the screen, and what a person's presses and keys do while it is open.
#include <algorithm>

#include "platform/gdi/internal.h"

namespace win::gdi {

namespace {

// Doubles as the text colour of a highlighted enabled item, so it has to stand out against
// kHighlight.
constexpr COLORREF kMenuColor = RGB(255, 255, 255);
constexpr COLORREF kTextColor = RGB(0, 0, 0);
constexpr COLORREF kGrayText = RGB(128, 128, 128);
constexpr COLORREF kHighlight = RGB(0, 0, 128);
constexpr COLORREF kShadow = RGB(128, 128, 128);

// Added to both the panel's width and its height, so the finished picture is larger than the menu
// it shows.
constexpr int kShadowWidth = 2;
constexpr int kTextLeft = 12;   // room for a check mark before the labels
constexpr int kTextRight = 12;  // after the keys
constexpr int kKeyGap = 24;     // between a label and its key
constexpr int kSeparatorHeight = 8;

// A null label makes an entry a separator for drawing, and a command of 0 makes it one for ItemAt
// and Key, so a separator needs both. The key of a labelled entry must not be null, since its
// length is taken.
struct MenuEntry {
    const char* label;  // nullptr: a separator
    const char* key;
    UINT command;
    bool enabled;
};

// Windows here cannot be moved, so Move is shown greyed.
constexpr MenuEntry kItems[] = {
    {"&Move", "", SC_MOVE, false},
    {nullptr, "", 0, false},
    {"&Close", "Alt+F4", SC_CLOSE, true},
};

void Fill(HDC dc, RECT r, COLORREF color) {
    HBRUSH b = CreateSolidBrush(color);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// The extent holds the width in its low word and the height in its high word.
int TextWidth(HDC dc, const char* text) {
    return LOWORD(GetTextExtent(dc, text, static_cast<int>(std::char_traits<char>::length(text))));
}

}  // namespace

// Measures the entries, draws them into an offscreen surface and converts that to an RGB picture.
// highlighted is an index into kItems, separators counted; -1 lights nothing. With a line height
// of 16 an item takes 20 rows, so the panel is 2 + 20 + 8 + 20 = 50 high and the picture 52.
MenuPicture DrawSystemMenu(const RECT& box, int highlighted) {
    // Text is measured through a context before the menu's size is known, so a one-pixel surface
    // serves for that.
    detail::Surface measureSurface;
    measureSurface.Resize(1, 1, 0);
    HDC measure = detail::OffscreenContext(&measureSurface);
    int labelW = 0, keyW = 0;
    for (const MenuEntry& item : kItems) {
        if (item.label != nullptr) {
            labelW = std::max(labelW, detail::MnemonicTextWidth(measure, item.label));
            keyW = std::max(keyW, TextWidth(measure, item.key));
        }
    }
    ReleaseDC(0, measure);
    int lineH = detail::FontHeight();
    int itemH = lineH + 4;
    int menuW = 1 + kTextLeft + labelW + kKeyGap + keyW + kTextRight + 1;
    int menuH = 2;
    for (const MenuEntry& item : kItems) {
        menuH += item.label != nullptr ? itemH : kSeparatorHeight;
    }

    MenuPicture menu;
    menu.box = box;
    int screenW = std::max(1, GetDeviceCaps(0, HORZRES));
    int screenH = std::max(1, GetDeviceCaps(0, VERTRES));
    int w = menuW + kShadowWidth, h = menuH + kShadowWidth;
    // Hung from the caption's rule; kept on the screen.
    menu.x = std::clamp(box.left, 0, std::max(0, screenW - w));
    menu.y = box.bottom;
    // With too little room below the box the menu goes above it, but no higher than row 0.
    if (menu.y + h > screenH) {
        menu.y = std::max(0, box.top - h);
    }

    detail::Surface surface;
    // Everything starts in the shadow colour; the panel drawn over it leaves the strips at the
    // right and bottom showing.
    surface.Resize(w, h, detail::DeviceValue(kShadow, 0));
    HDC dc = detail::OffscreenContext(&surface);
    RECT frame{0, 0, menuW, menuH};
    Fill(dc, frame, kMenuColor);
    FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    int y = 1;
    for (std::size_t i = 0; i < std::size(kItems); ++i) {
        const MenuEntry& entry = kItems[i];
        MenuItem item;
        item.command = entry.command;
        item.enabled = entry.enabled;
        int height = entry.label != nullptr ? itemH : kSeparatorHeight;
        RECT row{1, y, menuW - 1, y + height};
        if (entry.label == nullptr) {
            Fill(dc, RECT{row.left, y + height / 2, row.right, y + height / 2 + 1}, kTextColor);
        } else {
            bool lit = static_cast<int>(i) == highlighted;
            if (lit) {
                Fill(dc, row, kHighlight);
            }
            // Disabled wins over lit: a greyed entry keeps its grey text even on the highlight
            // bar.
            COLORREF color = !entry.enabled ? kGrayText : lit ? kMenuColor : kTextColor;
            int ty = y + (itemH - lineH) / 2;
            detail::DrawMnemonicText(dc, row.left + kTextLeft, ty, entry.label, row, color);
            SetTextColor(dc, color);
            ExtTextOut(dc, row.left + kTextLeft + labelW + kKeyGap, ty, ETO_CLIPPED, &row,
                       entry.key, static_cast<UINT>(std::char_traits<char>::length(entry.key)),
                       nullptr);
            item.mnemonic = detail::MnemonicOf(entry.label);
        }
        // Rows are drawn in picture coordinates but stored in screen coordinates, so ItemAt can
        // compare them with a mouse position directly.
        item.rect =
            RECT{menu.x + row.left, menu.y + row.top, menu.x + row.right, menu.y + row.bottom};
        menu.items.push_back(item);
        y += height;
    }
    ReleaseDC(0, dc);

    menu.image.width = w;
    menu.image.height = h;
    menu.image.pixels.resize(static_cast<std::size_t>(w) * h);
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            // The shadow falls to the right and below, offset by its own width.
            bool clear = (px >= menuW && py < kShadowWidth) || (py >= menuH && px < kShadowWidth);
            menu.image.pixels[static_cast<std::size_t>(py) * w + px] =
                clear ? kSeeThrough : detail::DeviceToRgb(surface.At(px, py));
        }
    }
    return menu;
}

// Inverts the box first, then lays the picture on top, so the menu wins where they overlap.
// Inverting twice restores the old pixels, so a menu is to be overlaid once on each freshly drawn
// screen.
void Overlay(Image& screen, const MenuPicture& menu) {
    for (int y = std::max(0, menu.box.top); y < std::min(screen.height, menu.box.bottom); ++y) {
        for (int x = std::max(0, menu.box.left); x < std::min(screen.width, menu.box.right); ++x) {
            std::uint32_t& p = screen.pixels[static_cast<std::size_t>(y) * screen.width + x];
            p ^= 0xFFFFFF;
        }
    }
    for (int y = 0; y < menu.image.height; ++y) {
        int sy = menu.y + y;
        if (sy < 0 || sy >= screen.height) {
            continue;
        }
        for (int x = 0; x < menu.image.width; ++x) {
            int sx = menu.x + x;
            std::uint32_t p = menu.image.At(x, y);
            if (sx >= 0 && sx < screen.width && p != kSeeThrough) {
                screen.pixels[static_cast<std::size_t>(sy) * screen.width + sx] = p;
            }
        }
    }
}

// The highlight is reset before drawing so that Highlight sees a change and redraws. From the
// keyboard the first enabled entry is lit: index 2 in kItems, as Move is disabled and index 1 is a
// separator.
void SystemMenu::Open(const RECT& box, bool fromKeyboard) {
    open_ = true;
    highlighted_ = -1;
    picture_ = DrawSystemMenu(box);
    if (fromKeyboard) {
        for (std::size_t i = 0; i < picture_.items.size(); ++i) {
            if (picture_.items[i].enabled) {
                Highlight(static_cast<int>(i));
                break;
            }
        }
    }
}

void SystemMenu::Highlight(int item) {
    if (item != highlighted_) {
        highlighted_ = item;
        picture_ = DrawSystemMenu(picture_.box, item);
    }
}

// Returns the command and closes the menu, or returns 0 and leaves it open when no item (-1) or a
// disabled one is given. Callers pass indexes taken from picture_.items; there is no upper bound
// check.
UINT SystemMenu::Choose(int item) {
    if (item < 0 || !picture_.items[static_cast<std::size_t>(item)].enabled) {
        return 0;
    }
    open_ = false;
    return picture_.items[static_cast<std::size_t>(item)].command;
}

// Separators are passed over by their command of 0, but disabled items are found, so they can be
// highlighted. Right and bottom edges are exclusive.
int SystemMenu::ItemAt(int x, int y) const {
    for (std::size_t i = 0; i < picture_.items.size(); ++i) {
        const RECT& r = picture_.items[i].rect;
        if (picture_.items[i].command != 0 && x >= r.left && x < r.right && y >= r.top &&
            y < r.bottom) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A press only highlights or closes; the command comes from Release. The shadow counts as part of
// the menu, so a press there changes nothing.
UINT SystemMenu::Press(int x, int y) {
    if (!open_) {
        return 0;
    }
    bool inMenu = x >= picture_.x && y >= picture_.y && x < picture_.x + picture_.image.width &&
                  y < picture_.y + picture_.image.height;
    if (!inMenu) {
        open_ = false;  // on the box too: a second press closes the menu
        return 0;
    }
    if (int item = ItemAt(x, y); item >= 0) {
        Highlight(item);
    }
    return 0;
}

UINT SystemMenu::Release(int x, int y) {
    if (!open_) {
        return 0;
    }
    // The release of the press that opened the menu lands on its box and leaves it open.
    return Choose(ItemAt(x, y));
}

// Like Release, returns the chosen command, or 0 when the key chose nothing.
UINT SystemMenu::Key(int virtualKey) {
    if (!open_) {
        return 0;
    }
    int count = static_cast<int>(picture_.items.size());
    switch (virtualKey) {
        case VK_ESCAPE:
            open_ = false;
            return 0;
        case VK_RETURN:
            return Choose(highlighted_);
        case VK_UP:
        case VK_DOWN: {
            // Going up is a step of count - 1 modulo count, which avoids a negative index. With
            // nothing lit, Down starts at the last item so that its first step lands on 0, and Up
            // starts at 0 to land on the last. From item 0 of three, Down passes the separator at
            // 1 and stops at 2. The loop needs at least one entry with a command to end.
            int step = virtualKey == VK_DOWN ? 1 : count - 1;
            int item = highlighted_ < 0 ? (virtualKey == VK_DOWN ? count - 1 : 0) : highlighted_;
            do {
                item = (item + step) % count;
            } while (picture_.items[static_cast<std::size_t>(item)].command == 0);
            Highlight(item);
            return 0;
        }
        default:
            break;
    }
    // Mnemonics are upper-case, and the virtual key code of a letter is its upper-case ASCII
    // value, so the two compare directly.
    for (std::size_t i = 0; i < picture_.items.size(); ++i) {
        if (picture_.items[i].mnemonic != 0 && picture_.items[i].mnemonic == virtualKey) {
            return Choose(static_cast<int>(i));
        }
    }
    return 0;
}

}  // namespace win::gdi
