// Program Manager as a task of its own on the machine: its main window serves DDE for
// application and topic "PROGMAN" and runs the execute strings it is posted.
#include <cstring>

#include "platform/kernel.h"
#include "platform/machine.h"
#include "platform/progman.h"
#include "platform/progman/manager.h"
#include "platform/tasks.h"
#include "platform/transcript.h"
#include "platform/user.h"

namespace win::progman {

namespace {

constexpr const char* kClass = "PROGMAN";
constexpr const char* kService = "PROGMAN";
constexpr HINSTANCE kInstance = 0x0F00;  // Program Manager's own module instance
constexpr WORD kAckPositive = 0x8000;

// Set only once the main window exists, so a start that failed partway can be tried again.
bool started = false;
bool classRegistered = false;
// Stop looks at this rather than at started, because a failed start can still leave a task behind.
int task = 0;
HWND mainWindow = 0;
HWND secondWindow = 0;  // the machine's test aid: a second server that serves nobody
std::vector<std::string> events;

// Any window but the second counts as 1, which includes the main window while CreateWindow is
// still running and mainWindow is not yet set.
int ServerNumber(HWND hwnd) {
    return hwnd == secondWindow ? 2 : 1;
}

// Entries read like "1 initiate" or "2 terminate", the number telling which server window took the
// message.
void Note(HWND hwnd, const std::string& what) {
    events.push_back(std::to_string(ServerNumber(hwnd)) + " " + what);
}

// An initiate's atom names this service when it is 0 (any) or spells "PROGMAN".
bool Names(ATOM atom) {
    if (atom == 0) {
        return true;
    }
    // Zeroed so that an atom with no entry reads as an empty name, which then fails on the first
    // letter.
    char name[64] = {};
    GlobalGetAtomName(atom, name, sizeof name);
    // Runs until both strings have ended, so a name that is only a prefix fails too: "PROG" stops
    // at index 4, where its end meets 'M'.
    for (std::size_t i = 0; name[i] != '\0' || kService[i] != '\0'; ++i) {
        const char a = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
        if (a != kService[i]) {
            return false;
        }
    }
    return true;
}

// Copies the command out, so the text stays usable after the block is unlocked. A block that
// cannot be locked gives an empty string.
std::string CommandText(HGLOBAL block) {
    const char* text = static_cast<const char*>(GlobalLock(block));
    if (text == nullptr) {
        return {};
    }
    const DWORD size = GlobalSize(block);
    // A global block can be larger than its text, so the copy ends at the first zero byte, or at
    // the block's size when there is none.
    const void* end = std::memchr(text, 0, size);
    std::string command(text, end ? static_cast<const char*>(end) - text : size);
    GlobalUnlock(block);
    return command;
}

// Program Manager keeps its window's place and state in [Settings] Window.
void SaveWindowSettings(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    // The last number is 2 for an icon and 1 otherwise: a 640 by 480 window at the origin that is
    // not minimized is stored as "0 0 640 480 1".
    const int show = IsIconic(hwnd) ? 2 : 1;
    const std::string value = std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                              std::to_string(r.right) + " " + std::to_string(r.bottom) + " " +
                              std::to_string(show);
    WritePrivateProfileString("Settings", "Window", value.c_str(), IniPath().c_str());
}

LRESULT ProgmanWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_DDE_INITIATE: {
            const ATOM application = LOWORD(static_cast<DWORD>(lParam));
            const ATOM topic = HIWORD(static_cast<DWORD>(lParam));
            // Both atoms must match. No answer at all is how a server declines an initiate, and a
            // window does not answer its own.
            if (!Names(application) || !Names(topic) || wParam == hwnd) {
                return 0;
            }
            Note(hwnd, "initiate");
            // The answer names the service; atoms added for it go once the answer is taken.
            const ATOM answerApp = application != 0 ? application : GlobalAddAtom(kService);
            const ATOM answerTopic = topic != 0 ? topic : GlobalAddAtom(kService);
            // Sent, not posted: the client has handled the answer when this returns, so the atoms
            // can be deleted right after.
            SendMessage(wParam, WM_DDE_ACK, hwnd, MAKELPARAM(answerApp, answerTopic));
            if (application == 0) {
                GlobalDeleteAtom(answerApp);
            }
            if (topic == 0) {
                GlobalDeleteAtom(answerTopic);
            }
            return 0;
        }
        case WM_DDE_EXECUTE: {
            const HGLOBAL block = HIWORD(static_cast<DWORD>(lParam));
            const std::string command = CommandText(block);
            Note(hwnd, "execute " + command);
            if (IsIconic(hwnd)) {
                Note(hwnd, "minimized");
            }
            // Stays false for the second server, which therefore refuses every command without
            // running it.
            bool ack = false;
            if (hwnd == mainWindow) {
                ack = !command.empty() && ExecuteString(command);
                // Written after the commands have run, whether or not they succeeded.
                SaveWindowSettings(hwnd);
            }
            transcript::Dde(command, ack);
            // The low word carries the status, the high word the same block handle. The block is
            // not freed here, since in DDE it stays the client's to free once this answer arrives.
            PostMessage(wParam, WM_DDE_ACK, hwnd, MAKELPARAM(ack ? kAckPositive : 0, block));
            return 0;
        }
        case WM_DDE_TERMINATE:
            Note(hwnd, "terminate");
            // A conversation ends when both sides have sent a terminate. No list of conversations
            // is kept, so there is nothing else to release.
            PostMessage(wParam, WM_DDE_TERMINATE, hwnd, 0);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

HWND MakeServerWindow(bool minimized) {
    DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    if (minimized) {
        style |= WS_MINIMIZE;
    }
    const HWND hwnd =
        CreateWindow(kClass, "Program Manager", style, 0, 0, 640, 480, 0, 0, kInstance, nullptr);
    // Covers a window that was created with the minimize style but did not come up as an icon.
    if (hwnd != 0 && minimized && !IsIconic(hwnd)) {
        ShowWindow(hwnd, SW_SHOWMINIMIZED);
    }
    return hwnd;
}

}  // namespace

void Start() {
    if (started || !HaveMachine()) {
        return;
    }
    const ProgmanSpec& machine = CurrentMachine().progman;
    // The log and the groups are cleared even when the machine runs no Program Manager, so nothing
    // from an earlier start shows through.
    events.clear();
    ResetGroups();
    if (!machine.running) {
        return;
    }
    task = CreateTask("PROGMAN");
    TaskScope scope(task);
    WNDCLASS wc;
    wc.lpfnWndProc = ProgmanWindowProc;
    wc.hInstance = kInstance;
    wc.lpszClassName = kClass;
    classRegistered = RegisterClass(&wc) != 0;
    if (!classRegistered) {
        return;
    }
    mainWindow = MakeServerWindow(machine.minimized);
    if (mainWindow == 0) {
        UnregisterClass(kClass, kInstance);
        classRegistered = false;
        return;
    }
    if (machine.secondServer) {
        secondWindow = MakeServerWindow(false);
    }
    started = true;
}

// Also cleans up after a partial start, as each part is checked before it is removed. Windows go
// before their class, which cannot be unregistered while one of them exists.
void Stop() {
    if (task != 0) {
        TaskScope scope(task);
        if (secondWindow != 0 && IsWindow(secondWindow)) {
            DestroyWindow(secondWindow);
        }
        if (mainWindow != 0 && IsWindow(mainWindow)) {
            DestroyWindow(mainWindow);
        }
        if (classRegistered) {
            UnregisterClass(kClass, kInstance);
        }
    }
    secondWindow = 0;
    mainWindow = 0;
    classRegistered = false;
    task = 0;
    started = false;
    ResetGroups();
}

// The log outlives Stop and is emptied by the next Start that gets past its first check, so it can
// be read after shutdown.
std::vector<std::string> ServerEvents() {
    return events;
}

}  // namespace win::progman
