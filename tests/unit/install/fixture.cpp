/*
 * Runs install tests on a simulated machine with a scripted user interface: dialogs get a posted
 * command, message boxes take queued answers, and shown texts are recorded. Tests normally write
 * their files, call Start to install the machine and reset the run state, run the engine, then
 * read the log.
 */
#include "fixture.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/runstate.h"
#include "support/run.h"
#include "support/tempdir.h"
#include "ui/dialogs.h"

namespace installtest {

bool QueueFrontend::ModalIdle(win::HWND dialog, int) {
    // Modal dialogs end with their default push button, as an unattended run would.
    win::PostMessage(dialog, win::WM_COMMAND, 408, 0);
    return true;
}

// Answers are used up in order; once none are left, every box is cancelled.
int QueueFrontend::MessageBox(win::HWND, const std::string& text, const std::string&, win::UINT) {
    boxTexts.push_back(text);
    if (answers.empty())
        return win::IDCANCEL;
    int answer = answers.front();
    answers.pop_front();
    return answer;
}

void QueueFrontend::ControlChanged(win::HWND control) {
    char text[512] = "";
    win::GetWindowText(control, text, sizeof text);
    texts.emplace_back(text);
}

void InstallTest::SetUp() {
    machine_.MakeDir("C:\\HALVANA");
    auto frontend = std::make_unique<QueueFrontend>();
    // The raw pointer is taken before ownership moves away, so tests can still reach the queue.
    frontend_ = frontend.get();
    win::InstallFrontend(std::move(frontend));
}

void InstallTest::TearDown() {
    ResetLog();
    ResetRunState();
}

void InstallTest::Start() {
    machine_.Install();
    ResetRunState();
    ResetLog();
    std::strcpy(WindowsDir, "C:\\WINDOWS");
    std::strcpy(DestDir, "C:\\HALVANA");
    log_.clear();
}

// Each call moves the flushed lines from the file into log_, so repeated calls return earlier
// lines too, without duplicates.
std::vector<std::string> InstallTest::Log() {
    win::UINT code = FatalErrorCode;
    FatalErrorCode = 0;  // so the lines go to the destination's log, not c:\update.log
    LogFlush();
    FatalErrorCode = code;
    if (machine_.Exists("C:\\HALVANA\\update.log")) {
        for (const auto& line : support::LogLines(machine_.ReadFile("C:\\HALVANA\\update.log")))
            log_.push_back(line);
        std::filesystem::remove(machine_.Host("C:\\HALVANA\\update.log"));
    }
    return log_;
}

bool InstallTest::Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace installtest
