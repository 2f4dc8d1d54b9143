// The window front end: an SDL window that shows the emulated screen and turns the mouse and
// keyboard into the window layer's messages. The framebuffer is the one truth; SDL only shows
// it, and is loaded only when this front end starts. SETUP_GUI_INPUT names a file of
// synthesized input (see gui_input.h) for unattended runs.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/gdi.h"
#include "platform/gui/gui_input.h"
#include "platform/gui/sdl_calls.h"
#include "platform/user.h"
#include "platform/windows_inspect.h"

namespace win::gui {

namespace {

// Shows the emulated screen in an SDL window and feeds it input from a person or a script. The
// program's modal loop, its working loop and the message box loop each call in here; they repaint
// when something changed and pass queued events to Handle. Input goes to an open system menu
// first, then to a message box, and otherwise becomes messages posted to the emulated windows.
// Handlers mostly change state or mark it dirty, and Present draws the screen, the box and the
// menu from that state. The front end is registered by name at start-up, but the window is opened
// only when the factory is called.
constexpr Uint32 kFrameInterval = 100;  // milliseconds between repaints while working

// Right and bottom are exclusive: a rectangle from 10 to 20 holds 19 but not 20.
bool Inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Returns 0 for a key without a mapping, which Key then ignores. Typed characters come by
// SDL_TEXTINPUT instead.
int VirtualKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_DELETE:
            return VK_DELETE;
        case SDLK_HOME:
            return VK_HOME;
        case SDLK_END:
            return VK_END;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_SPACE:
            return VK_SPACE;
        default:
            return 0;
    }
}

// UTF-8 text typed by the user to the ANSI characters the program sees; characters outside
// Latin-1 are dropped.
std::string AnsiFromUtf8(const char* text) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        if (*p < 0x80) {
            out += static_cast<char>(*p++);
        } else if ((*p & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
            // Joins five bits of the first byte and six of the second: C3 A9 gives (3 << 6) | 0x29
            // = 0xE9.
            unsigned code = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
            // From 0xA0 up, Latin-1 and Windows-1252 agree. Codes 0x80 to 0x9F are controls in
            // Unicode but other characters in ANSI, so they are left out.
            if (code >= 0xA0 && code <= 0xFF) {
                out += static_cast<char>(code);
            }
            p += 2;
        } else {
            // Skips a longer sequence as a whole, or a stray byte, with the continuation bytes
            // after it. The terminating zero is not one of them, so the inner loop stops there.
            ++p;
            while ((*p & 0xC0) == 0x80) {
                ++p;
            }
        }
    }
    return out;
}

// A variable that is set but empty counts as not set.
bool HaveEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

class GuiFrontend : public Frontend {
  public:
    static std::unique_ptr<GuiFrontend> Open() {
        // Without a display the library may still start on a driver that shows nothing, and
        // the run would wait for clicks nobody can make.
        const bool driverChosen = HaveEnv("SDL_VIDEODRIVER");
        if (!driverChosen && !HaveEnv("DISPLAY") && !HaveEnv("WAYLAND_DISPLAY")) {
            SetFrontendRefusal(
                "SETUP_UI=gui needs a display, and there is none: DISPLAY is not set");
            return nullptr;
        }
        if (std::string why; LoadSdl(&why) == nullptr) {
            SetFrontendRefusal("SETUP_UI=gui: the window cannot be opened: " + why);
            return nullptr;
        }
        // The window shows a picture made here: no accelerated drawing is asked of the display.
        Sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // Interrupt and termination signals end the program as they do without a window.
        Sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (Sdl().Init(SDL_INIT_VIDEO) != 0) {
            SetFrontendRefusal(std::string("SETUP_UI=gui: the display cannot be opened: ") +
                               Sdl().GetError());
            return nullptr;
        }
        const char* driver = Sdl().GetCurrentVideoDriver();
        if (!driverChosen && driver != nullptr &&
            (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
            Sdl().Quit();
            SetFrontendRefusal("SETUP_UI=gui needs a display, and there is none: only the \"" +
                               std::string(driver) + "\" video driver started");
            return nullptr;
        }
        auto gui = std::unique_ptr<GuiFrontend>(new GuiFrontend());
        if (!gui->Start()) {
            SetFrontendRefusal(std::string("SETUP_UI=gui: the window cannot be opened: ") +
                               Sdl().GetError());
            return nullptr;
        }
        return gui;
    }

    // The window goes with the process. The front end lives until the exit, and a display
    // that was lost ends the program through the display library's own exit, when closing
    // the window would wait for an answer that never comes.
    ~GuiFrontend() override = default;

    GuiFrontend(const GuiFrontend&) = delete;
    GuiFrontend& operator=(const GuiFrontend&) = delete;

    void DialogOpened(HWND, int, bool) override {
        input_.DialogOpened();
        dirty_ = true;
    }
    void DialogClosed(HWND, int) override { dirty_ = true; }

    bool ModalIdle(HWND, int) override {
        ForgetMenuOfGoneWindow();
        if (NeedsPresent()) {
            Present();
        }
        if (!input_.Feed(width_, height_)) {
            // Nothing scripted: wait for the person.
            SDL_Event e;
            if (Sdl().WaitEventTimeout(&e, 50) != 0) {
                Handle(e);
            }
        }
        DrainEvents();
        return !gone_;
    }

    void WorkIdle() override {
        ForgetMenuOfGoneWindow();
        input_.WorkTurn(width_, height_);
        DrainEvents();
        Uint32 now = Sdl().GetTicks();
        if (input_.WantsPresent() || (NeedsPresent() && now - lastPresent_ >= kFrameInterval)) {
            Present();
        }
    }

    int MessageBox(HWND, const std::string& text, const std::string& caption, UINT type) override {
        menu_.Dismiss();  // the box takes the person's attention
        box_ = gdi::DrawMessageBox(text, caption, type);
        text_ = text;
        caption_ = caption;
        type_ = type;
        boxResult_ = 0;
        input_.BoxShown(*box_);
        while (boxResult_ == 0 && !gone_) {
            Present();
            if (!input_.Feed(width_, height_)) {
                SDL_Event e;
                if (Sdl().WaitEventTimeout(&e, 50) != 0) {
                    Handle(e);
                }
            }
            DrainEvents();
        }
        int result = boxResult_ != 0 ? boxResult_ : box_->cancelResult;
        if (menuOwner_ == 0) {
            menu_.Dismiss();
        }
        box_.reset();
        dirty_ = true;
        Present();
        return result;
    }

    void ControlChanged(HWND) override { dirty_ = true; }
    void ControlValue(HWND, const char*, DWORD) override { dirty_ = true; }
    // Makes WithSnapshotsFromEnvironment leave drawing undeferred, since the pixels are seen while
    // the program runs.
    bool ShowsScreen() const override { return true; }

  private:
    GuiFrontend() = default;

    bool Start() {
        width_ = std::max(1, GetDeviceCaps(0, HORZRES));
        height_ = std::max(1, GetDeviceCaps(0, VERTRES));
        window_ = Sdl().CreateWindow("Setup", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     width_, height_, 0);
        if (window_ == nullptr || Sdl().GetWindowSurface(window_) == nullptr) {
            return false;
        }
        Sdl().StartTextInput();
        input_.Load(std::getenv("SETUP_GUI_INPUT"));
        return true;
    }

    // Handlers set dirty_, a script can ask for a picture, and changes in the window layer show as
    // a generation other than the one noted at the last Present.
    bool NeedsPresent() const {
        return dirty_ || input_.WantsPresent() || inspect::Generation() != generation_;
    }

    // Copies the composed screen into the window as it is.
    void Present() {
        gdi::Image screen = gdi::ComposeScreen(box_.has_value());
        if (box_) {
            gdi::Overlay(screen, *box_);
        }
        if (menu_.IsOpen()) {
            gdi::Overlay(screen, menu_.Picture());
        }
        SDL_Surface* surface = Sdl().GetWindowSurface(window_);
        if (surface != nullptr) {
            if (SDL_MUSTLOCK(surface)) {
                Sdl().LockSurface(surface);
            }
            Sdl().ConvertPixels(screen.width, screen.height, SDL_PIXELFORMAT_RGB888,
                                screen.pixels.data(),
                                static_cast<int>(sizeof(std::uint32_t)) * screen.width,
                                surface->format->format, surface->pixels, surface->pitch);
            if (SDL_MUSTLOCK(surface)) {
                Sdl().UnlockSurface(surface);
            }
            Sdl().UpdateWindowSurface(window_);
            input_.Presented(surface, width_, height_);
        }
        dirty_ = false;
        generation_ = inspect::Generation();
        lastPresent_ = Sdl().GetTicks();
    }

    void DrainEvents() {
        SDL_Event e;
        while (Sdl().PollEvent(&e) != 0) {
            Handle(e);
        }
    }

    // The window that is in front: the last visible top-level window.
    HWND ActiveWindow() const {
        // The last match wins, which relies on the list running from back to front. The result is
        // 0 when no top-level window is visible.
        HWND active = 0;
        for (HWND top : inspect::TopLevelWindows()) {
            if (IsWindowVisible(top)) {
                active = top;
            }
        }
        return active;
    }

    void Handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                menu_.Dismiss();
                Close(box_ ? 0 : ActiveWindow());
                break;
            case SDL_WINDOWEVENT:
                dirty_ = true;
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    MouseDown(e.button.x, e.button.y, e.button.clicks);
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    MouseUp(e.button.x, e.button.y);
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                Key(e.key, e.type == SDL_KEYDOWN);
                break;
            case SDL_TEXTINPUT:
                if ((Sdl().GetModState() & KMOD_ALT) == 0 && !box_) {
                    for (char c : AnsiFromUtf8(e.text.text)) {
                        PostMessage(GetFocus(), WM_CHAR, static_cast<BYTE>(c), 0);
                    }
                }
                break;
            default:
                break;
        }
    }

    // The system menu of the message box (owner 0) or of a top-level window.
    void OpenMenu(const RECT& box, HWND owner, bool fromKeyboard) {
        menu_.Open(box, fromKeyboard);
        menuOwner_ = owner;
        dirty_ = true;
    }

    // Close, from a system menu or its key: the message box (0) gives what Esc gives, a window
    // gets the system command.
    void Close(HWND window) {
        if (window == 0) {
            if (box_) {
                boxResult_ = box_->cancelResult;
            }
        } else if (IsWindow(window)) {
            PostMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
    }

    void ForgetMenuOfGoneWindow() {
        // The program can destroy or hide a window while its menu is down. Owner 0 is no window
        // and is left to MessageBox.
        if (menu_.IsOpen() && menuOwner_ != 0 &&
            (!IsWindow(menuOwner_) || !IsWindowVisible(menuOwner_))) {
            menu_.Dismiss();
            dirty_ = true;
        }
    }

    // An open menu takes the press, then the box, then the windows; each returns, so one click
    // never acts on two layers.
    void MouseDown(int x, int y, int clicks) {
        if (menu_.IsOpen()) {
            // Copied before Press, which can close the menu; the double-click test below still
            // needs the rectangle.
            RECT box = menu_.Picture().box;
            menu_.Press(x, y);
            dirty_ = true;
            // A double click on the system-menu box closes the window.
            if (!menu_.IsOpen() && clicks >= 2 && Inside(box, x, y)) {
                Close(menuOwner_);
            }
            return;
        }
        if (box_) {
            if (Inside(box_->menuBox, x, y)) {
                OpenMenu(box_->menuBox, 0, false);
                return;
            }
            for (const gdi::BoxButton& b : box_->buttons) {
                if (Inside(b.rect, x, y)) {
                    boxPressed_ = b.result;
                }
            }
            if (boxPressed_ != 0) {
                // Draws the button pressed in. This waits until after the loop, because assigning
                // box_ replaces the buttons the loop walks over.
                box_ = gdi::DrawMessageBox(text_, caption_, type_, boxPressed_);
            }
            return;
        }
        HWND hwnd = inspect::WindowFromPoint(POINT{x, y});
        inspect::WindowInfo info;
        // A disabled window, or one inside a disabled parent, ignores the click.
        if (hwnd == 0 || !inspect::Describe(hwnd, &info) || !Enabled(hwnd)) {
            return;
        }
        // On a top-level window itself only the system-menu box reacts; other presses there are
        // not passed on.
        if (info.parent == 0) {
            // The system-menu box at the left of the caption drops the system menu down.
            RECT box;
            if (gdi::SystemMenuBox(hwnd, &box) && Inside(box, x, y)) {
                OpenMenu(box, hwnd, false);
            }
            return;
        }
        std::string cls = info.className;
        std::transform(cls.begin(), cls.end(), cls.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // Only fields and buttons take the focus; a click on another control leaves it where it
        // was. The name was put in capitals first, so its spelling does not matter.
        if (cls == "EDIT" || cls == "BUTTON") {
            SetFocus(hwnd);
        }
        // Remembered so that the release goes to the same window, wherever the mouse is by then.
        capture_ = hwnd;
        // Screen position to client position: x = 120 with a client area starting at 100 is sent
        // as 20.
        PostMessage(hwnd, WM_LBUTTONDOWN, 0,
                    MAKELPARAM(static_cast<WORD>(x - info.client.left),
                               static_cast<WORD>(y - info.client.top)));
        InvalidateRect(hwnd, nullptr, TRUE);
    }

    void MouseUp(int x, int y) {
        if (menu_.IsOpen()) {
            if (menu_.Release(x, y) == SC_CLOSE) {
                Close(menuOwner_);
            }
            dirty_ = true;
            return;
        }
        if (box_) {
            int pressed = boxPressed_;
            // Cleared and redrawn before the test, so the button comes up again even when the
            // mouse was released elsewhere.
            boxPressed_ = 0;
            box_ = gdi::DrawMessageBox(text_, caption_, type_);
            for (const gdi::BoxButton& b : box_->buttons) {
                // Only a release over the button that was pressed answers the box.
                if (b.result == pressed && Inside(b.rect, x, y)) {
                    boxResult_ = b.result;
                }
            }
            return;
        }
        HWND hwnd = capture_;
        capture_ = 0;
        inspect::WindowInfo info;
        if (hwnd == 0 || !inspect::Describe(hwnd, &info)) {
            return;
        }
        if (!Inside(info.window, x, y)) {
            // Released elsewhere: the press is withdrawn, as a person sliding off a button.
            x = info.client.left - 1;
            y = info.client.top - 1;
        }
        PostMessage(hwnd, WM_LBUTTONUP, 0,
                    MAKELPARAM(static_cast<WORD>(x - info.client.left),
                               static_cast<WORD>(y - info.client.top)));
        InvalidateRect(hwnd, nullptr, TRUE);
    }

    // Every window from the control up to its top-level window must be enabled.
    static bool Enabled(HWND hwnd) {
        for (HWND h = hwnd; h != 0; h = GetParent(h)) {
            if (!IsWindowEnabled(h)) {
                return false;
            }
            inspect::WindowInfo info;
            // Stops at the top-level window: on the platform GetParent can give a popup's owner,
            // which is disabled while a modal dialog is open and would make the dialog seem
            // disabled too.
            if (!inspect::Describe(h, &info) || info.parent == 0) {
                break;
            }
        }
        return true;
    }

    void Key(const SDL_KeyboardEvent& k, bool down) {
        SDL_Keycode code = k.keysym.sym;
        // Shift and Alt are followed both down and up, so they come before the test that drops key
        // releases; otherwise they would seem held for good.
        if (code == SDLK_LSHIFT || code == SDLK_RSHIFT) {
            inspect::SetKeyState(VK_SHIFT, down);
            return;
        }
        if (code == SDLK_LALT || code == SDLK_RALT) {
            inspect::SetKeyState(VK_MENU, down);
            return;
        }
        if (!down) {
            return;
        }
        bool alt = (k.keysym.mod & KMOD_ALT) != 0;
        // Tested before the menu and the box, so that Alt+F4 works with either of them open.
        if (alt && code == SDLK_F4) {
            menu_.Dismiss();
            Close(box_ ? 0 : ActiveWindow());
            dirty_ = true;
            return;
        }
        if (menu_.IsOpen()) {
            MenuKey(code);
            return;
        }
        if (alt && code == SDLK_SPACE) {
            RECT box;
            if (box_) {
                OpenMenu(box_->menuBox, 0, true);
            } else if (HWND active = ActiveWindow(); gdi::SystemMenuBox(active, &box)) {
                OpenMenu(box, active, true);
            }
            return;
        }
        if (box_) {
            BoxKey(code);
            return;
        }
        HWND focus = GetFocus();
        // Without a focused control, keys go to the front window.
        if (focus == 0) {
            focus = ActiveWindow();
        }
        if ((k.keysym.mod & KMOD_ALT) != 0 && code >= SDLK_a && code <= SDLK_z) {
            // Sent as a capital whatever was typed: Alt+n is 'A' + 13, which is 'N'.
            PostMessage(focus, WM_SYSCHAR, static_cast<WPARAM>('A' + (code - SDLK_a)), 0);
            return;
        }
        int vk = VirtualKey(code);
        if (vk != 0 && vk != VK_SPACE) {
            PostMessage(focus, WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
        } else if (vk == VK_SPACE) {
            inspect::WindowInfo info;
            std::string cls;
            if (inspect::Describe(focus, &info)) {
                cls = info.className;
            }
            // A blank types into a field; elsewhere it presses the focused button.
            if (cls != "EDIT" && cls != "Edit" && cls != "edit") {
                PostMessage(focus, WM_KEYDOWN, VK_SPACE, 0);
            }
        }
    }

    void MenuKey(SDL_Keycode code) {
        int vk = 0;
        // Letters are passed as capitals, since VirtualKey has no mapping for them.
        if (code >= SDLK_a && code <= SDLK_z) {
            vk = 'A' + (code - SDLK_a);
        } else if (code == SDLK_KP_ENTER) {
            vk = VK_RETURN;
        } else {
            vk = VirtualKey(code);
        }
        if (menu_.Key(vk) == SC_CLOSE) {
            Close(menuOwner_);
        }
        dirty_ = true;
    }

    void BoxKey(SDL_Keycode code) {
        if (code == SDLK_RETURN || code == SDLK_KP_ENTER || code == SDLK_SPACE) {
            // The first button serves as the default one, so a box picture must have at least one
            // button.
            boxResult_ = box_->buttons.front().result;
        } else if (code == SDLK_ESCAPE) {
            boxResult_ = box_->cancelResult;
        } else if (code >= SDLK_a && code <= SDLK_z) {
            char letter = static_cast<char>('A' + (code - SDLK_a));
            for (const gdi::BoxButton& b : box_->buttons) {
                // A button's letter works without Alt here, as the box has no field to type into.
                if (b.mnemonic == letter) {
                    boxResult_ = b.result;
                }
            }
        }
    }

    SDL_Window* window_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    // Starts true, so the first idle call paints the window.
    bool dirty_ = true;
    bool gone_ = false;
    unsigned long generation_ = 0;
    Uint32 lastPresent_ = 0;
    HWND capture_ = 0;
    std::optional<gdi::BoxPicture> box_;
    std::string text_, caption_;
    UINT type_ = 0;
    int boxResult_ = 0;
    // Result code of the button held down by the mouse, 0 for none.
    int boxPressed_ = 0;
    gdi::SystemMenu menu_;
    HWND menuOwner_ = 0;  // 0: the message box's menu
    ScriptedInput input_;
};

// A null result is passed on unwrapped. The snapshot wrapper goes round a window that did open, so
// it never hides a refusal.
std::unique_ptr<Frontend> MakeGui() {
    std::unique_ptr<Frontend> gui = GuiFrontend::Open();
    if (!gui) {
        return nullptr;
    }
    return gdi::WithSnapshotsFromEnvironment(std::move(gui));
}

// The front end is known by name as soon as the program starts.
const bool registered = [] {
    // Runs during static initialisation and stores only the factory, so programs started with
    // another front end open no window.
    RegisterFrontend("gui", MakeGui);
    return true;
}();

}  // namespace

}  // namespace win::gui
