// A fresh window layer per test, a front end the test steers, and a transcript to read back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/transcript.h"
#include "platform/user.h"
#include "platform/windows_inspect.h"
#include "support/tempdir.h"
#include "support/transcript.h"

namespace usertest {

// A front end whose every turn is a function the test sets; it records what it was told.
class StubFrontend final : public win::Frontend {
  public:
    // The defaults let a test set just the hooks it needs: no hook is empty, modal idling reports
    // false and a box answers IDOK.
    std::function<bool(win::HWND, int)> modalIdle = [](win::HWND, int) { return false; };
    std::function<void()> workIdle = [] {};
    std::function<int(const std::string&, win::UINT)> messageBox =
        [](const std::string&, win::UINT) { return win::IDOK; };
    std::vector<std::string> log;

    // Dialogs opened and closed, and control values, share one log, so their relative order can be
    // checked. Opening template 201 as a modal dialog adds "modal 201".
    void DialogOpened(win::HWND, int id, bool modal) override {
        log.push_back((modal ? "modal " : "modeless ") + std::to_string(id));
    }
    void DialogClosed(win::HWND, int id) override { log.push_back("closed " + std::to_string(id)); }
    bool ModalIdle(win::HWND dialog, int id) override { return modalIdle(dialog, id); }
    void WorkIdle() override {
        // The count goes up before the hook runs, so a hook that reads it sees 1 on its first
        // turn.
        ++workIdles;
        workIdle();
    }
    int MessageBox(win::HWND, const std::string& text, const std::string&,
                   win::UINT type) override {
        return messageBox(text, type);
    }
    void ControlChanged(win::HWND) override { ++changes; }
    void ControlValue(win::HWND, const char* kind, win::DWORD value) override {
        log.push_back(std::string(kind) + " " + std::to_string(value));
    }
    int workIdles = 0;
    int changes = 0;
};

class LayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset comes first so that windows and classes of an earlier test cannot leak into
        // this one.
        win::inspect::ResetWindowLayer();
        auto stub = std::make_unique<StubFrontend>();
        // The raw pointer is taken before the move empties stub. It does not own the front end, so
        // a test that installs another one must not use it afterwards.
        frontend = stub.get();
        win::InstallFrontend(std::move(stub));
        win::transcript::Open((dir.path() / "transcript.jsonl").string());
    }
    void TearDown() override {
        // Closing comes while dir still exists, since members are destroyed after TearDown.
        win::transcript::Close();
        win::inspect::ResetWindowLayer();
        win::InstallFrontend(nullptr);
    }
    // Reads the file anew on each call, so a test can look while the transcript is still open.
    std::vector<support::Event> Events() {
        return support::ParseTranscript(support::ReadHostText(dir.path() / "transcript.jsonl"));
    }
    std::string TranscriptText() { return support::ReadHostText(dir.path() / "transcript.jsonl"); }

    support::TempDir dir{"usertest"};
    StubFrontend* frontend = nullptr;
};

}  // namespace usertest
