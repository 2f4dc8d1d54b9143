// A machine in a temporary folder installed in this process, a front end that records the
// message boxes and answers them from a queue, and every setup state reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/filehelpers.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "platform/frontend.h"
#include "platform/user.h"
#include "setup/package.h"
#include "support/machine.h"

namespace spinetest {

struct Box {
    std::string text;
    unsigned type;
};

// Plays the user for message boxes only; modal dialogs cannot be answered (they end at once).
class RecordingFrontend : public win::Frontend {
  public:
    std::vector<Box>* boxes;
    std::deque<int>* answers;

    RecordingFrontend(std::vector<Box>* b, std::deque<int>* a) : boxes(b), answers(a) {}
    void DialogOpened(win::HWND, int, bool) override {}
    void DialogClosed(win::HWND, int) override {}
    bool ModalIdle(win::HWND, int) override { return false; }
    void WorkIdle() override {}
    int MessageBox(win::HWND, const std::string& text, const std::string&,
                   win::UINT type) override {
        boxes->push_back({text, type});
        if (answers->empty()) {
            return (type & 0x0F) == win::MB_RETRYCANCEL ? win::IDCANCEL : win::IDOK;
        }
        int answer = answers->front();
        answers->pop_front();
        return answer;
    }
    void ControlChanged(win::HWND) override {}
    void ControlValue(win::HWND, const char*, win::DWORD) override {}
};

class SetupFixture : public ::testing::Test {
  protected:
    support::TempMachine machine;
    std::vector<Box> boxes;
    std::deque<int> answers;

    void SetUp() override {
        machine.Install();
        win::InstallFrontend(std::make_unique<RecordingFrontend>(&boxes, &answers));
        ResetRunState();
        ResetLog();
        PackagePath[0] = '\0';
        LocatorText[0] = '\0';
    }

    void TearDown() override {
        ReleasePackage();
        SetupInfo = SetupInfoData{};
        ResetLog();
        MemReleasePools();
        ResetRunState();
    }

    // Makes DestDir an existing folder of the machine.
    void UseDestination(const std::string& dos = "C:\\HALVANA") {
        machine.MakeDir(dos);
        std::snprintf(DestDir, sizeof DestDir, "%s", dos.c_str());
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const Box& b : boxes)
            texts.push_back(b.text);
        return texts;
    }
};

}  // namespace spinetest
