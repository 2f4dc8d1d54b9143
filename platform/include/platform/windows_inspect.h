// A read-only view of the window tree for whoever draws or plays the windows (front ends, the
// screen composer, tests), plus the few levers a front end needs that Win16 has no call for.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/user.h"

namespace win::inspect {

struct WindowInfo {
    HWND handle = 0;
    std::string className;  // as registered ("BUTTON", "STATIC", "EDIT", "DIALOG", ...)
    int id = 0;             // control id (children) or 0
    std::string text;       // window text (caption, label, field contents)
    DWORD style = 0;
    HWND parent = 0;       // child windows
    HWND owner = 0;        // top-level windows
    RECT window;           // screen pixels, frame included
    RECT client;           // screen pixels of the client area
    bool visible = false;  // the window and all its parents
    bool enabled = false;
    bool iconic = false;
    bool focused = false;
    int task = 0;
    // Dialogs made from a template.
    int templateId = 0;
    bool modal = false;
    std::string fontFace;
    int pointSize = 0;
    // Buttons.
    bool isDefault = false;  // the button that Enter presses
    UINT check = 0;
    bool pressed = false;
    // Edit fields: selection (the caret is selEnd) and the first visible character.
    int selStart = 0;
    int selEnd = 0;
    int scroll = 0;
};

// Top-level windows in creation order; the last in stacking order is drawn on top.
std::vector<HWND> TopLevelWindows();
// Child windows in creation order (also the drawing and tab order).
std::vector<HWND> Children(HWND parent);
bool Describe(HWND hwnd, WindowInfo* info);
// The deepest visible, enabled-or-not window at a screen point, 0 for the desktop.
HWND WindowFromPoint(POINT screen);
// Changes with every change that shows (texts, visibility, focus, checks, layout, creation).
unsigned long Generation();
// Dialog units to pixels for dialogs made from templates from now on. Default 6 x 13, the
// base units of an 8-point sans-serif dialog font on a VGA screen.
void SetDialogBaseUnits(int baseX, int baseY);
POINT DialogBaseUnits();
// How wide a text is in an edit field (for its horizontal scrolling); default: characters
// times the horizontal base unit.
using TextWidthFn = int (*)(HWND control, const char* text, int length);
void SetTextWidthMeasure(TextWidthFn measure);

// Painting: BeginPaint takes the pending update area of a window (FALSE when none is pending).
BOOL TakeUpdateRect(HWND hwnd, RECT* rect);
// Built-in controls (BUTTON, STATIC, EDIT) and dialogs call this on WM_PAINT; none: nothing.
using PaintHook = void (*)(HWND hwnd);
void SetControlPaintHook(PaintHook hook);

// Front ends report modifier keys (Shift for Shift+Tab) before posting the key.
void SetKeyState(int virtualKey, bool down);

// Tests: the next MakeProcInstance calls fail while set.
void FailProcInstances(bool fail);
// Tests: forgets every window, class, queue, task, atom and key state, without messages.
void ResetWindowLayer();

}  // namespace win::inspect
