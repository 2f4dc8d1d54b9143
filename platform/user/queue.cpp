// The message queues: one per task. Posted messages wait in the queue of the target window's
// task; sent messages call the window procedure at once. WM_PAINT is made up when a queue is
// empty and a window of the task needs painting, as on Win16.
#include <cstdio>
#include <deque>
#include <map>

#include "platform/frontend.h"
#include "platform/tasks.h"
#include "platform/user/window_state.h"
#include "platform/windows_inspect.h"

namespace win {

namespace detail {

namespace {

// Posted messages pass through Enqueue, which stamps them and appends them to the deque of the
// target window's task. PeekMessage and GetMessage take them out through TakeQueued, which falls
// back on a made-up WM_PAINT when no queued message matches. SendMessage and DispatchMessage
// bypass the queues and reach the window procedure through Deliver. Task 0 drives the rest: before
// looking at its own queue it lets RunOtherTasks drain the others, and if it still finds nothing
// it gives the front end an idle turn, guarded by a depth counter.
std::map<int, std::deque<MSG>>& Queues() {
    static std::map<int, std::deque<MSG>> queues;
    return queues;
}

// Message times count stamps, not milliseconds: the first message after a reset gets 1, the next
// 2.
DWORD g_clock = 0;
int g_frontendDepth = 0;
std::map<int, bool> g_keys;

// A window filter compares the exact handle, so messages for children of hwnd do not match.
// WM_QUIT gets no exception: a range that leaves it out keeps it in the queue.
bool Matches(const MSG& m, HWND hwnd, UINT min, UINT max) {
    if (hwnd != 0 && m.hwnd != hwnd) {
        return false;
    }
    if (min == 0 && max == 0) {
        return true;
    }
    return m.message >= min && m.message <= max;
}

void Enqueue(int task, const MSG& m) {
    MSG copy = m;
    copy.time = ++g_clock;
    Queues()[task].push_back(copy);
}

// A queued message of the current task, or a made-up WM_PAINT; no other task runs.
bool TakeQueued(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove) {
    int task = CurrentTask();
    auto& queue = Queues()[task];
    // The oldest match wins, and it may sit behind messages the filter rejects; those keep their
    // places. Erasing invalidates the iterator, which is why the loop returns at once.
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (Matches(*it, hwnd, min, max)) {
            if (msg != nullptr) {
                *msg = *it;
            }
            if ((remove & PM_REMOVE) != 0) {
                queue.erase(it);
            }
            return true;
        }
    }
    // Reached when no queued message matched, even if the queue still holds others outside the
    // filter. The same range rule as in Matches decides whether a paint may be offered.
    bool paintInRange = (min == 0 && max == 0) || (WM_PAINT >= min && WM_PAINT <= max);
    if (!paintInRange) {
        return false;
    }
    Window* w = FirstWaitingForPaint(task, hwnd);
    if (w == nullptr) {
        return false;
    }
    if (msg != nullptr) {
        *msg = MSG{};
        msg->hwnd = w->handle;
        msg->message = WM_PAINT;
        msg->time = ++g_clock;
    }
    // Taken once: a procedure that paints without validating cannot spin the queue.
    if ((remove & PM_REMOVE) != 0) {
        w->needsPaint = false;
    }
    return true;
}

}  // namespace

bool PeekQueued(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove) {
    // Other tasks get their turn from task 0; a task that peeks while it is being run sees its own
    // queue alone.
    if (CurrentTask() == 0) {
        RunOtherTasks();
    }
    return TakeQueued(msg, hwnd, min, max, remove);
}

void ForgetQueuedFor(HWND hwnd) {
    for (auto& [task, queue] : Queues()) {
        std::erase_if(queue, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    }
}

// Uses find, since operator[] would add an empty queue for a task that was merely asked about.
bool QueueHasWork(int task) {
    auto it = Queues().find(task);
    return it != Queues().end() && !it->second.empty();
}

// Task 0 is left out because it empties its own queue through PeekMessage and GetMessage. The ids
// are a snapshot in ascending order, so the caller can run tasks that post and add queues
// meanwhile.
std::vector<int> TasksWithWork() {
    std::vector<int> out;
    for (auto& [task, queue] : Queues()) {
        if (task != 0 && !queue.empty()) {
            out.push_back(task);
        }
    }
    return out;
}

bool TakeFirstOf(int task, MSG* msg) {
    auto& queue = Queues()[task];
    if (queue.empty()) {
        return false;
    }
    *msg = queue.front();
    queue.pop_front();
    return true;
}

bool InFrontendCall() {
    // A count rather than a flag, so that leaving an inner FrontendCall does not end the outer
    // one.
    return g_frontendDepth > 0;
}
FrontendCall::FrontendCall() {
    ++g_frontendDepth;
}
FrontendCall::~FrontendCall() {
    --g_frontendDepth;
}

void ResetQueues() {
    Queues().clear();
    g_clock = 0;
}

void ResetKeys() {
    g_keys.clear();
}

void SetKey(int vk, bool down) {
    g_keys[vk] = down;
}
bool KeyDown(int vk) {
    auto it = g_keys.find(vk);
    return it != g_keys.end() && it->second;
}

}  // namespace detail

using namespace detail;

int GetKeyState(int virtualKey) {
    // -128 has the high bits set and bit 0 clear, so both a test for a negative value and one with
    // 0x8000 read it as down, and the toggle bit reads as off.
    return KeyDown(virtualKey) ? -128 : 0;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        // Handles are collected first because a procedure may destroy windows later in the list;
        // each is looked up again just before its turn.
        std::vector<HWND> targets;
        for (Window* w : AllWindows()) {
            if ((w->style & WS_CHILD) == 0) {
                targets.push_back(w->handle);
            }
        }
        for (HWND target : targets) {
            if (Window* w = Find(target); w != nullptr && !w->destroying) {
                Deliver(*w, msg, wParam, lParam);
            }
        }
        return 0;
    }
    Window* w = Find(hwnd);
    if (w == nullptr) {
        return 0;
    }
    return Deliver(*w, msg, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    if (hwnd == HWND_BROADCAST) {
        for (Window* w : AllWindows()) {
            if ((w->style & WS_CHILD) == 0 && !w->destroying) {
                m.hwnd = w->handle;
                Enqueue(w->task, m);
            }
        }
        return TRUE;
    }
    if (hwnd == 0) {
        // With no window to name a task, the message goes to the caller's own queue.
        // DispatchMessage will find no window for it and return 0.
        Enqueue(CurrentTask(), m);
        return TRUE;
    }
    Window* w = Find(hwnd);
    if (w == nullptr || w->destroying) {
        return FALSE;
    }
    m.hwnd = hwnd;
    Enqueue(w->task, m);
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    MSG m;
    m.message = WM_QUIT;
    m.wParam = static_cast<WPARAM>(exitCode);
    // The quit joins the end of the queue, so messages posted earlier are still handled before it.
    Enqueue(CurrentTask(), m);
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    if (PeekQueued(msg, hwnd, filterMin, filterMax, remove)) {
        return TRUE;
    }
    // The idle turn belongs to task 0 outside front-end callbacks; without this test a callback
    // that peeks would enter WorkIdle again.
    if (CurrentTask() != 0 || InFrontendCall()) {
        return FALSE;
    }
    {
        FrontendCall call;
        CurrentFrontend().WorkIdle();
    }
    return PeekQueued(msg, hwnd, filterMin, filterMax, remove) ? TRUE : FALSE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    MSG local;
    MSG* out = msg != nullptr ? msg : &local;
    for (;;) {
        bool othersWorked = CurrentTask() == 0 && RunOtherTasks();
        // TakeQueued rather than PeekQueued, because the other tasks have just run and their
        // result must be kept for the test at the end of the loop.
        if (TakeQueued(out, hwnd, filterMin, filterMax, PM_REMOVE)) {
            return out->message == WM_QUIT ? FALSE : TRUE;
        }
        if (CurrentTask() == 0 && !InFrontendCall()) {
            {
                FrontendCall call;
                CurrentFrontend().WorkIdle();
            }
            if (TakeQueued(out, hwnd, filterMin, filterMax, PM_REMOVE)) {
                return out->message == WM_QUIT ? FALSE : TRUE;
            }
        }
        if (!othersWorked) {
            // Nothing can ever arrive: no message is queued, no other program has work and the
            // user did nothing. Waiting would hang the run, so the wait ends as a quit would.
            std::fprintf(stderr, "GetMessage: no message can arrive for this wait; it ends\n");
            *out = MSG{};
            out->message = WM_QUIT;
            return FALSE;
        }
    }
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (msg == nullptr) {
        return 0;
    }
    Window* w = Find(msg->hwnd);
    if (w == nullptr) {
        return 0;
    }
    return Deliver(*w, msg->message, msg->wParam, msg->lParam);
}

}  // namespace win
