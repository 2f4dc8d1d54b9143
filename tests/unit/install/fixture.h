// A machine installed in this process with the run state of a setup that has found its
// destination, a front end that answers message boxes from a queue, and the log read back.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/user.h"
#include "support/machine.h"

namespace installtest {

// Plays the user in-process: message boxes get the queued answers (then Cancel), and every
// box text, control text and gauge value is kept for the test to look at.
class QueueFrontend : public win::Frontend {
  public:
    std::deque<int> answers;
    std::vector<std::string> boxTexts;
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, win::DWORD>> values;
    std::vector<int> opened;
    std::function<void()> onIdle;  // what the user does while the program pumps messages

    void DialogOpened(win::HWND, int templateId, bool) override { opened.push_back(templateId); }
    void DialogClosed(win::HWND, int) override {}
    bool ModalIdle(win::HWND dialog, int) override;
    void WorkIdle() override {
        if (onIdle)
            onIdle();
    }
    int MessageBox(win::HWND, const std::string& text, const std::string&, win::UINT) override;
    void ControlChanged(win::HWND control) override;
    void ControlValue(win::HWND, const char* kind, win::DWORD value) override {
        values.emplace_back(kind, value);
    }
};

class InstallTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Installs the machine (after the test has set it up) and the run state.
    void Start();
    // The log lines written so far (the log is flushed into DestDir and read back).
    std::vector<std::string> Log();
    bool Logged(const std::string& line) { return Has(Log(), line); }
    static bool Has(const std::vector<std::string>& lines, const std::string& line);

    support::TempMachine machine_;
    QueueFrontend* frontend_ = nullptr;
    std::vector<std::string> log_;
};

}  // namespace installtest
