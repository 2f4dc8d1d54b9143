// The window manager's own state: classes, windows, queues, focus. Shared by the files of
// platform/user only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/user.h"

namespace win::detail {

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int windowExtra = 0;
    HINSTANCE instance = 0;
    HBRUSH background = 0;
    bool builtin = false;
};

enum class ControlKind { None, Button, Static, Edit, Dialog, Other };

struct Window {
    HWND handle = 0;
    std::string className;
    ControlKind kind = ControlKind::None;
    WNDPROC proc = nullptr;
    std::string text;
    DWORD style = 0;
    int id = 0;
    HWND parent = 0;  // child windows
    HWND owner = 0;   // top-level windows
    RECT rect;        // pixels, in the parent's client coordinates (screen for top-level)
    bool iconic = false;
    bool maximized = false;
    std::vector<BYTE> extra;
    int task = 0;
    std::uint64_t order = 0;  // creation order
    bool destroying = false;
    bool foreign = false;  // a window of another program on the machine ([running] Windows)
    RECT normal;           // the rect to restore after maximizing
    HINSTANCE instance = 0;

    bool needsPaint = false;
    RECT update;

    // Dialogs made from a template.
    int templateId = 0;
    bool modal = false;
    DLGPROC dialogProc = nullptr;
    bool ended = false;
    int result = 0;
    HWND lastFocus = 0;
    std::string fontFace;
    int pointSize = 0;

    // Buttons.
    int check = 0;
    bool pressed = false;

    // Edit fields.
    int selStart = 0;
    int selEnd = 0;  // the caret
    int scroll = 0;  // first visible character
    int limit = 30000;
};

Window* Find(HWND hwnd);
const WindowClass* FindClass(const std::string& name);
void EnsureBuiltinClasses();

// Every live window in creation order.
std::vector<Window*> AllWindows();
std::vector<HWND> ChildrenOf(HWND parent);  // creation order
// The first child in creation order with the id, without listing the children.
Window* FirstChildWithId(HWND parent, int id);
// The first window in creation order that waits for a paint, of that task, live and visible
// (and hwnd, unless 0); nullptr when none does. Found without putting every window in order.
Window* FirstWaitingForPaint(int task, HWND hwnd);
bool IsDescendant(HWND ancestor, HWND hwnd);

// Non-client insets of a window, from its style.
struct Frame {
    int left = 0, top = 0, right = 0, bottom = 0;
};
Frame NonClient(const Window& w);
POINT ClientOrigin(const Window& w);  // screen pixels

// Sending with the target's task made current.
LRESULT Deliver(Window& w, UINT msg, WPARAM wParam, LPARAM lParam);

// The queue without the front end's idle turn (modal loops).
bool PeekQueued(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove);

// Built-in control procedures.
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT DialogWindowProc(HWND, UINT, WPARAM, LPARAM);
void ClickButton(HWND button);
bool IsPushButton(const Window& w);
bool IsRadio(const Window& w);
void EditSelectAll(HWND edit);

// Changes that a front end drawing the windows needs to know about.
void Touch();

// Front-end callbacks are not re-entered.
bool InFrontendCall();
class FrontendCall {
  public:
    FrontendCall();
    ~FrontendCall();
    FrontendCall(const FrontendCall&) = delete;
    FrontendCall& operator=(const FrontendCall&) = delete;
};

void ResetQueues();
void ResetTasks();
void ResetAtoms();
void ResetKeys();
void ResetClasses();
void ResetWindowsState();

std::string Lower(const std::string& s);

}  // namespace win::detail

namespace win::detail {
void CallPaintHook(HWND hwnd);
int MeasureText(HWND control, const char* text, int length);
POINT BaseUnits();
bool ProcInstancesFail();
void SetKey(int vk, bool down);
bool KeyDown(int vk);
// The front end hears of a change it may show (an edit field's text as typed).
void NotifyChanged(HWND hwnd);
RECT ScreenRect();
HWND DefaultButtonOf(HWND dialog);
unsigned long Generation();
}  // namespace win::detail
