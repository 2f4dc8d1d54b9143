// Synthesized input for the window front end.
#include "platform/gui/gui_input.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/gui/sdl_calls.h"
#include "platform/user.h"
#include "platform/windows_inspect.h"

namespace win::gui {

namespace {

// Names match exactly, case included. An unlisted name gives SDLK_UNKNOWN, which the key steps
// still push as an event.
SDL_Keycode KeyNamed(const std::string& name) {
    struct Named {
        const char* name;
        SDL_Keycode key;
    };
    static const Named kKeys[] = {
        {"Return", SDLK_RETURN}, {"Escape", SDLK_ESCAPE},
        {"Tab", SDLK_TAB},       {"Backspace", SDLK_BACKSPACE},
        {"Delete", SDLK_DELETE}, {"Home", SDLK_HOME},
        {"End", SDLK_END},       {"Left", SDLK_LEFT},
        {"Right", SDLK_RIGHT},   {"Space", SDLK_SPACE},
        {"Up", SDLK_UP},         {"Down", SDLK_DOWN},
        {"F4", SDLK_F4},
    };
    for (const Named& k : kKeys) {
        if (name == k.name) {
            return k.key;
        }
    }
    return SDLK_UNKNOWN;
}

// The front window: the last visible top-level window.
HWND FrontWindow() {
    // Stays 0 when no top-level window is visible; a wait step takes that as "not yet".
    HWND front = 0;
    for (HWND top : inspect::TopLevelWindows()) {
        if (IsWindowVisible(top)) {
            front = top;
        }
    }
    return front;
}

int BoxResultNamed(const std::string& name) {
    if (name == "ok") {
        return IDOK;
    }
    if (name == "retry") {
        return IDRETRY;
    }
    if (name == "cancel") {
        return IDCANCEL;
    }
    if (name == "yes") {
        return IDYES;
    }
    if (name == "no") {
        return IDNO;
    }
    return 0;
}

}  // namespace

void ScriptedInput::Load(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return;
    }
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // getline strips only the line feed, so a script with CR LF endings would otherwise keep a
        // carriage return in its last word.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::size_t hash = line.find('#');
        // A '#' starts a comment, except on a line beginning with "type ", where it belongs to the
        // text to be typed.
        if (hash != std::string::npos && line.rfind("type ", 0) != 0) {
            line.erase(hash);
        }
        std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) {
            continue;
        }
        line.erase(0, start);
        // "click 401" splits at index 5 into verb "click" and argument "401". With no blank, as in
        // "shift-tab", substr takes the whole line and the argument stays empty.
        std::size_t blank = line.find(' ');
        Step step;
        step.verb = line.substr(0, blank);
        if (blank != std::string::npos) {
            step.arg = line.substr(blank + 1);
            // Removing a comment can leave blanks behind: "click 401 # OK" gives "401 ", trimmed
            // here to "401". Typed text keeps its trailing blanks.
            if (step.verb != "type") {
                while (!step.arg.empty() && step.arg.back() == ' ') {
                    step.arg.pop_back();
                }
            }
        }
        steps_.push_back(step);
    }
}

// SDL copies an event as it is queued, so one structure serves for both the press and the release.
// The coordinates are the window's pixels.
void ScriptedInput::Click(int x, int y, int clicks) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = static_cast<Uint8>(clicks);
    e.button.x = x;
    e.button.y = y;
    Sdl().PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    Sdl().PushEvent(&e);
}

// The modifier travels inside the key event itself; pushing it does not change what
// SDL_GetModState reports.
void ScriptedInput::PushKey(SDL_Keycode key, Uint16 mod) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    Sdl().PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    Sdl().PushEvent(&e);
}

// Handles at most one step a call. A wait, or a step that needs a message box, returns false
// without moving next_, so the same step is tried again on the next call.
bool ScriptedInput::Feed(int, int) {
    // A pending screenshot holds the script back, so that later steps cannot change the picture
    // before Presented has taken it.
    if (next_ >= steps_.size() || !pendingShot_.empty()) {
        return false;
    }
    const Step& step = steps_[next_];
    if (step.verb == "wait") {
        HWND front = FrontWindow();
        if (front == 0 || GetDialogTemplateId(front) != std::atoi(step.arg.c_str())) {
            return false;
        }
        ++next_;
        return true;
    }
    if (step.verb == "box") {
        if (!boxUp_) {
            return false;
        }
        int result = BoxResultNamed(step.arg);
        for (const gdi::BoxButton& b : box_.buttons) {
            // The click lands in the middle: a button from 100 to 180 is hit at x = 140.
            if (b.result == result) {
                Click((b.rect.left + b.rect.right) / 2, (b.rect.top + b.rect.bottom) / 2);
            }
        }
        // Cleared so that the next box step waits for another BoxShown instead of acting on this
        // picture again.
        boxUp_ = false;
        ++next_;
        return true;
    }
    if (step.verb == "sysmenu" && step.arg == "box") {
        if (!boxUp_) {
            return false;
        }
        // Remembered for a following menu step: where the menu hangs from, and that it belongs to
        // the message box.
        menuOnBox_ = true;
        menuBox_ = box_.menuBox;
        Click((menuBox_.left + menuBox_.right) / 2, (menuBox_.top + menuBox_.bottom) / 2);
        ++next_;
        return true;
    }
    // From here on a step is used up whether or not it finds its target: a click on a control that
    // isn't there pushes nothing and the script goes on.
    ++next_;
    if (step.verb == "click") {
        HWND control = GetDlgItem(FrontWindow(), std::atoi(step.arg.c_str()));
        inspect::WindowInfo info;
        if (control != 0 && inspect::Describe(control, &info)) {
            Click((info.window.left + info.window.right) / 2,
                  (info.window.top + info.window.bottom) / 2);
        }
    } else if (step.verb == "key") {
        PushKey(KeyNamed(step.arg), KMOD_NONE);
    } else if (step.verb == "shift-tab") {
        // Shift is set as held before the Tab is queued; its release is queued after the Tab, so
        // events read in order show Tab first.
        inspect::SetKeyState(VK_SHIFT, true);
        PushKey(SDLK_TAB, KMOD_LSHIFT);
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_KEYUP;
        e.key.keysym.sym = SDLK_LSHIFT;
        Sdl().PushEvent(&e);
    } else if (step.verb == "alt" && step.arg.size() > 1) {
        PushKey(KeyNamed(step.arg), KMOD_LALT);
    } else if (step.verb == "alt" && !step.arg.empty()) {
        // SDL's key codes for letters are the lower-case characters, so "alt R" has to send 'r'.
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(step.arg[0])));
        PushKey(static_cast<SDL_Keycode>(c), KMOD_LALT);
    } else if (step.verb == "sysmenu") {
        menuOnBox_ = false;
        if (gdi::SystemMenuBox(FrontWindow(), &menuBox_)) {
            int x = (menuBox_.left + menuBox_.right) / 2, y = (menuBox_.top + menuBox_.bottom) / 2;
            Click(x, y);
            // The second click carries a count of 2, which is how SDL marks a double click.
            if (step.arg == "twice") {
                Click(x, y, 2);
            }
        }
    } else if (step.verb == "menu") {
        UINT command = step.arg == "close" ? SC_CLOSE : step.arg == "move" ? SC_MOVE : 0;
        // Draws the menu again from the box last clicked, just to learn where its items lie, so a
        // sysmenu step must come first. An unknown item name leaves command 0 and clicks nothing.
        for (const gdi::MenuItem& item : gdi::DrawSystemMenu(menuBox_).items) {
            if (command != 0 && item.command == command) {
                Click((item.rect.left + item.rect.right) / 2,
                      (item.rect.top + item.rect.bottom) / 2);
                // Closing through the box's own menu dismisses it just as a button does, so later
                // box steps wait for a new one.
                if (command == SC_CLOSE && menuOnBox_) {
                    boxUp_ = false;
                }
            }
        }
    } else if (step.verb == "type") {
        // An SDL text event holds 32 bytes with its ending zero. Pieces of 16 fit, and the cleared
        // structure supplies the zero: 20 characters go out as 16 and then 4.
        for (std::size_t i = 0; i < step.arg.size(); i += 16) {
            SDL_Event e;
            std::memset(&e, 0, sizeof e);
            e.type = SDL_TEXTINPUT;
            std::string part = step.arg.substr(i, 16);
            std::memcpy(e.text.text, part.c_str(), part.size());
            Sdl().PushEvent(&e);
        }
    } else if (step.verb == "close") {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_QUIT;
        Sdl().PushEvent(&e);
    } else if (step.verb == "shot") {
        pendingShot_ = step.arg;
    }
    return true;
}

void ScriptedInput::Presented(SDL_Surface* shown, int width, int height) {
    if (pendingShot_.empty()) {
        return;
    }
    // The name is taken and cleared before anything can return early; otherwise a missing folder
    // or a failed conversion would leave Feed blocked for good.
    std::string name = pendingShot_;
    pendingShot_.clear();
    const char* folder = std::getenv("SETUP_GUI_SHOTS");
    if (folder == nullptr || folder[0] == '\0') {
        return;
    }
    gdi::Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    if (Sdl().ConvertPixels(width, height, shown->format->format, shown->pixels, shown->pitch,
                            SDL_PIXELFORMAT_RGB888, image.pixels.data(), width * 4) != 0) {
        return;
    }
    for (std::uint32_t& p : image.pixels) {
        // RGB888 keeps each pixel in 32 bits with the top byte unused; clearing it leaves plain
        // 0x00RRGGBB values.
        p &= 0xFFFFFF;
    }
    // With an error code, create_directories reports failure without throwing.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    gdi::WritePng(image, (std::filesystem::path(folder) / (name + ".png")).string());
}

}  // namespace win::gui
