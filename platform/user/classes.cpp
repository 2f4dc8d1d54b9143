// Window classes: the built-in control classes and those the program registers.
#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "platform/user/window_state.h"

namespace win {

namespace detail {

namespace {

// A function-local static, so the map is built on first use and is ready whatever order static
// initialisers run in.
std::map<std::string, WindowClass>& Classes() {  // key: lower-case name
    static std::map<std::string, WindowClass> classes;
    return classes;
}

void AddBuiltin(const char* name, WNDPROC proc) {
    WindowClass wc;
    wc.name = name;
    wc.proc = proc;
    wc.builtin = true;
    Classes()[Lower(name)] = wc;
}

}  // namespace

std::string Lower(const std::string& s) {
    std::string out = s;
    // The lambda takes unsigned char because tolower has undefined behaviour for negative values,
    // which bytes from 0x80 up would be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The "button" key stands for the whole set: the built-ins are entered together and
// UnregisterClass refuses to remove them, so one lookup is enough.
void EnsureBuiltinClasses() {
    if (Classes().count("button") != 0) {
        return;
    }
    AddBuiltin("BUTTON", ButtonProc);
    AddBuiltin("STATIC", StaticProc);
    AddBuiltin("EDIT", EditProc);
    AddBuiltin("DIALOG", DialogWindowProc);
}

// The pointer aims into the map. It stays valid while other classes are added, as map nodes do not
// move, but dangles once UnregisterClass erases that class or ResetClasses clears the map.
const WindowClass* FindClass(const std::string& name) {
    EnsureBuiltinClasses();
    auto it = Classes().find(Lower(name));
    return it == Classes().end() ? nullptr : &it->second;
}

void ResetClasses() {
    Classes().clear();
    EnsureBuiltinClasses();
}

}  // namespace detail

ATOM RegisterClass(const WNDCLASS* wc) {
    using namespace detail;
    // The built-ins go in first, so a program that registers "Button" meets the existing key
    // "button" below and gets 0.
    EnsureBuiltinClasses();
    if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr ||
        wc->lpszClassName[0] == '\0' || wc->cbWndExtra < 0 || wc->cbWndExtra > 1024) {
        return 0;
    }
    std::string key = Lower(wc->lpszClassName);
    if (Classes().count(key) != 0) {
        return 0;
    }
    WindowClass cls;
    cls.name = wc->lpszClassName;
    cls.style = wc->style;
    cls.proc = wc->lpfnWndProc;
    cls.windowExtra = wc->cbWndExtra;
    cls.instance = wc->hInstance;
    cls.background = wc->hbrBackground;
    Classes()[key] = cls;
    // Class atoms live in their own range, above the string atoms' start.
    return static_cast<ATOM>(0xC000 + Classes().size());
}

BOOL UnregisterClass(const char* className, HINSTANCE) {
    using namespace detail;
    if (className == nullptr) {
        return FALSE;
    }
    std::string key = Lower(className);
    auto it = Classes().find(key);
    if (it == Classes().end() || it->second.builtin) {
        return FALSE;
    }
    // As on Win16: a class with windows still alive stays.
    for (Window* w : AllWindows()) {
        if (Lower(w->className) == key) {
            return FALSE;
        }
    }
    Classes().erase(it);
    return TRUE;
}

}  // namespace win
