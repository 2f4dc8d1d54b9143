// Other programs on the machine (Program Manager) run as tasks of their own: windows created
// while a task is current belong to it, and messages posted to them wait in its queue. The
// setup's task is 0. Whenever the setup's task asks for a message (PeekMessage, GetMessage)
// every other task first handles what is queued for it, as under Win16's cooperative
// scheduling. SendMessage calls the target window's procedure directly, whatever its task.
#pragma once

namespace win {

int CreateTask(const char* name);  // a new task id (> 0)
int CurrentTask();

// Makes a task current for the lifetime of the scope (windows created meanwhile belong to it).
class TaskScope {
  public:
    explicit TaskScope(int task);
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

  private:
    int previous_;
};

// Lets every task other than the setup's handle its queued messages (called by PeekMessage and
// GetMessage of the setup's task). Returns true when any message was handled.
bool RunOtherTasks();

}  // namespace win
