// Resources of a module: dialog templates, bitmaps, icons and raw data, registered by the
// program at start-up (the stand-in for resources compiled into an executable).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/types.h"

namespace win {

// Dialog template styles (the subset the setup's templates use).
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_SETFONT = 0x0040;

// Control styles.
inline constexpr DWORD BS_PUSHBUTTON = 0x00;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x01;
inline constexpr DWORD BS_CHECKBOX = 0x02;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x03;
inline constexpr DWORD BS_RADIOBUTTON = 0x04;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x09;
inline constexpr DWORD BS_GROUPBOX = 0x07;
inline constexpr DWORD SS_LEFT = 0x00;
inline constexpr DWORD SS_CENTER = 0x01;
inline constexpr DWORD SS_RIGHT = 0x02;
inline constexpr DWORD SS_ICON = 0x03;
inline constexpr DWORD SS_BLACKRECT = 0x04;
inline constexpr DWORD SS_NOPREFIX = 0x80;
inline constexpr DWORD ES_LEFT = 0x0000;
inline constexpr DWORD ES_UPPERCASE = 0x0008;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_OEMCONVERT = 0x0400;

struct DialogItemTemplate {
    std::string className;  // "BUTTON", "STATIC", "EDIT", or a registered class name
    int id = -1;
    std::string text;                  // for SS_ICON: the icon's resource id as decimal text
    DWORD style = 0;                   // WS_* | class style
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    int check = 0;                     // buttons: the check state the control starts with
};

struct DialogTemplate {
    int id = 0;
    DWORD style = 0;  // WS_CAPTION | WS_SYSMENU | DS_MODALFRAME ... ; no WS_CAPTION: no caption
    std::string caption;
    std::string fontFace;  // "MS Sans Serif" or "Helv"
    int pointSize = 8;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::vector<DialogItemTemplate> items;
};

// A device-independent bitmap or icon image: the bytes as they lie in the resource.
struct BinaryResource {
    int id = 0;
    std::vector<BYTE> bytes;
};

inline constexpr int RT_BITMAP = 2;
inline constexpr int RT_ICON = 3;
inline constexpr int RT_DIALOG = 5;
inline constexpr int RT_RCDATA = 10;

void RegisterDialogTemplate(const DialogTemplate& dialog);
const DialogTemplate* FindDialogTemplate(int id);
// Raw resources (bitmap, icon, RCDATA): the bytes are not copied and must outlive the run.
void RegisterRawResource(int type, int id, const void* data, std::size_t size);

// Win16 resource calls over the registered resources.
HRSRC FindResource(HINSTANCE instance, int id, int type);
HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
const void* LockResource(HGLOBAL resource);
DWORD SizeofResource(HINSTANCE instance, HRSRC resource);
BOOL FreeResource(HGLOBAL resource);

}  // namespace win
