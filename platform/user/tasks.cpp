// Tasks: the other programs on the machine, scheduled cooperatively whenever the setup asks
// its queue for a message.
#include <map>
#include <string>
#include <vector>

#include "platform/tasks.h"
#include "platform/user/window_state.h"

namespace win {

namespace detail {
std::vector<int> TasksWithWork();      // queue.cpp
bool TakeFirstOf(int task, MSG* msg);  // queue.cpp

namespace {
int g_current = 0;
int g_next = 1;
bool g_running = false;
std::map<int, std::string> g_names;
}  // namespace

void ResetTasks() {
    g_current = 0;
    g_next = 1;
    g_running = false;
    g_names.clear();
}

}  // namespace detail

using namespace detail;

int CreateTask(const char* name) {
    int id = g_next++;
    g_names[id] = name != nullptr ? name : "";
    return id;
}

int CurrentTask() {
    return g_current;
}

TaskScope::TaskScope(int task) : previous_(g_current) {
    g_current = task;
}
TaskScope::~TaskScope() {
    g_current = previous_;
}

bool RunOtherTasks() {
    if (g_running) {
        return false;
    }
    g_running = true;
    bool any = false;
    // Tasks may post to each other; a bounded number of rounds keeps a ping-pong finite.
    for (int round = 0; round < 256; ++round) {
        std::vector<int> tasks = TasksWithWork();
        if (tasks.empty()) {
            break;
        }
        for (int task : tasks) {
            TaskScope scope(task);
            MSG msg;
            // Only what was queued when the task's turn began; later posts wait for the next round.
            std::size_t budget = 4096;
            while (budget-- > 0 && TakeFirstOf(task, &msg)) {
                any = true;
                if (msg.message != WM_QUIT) {
                    DispatchMessage(&msg);
                }
            }
        }
    }
    g_running = false;
    return any;
}

}  // namespace win
