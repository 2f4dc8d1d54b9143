// The Program Manager group and item, created over DDE with a hidden client window.
#include "install/progman.h"

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <thread>

#include "core/log.h"
#include "core/runstate.h"
#include "platform/kernel.h"
#include "platform/user.h"

namespace {

constexpr const char* kClientClass = "DDEClient";
constexpr int kServerWord = 0;              // window word: the conversation's server, 0 while none
constexpr std::size_t kCommandChars = 255;  // the command buffer holds 256 bytes
constexpr std::size_t kFormatChars = 1024;  // room to format a command before it is measured

win::WORD ServerOf(win::HWND client) {
    return win::GetWindowWord(client, kServerWord);
}

void SetServer(win::HWND client, win::HWND server) {
    win::SetWindowWord(client, kServerWord, server);
}

// The server's answer to a posted execute: bit 15 of the acknowledgement's status word. The
// wait lets the other tasks run but dispatches nothing; it gives up when the server ends the
// conversation or after the time limit. An acknowledgement naming another command block
// answers an earlier, given-up command and is dropped.
win::LRESULT AwaitAck(win::HWND client, win::HWND server, win::HGLOBAL block) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(DdeAckTimeout);
    win::MSG msg;
    for (;;) {
        while (win::PeekMessage(&msg, client, win::WM_DDE_ACK, win::WM_DDE_ACK, win::PM_REMOVE)) {
            const auto status = static_cast<win::DWORD>(msg.lParam);
            if (win::HIWORD(status) == block) {
                return (win::LOWORD(status) & 0x8000) ? 1 : 0;
            }
        }
        if (win::PeekMessage(&msg, client, win::WM_DDE_TERMINATE, win::WM_DDE_TERMINATE,
                             win::PM_NOREMOVE) &&
            msg.wParam == server) {
            LogWrite("DDE: server ended the conversation before acknowledging");
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            LogWrite("DDE: no acknowledgement from the server, command given up");
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Formats one command and sends it; a command that does not fit the buffer is not sent.
bool SendCommand(win::HWND client, const char* name, const char* format, ...) {
    char command[kFormatChars];
    std::va_list args;
    va_start(args, format);
    const int length = win::wvsprintf(command, sizeof command, format, args);
    va_end(args);
    if (length < 0 || static_cast<std::size_t>(length) > kCommandChars) {
        LogWrite("%s command too long (over %d characters), not sent", name,
                 static_cast<int>(kCommandChars));
        return false;
    }
    return DdeExecute(client, command) != 0;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// How a text goes into a command as one argument: as it is, unless a character in it would
// change the command (a separator, a bracket, or blanks at either end that the server drops);
// then in double quotes. A double quote cannot be carried at all: false.
bool Argument(const char* text, char* out, std::size_t size) {
    const std::size_t length = std::strlen(text);
    if (std::strchr(text, '"') != nullptr || length + 3 > size) {
        return false;
    }
    const bool quoted = std::strpbrk(text, ",()[]") != nullptr ||
                        (length != 0 && (IsBlank(text[0]) || IsBlank(text[length - 1])));
    win::wsprintf(out, size, quoted ? "\"%s\"" : "%s", text);
    return true;
}

}  // namespace

win::DWORD DdeAckTimeout = 30000;

void RegisterDdeClient() {
    win::WNDCLASS wc;
    wc.style = 0;
    wc.lpfnWndProc = DDECLIENTWNDPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 2;
    wc.hInstance = AppInstance;
    wc.lpszClassName = kClientClass;
    win::RegisterClass(&wc);
}

void UnregisterDdeClient() {
    win::UnregisterClass(kClientClass, AppInstance);
}

win::BOOL AddProgmanItem(const char* groupName, const char* itemTitle, const char* itemPath) {
    win::BOOL result = win::TRUE;

    // The texts come from the package: none may add arguments or commands of its own.
    // As large as the formatting buffer: a command too long for the server is refused whole
    // when it is sent, as before.
    char group[kFormatChars];
    char title[kFormatChars];
    char path[kFormatChars];
    const struct {
        const char* what;
        const char* text;
        char* argument;
    } arguments[] = {
        {"group name", groupName, group},
        {"item title", itemTitle, title},
        {"program path", itemPath, path},
    };
    for (const auto& a : arguments) {
        if (std::strchr(a.text, '"') != nullptr) {
            LogWrite("No Program Manager item: the %s holds a double quote: %s", a.what, a.text);
            return win::FALSE;
        }
        if (!Argument(a.text, a.argument, kFormatChars)) {
            LogWrite("No Program Manager item: the %s is too long", a.what);
            return win::FALSE;
        }
    }

    const win::ATOM application = win::GlobalAddAtom("PROGMAN");
    const win::ATOM topic = win::GlobalAddAtom("PROGMAN");
    const win::LPARAM createParam = win::MAKELPARAM(application, topic);
    const win::HWND client = win::CreateWindow(
        kClientClass, "", 0, 0, 0, 0, 0, 0, 0, AppInstance,
        reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<win::DWORD>(createParam))));
    win::GlobalDeleteAtom(application);
    win::GlobalDeleteAtom(topic);

    if (client == 0) {
        LogWrite("Couldn't create DDE client window");
        return win::FALSE;
    }

    const win::HWND progman = win::FindWindow("PROGMAN", nullptr);
    if (!win::IsWindow(progman)) {
        LogWrite("Couldn't find PM window");
        // The conversation is open: end it rather than leave the window behind.
        win::DestroyWindow(client);
        return win::FALSE;
    }

    if (win::IsIconic(progman)) {
        win::ShowWindow(progman, win::SW_RESTORE);
    }
    win::EnableWindow(progman, win::FALSE);

    if (!SendCommand(client, "CreateGroup", "[CreateGroup(%s)]", group)) {
        LogWrite("CreateGroup failed");
        result = win::FALSE;
    }
    if (!SendCommand(client, "AddItem", "[AddItem(%s,%s)]", path, title)) {
        LogWrite("AddItem failed");
        result = win::FALSE;
    }
    if (!SendCommand(client, "ShowGroup", "[ShowGroup(%s,1)]", group)) {
        LogWrite("ShowGroup failed");
        result = win::FALSE;
    }

    win::DestroyWindow(client);
    win::EnableWindow(progman, win::TRUE);
    return result;
}

win::BOOL DdeExecute(win::HWND client, const char* command) {
    const std::size_t length = std::strlen(command);
    const win::HGLOBAL block = win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_DDESHARE,
                                                static_cast<win::DWORD>(length + 1));
    if (block == 0) {
        return win::FALSE;
    }
    char* text = static_cast<char*>(win::GlobalLock(block));
    if (text == nullptr) {
        win::GlobalFree(block);
        return win::FALSE;
    }
    std::memcpy(text, command, length + 1);
    win::GlobalUnlock(block);

    const win::LRESULT answer =
        win::SendMessage(client, win::WM_USER, 0, win::MAKELPARAM(0, block));
    win::GlobalFree(block);
    return answer != 0 ? win::TRUE : win::FALSE;
}

win::LRESULT DDECLIENTWNDPROC(win::HWND hwnd, win::UINT msg, win::WPARAM wParam,
                              win::LPARAM lParam) {
    switch (msg) {
        case win::WM_CREATE: {
            const auto* create = static_cast<const win::CREATESTRUCT*>(
                win::FarPointerTarget(static_cast<win::DWORD>(lParam)));
            const auto initiate = static_cast<win::LPARAM>(static_cast<win::DWORD>(
                reinterpret_cast<std::uintptr_t>(create ? create->lpCreateParams : nullptr)));
            SetServer(hwnd, 0);
            win::SendMessage(win::HWND_BROADCAST, win::WM_DDE_INITIATE, hwnd, initiate);
            return ServerOf(hwnd) != 0 ? 0 : -1;
        }
        case win::WM_DDE_ACK:
            // Outside a command only the initiate's answers arrive here: the first server
            // takes part, every later one is turned away.
            if (ServerOf(hwnd) == 0) {
                SetServer(hwnd, wParam);
            } else if (wParam != ServerOf(hwnd)) {
                win::PostMessage(wParam, win::WM_DDE_TERMINATE, hwnd, 0);
            }
            return 0;
        case win::WM_USER: {
            const win::HWND server = ServerOf(hwnd);
            if (server == 0) {
                return 0;
            }
            if (!win::PostMessage(server, win::WM_DDE_EXECUTE, hwnd, lParam)) {
                return 0;
            }
            return AwaitAck(hwnd, server, win::HIWORD(static_cast<win::DWORD>(lParam)));
        }
        case win::WM_DDE_TERMINATE: {
            // Only the partner's terminate ends the conversation; a turned-away server's
            // answer to ours is not one.
            const win::HWND server = ServerOf(hwnd);
            if (server != 0 && wParam == server) {
                win::PostMessage(server, win::WM_DDE_TERMINATE, hwnd, 0);
                SetServer(hwnd, 0);
            }
            return win::DefWindowProc(hwnd, msg, wParam, lParam);
        }
        case win::WM_DDE_DATA:
            if (wParam != ServerOf(hwnd)) {
                const win::HGLOBAL data = win::LOWORD(static_cast<win::DWORD>(lParam));
                if (data != 0) {
                    win::GlobalFree(data);
                }
                win::GlobalDeleteAtom(win::HIWORD(static_cast<win::DWORD>(lParam)));
            }
            return 0;
        case win::WM_DESTROY: {
            const win::HWND server = ServerOf(hwnd);
            if (server != 0) {
                win::PostMessage(server, win::WM_DDE_TERMINATE, hwnd, 0);
                SetServer(hwnd, 0);
            }
            return 0;
        }
        default:
            return win::DefWindowProc(hwnd, msg, wParam, lParam);
    }
}
