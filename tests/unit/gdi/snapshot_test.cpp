// Snapshots: a PNG each time a dialog opens or a message box is shown, in order.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gdi_fixture.h"
#include "support/tempdir.h"

using namespace win;

namespace {

// A front end that records what it was asked.
class Recorder : public Frontend {
  public:
    explicit Recorder(std::vector<std::string>* log) : log_(log) {}
    void DialogOpened(HWND, int id, bool) override {
        log_->push_back("open " + std::to_string(id));
    }
    void DialogClosed(HWND, int) override {}
    bool ModalIdle(HWND, int) override { return false; }
    void WorkIdle() override {}
    int MessageBox(HWND, const std::string& text, const std::string&, UINT) override {
        log_->push_back("box " + text);
        return IDRETRY;
    }
    void ControlChanged(HWND) override {}
    void ControlValue(HWND, const char*, DWORD) override {}

  private:
    std::vector<std::string>* log_;
};

std::vector<std::string> Files(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(GdiTest, SnapshotsAreNumberedAndTheInnerFrontEndStillAnswers) {
    support::TempDir dir("nuvsnap");
    std::vector<std::string> log;
    std::unique_ptr<Frontend> frontend =
        gdi::WithSnapshots(std::make_unique<Recorder>(&log), (dir.path() / "shots").string());
    frontend->DialogOpened(0, 201, true);
    EXPECT_EQ(frontend->MessageBox(0, "Disk full", "Setup", MB_RETRYCANCEL | MB_ICONHAND), IDRETRY);
    frontend->DialogOpened(0, 208, true);
    frontend->MessageBox(0, "Sure?", "Setup", MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(log,
              (std::vector<std::string>{"open 201", "box Disk full", "open 208", "box Sure?"}));
    EXPECT_EQ(Files(dir.path() / "shots"),
              (std::vector<std::string>{"001-dialog-201.png", "002-box-retry.png",
                                        "003-dialog-208.png", "004-box-ask.png"}));
}

TEST_F(GdiTest, SnapshotsAreTakenOnceWhenWrappedTwice) {
    support::TempDir dir("nuvsnap");
    std::vector<std::string> log;
    std::unique_ptr<Frontend> once =
        gdi::WithSnapshots(std::make_unique<Recorder>(&log), (dir.path() / "a").string());
    Frontend* first = once.get();
    std::unique_ptr<Frontend> twice =
        gdi::WithSnapshots(std::move(once), (dir.path() / "b").string());
    EXPECT_EQ(twice.get(), first);
    twice->DialogOpened(0, 213, true);
    EXPECT_EQ(Files(dir.path() / "a").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "b"));
}

}  // namespace
