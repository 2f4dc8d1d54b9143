// Snapshots: a PNG each time a dialog opens or a message box is shown, in order.
#include <algorithm>
#include <cstdlib>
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
    // The log is borrowed, not owned. The tests declare it before the front end, so it is
    // destroyed after it.
    explicit Recorder(std::vector<std::string>* log) : log_(log) {}
    void DialogOpened(HWND, int id, bool) override {
        log_->push_back("open " + std::to_string(id));
    }
    void DialogClosed(HWND, int) override {}
    bool ModalIdle(HWND, int) override { return false; }
    void WorkIdle() override {}
    int MessageBox(HWND, const std::string& text, const std::string&, UINT) override {
        log_->push_back("box " + text);
        // A fixed answer, so a test can tell that the reply came from here and passed through the
        // wrapper unchanged.
        return IDRETRY;
    }
    void ControlChanged(HWND) override {}
    void ControlValue(HWND, const char*, DWORD) override {}

    bool ShowsScreen() const override { return shows_; }

    // Public so that a test can set it before giving the recorder away to a wrapper.
    bool shows_ = false;

  private:
    std::vector<std::string>* log_;
};

// A directory is listed in no promised order, so the names are sorted; the zero-padded numbers
// then put the snapshots in the order they were taken.
std::vector<std::string> Files(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Dialogs and boxes share one counter, so the numbers run 001 to 004 across both kinds. The rest
// of a name comes from the dialog's id or from the box's type: the retry box gives "retry", the
// question gives "ask".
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
    // The test never makes this folder, so listing it also shows that the wrapper created it.
    EXPECT_EQ(Files(dir.path() / "shots"),
              (std::vector<std::string>{"001-dialog-201.png", "002-box-retry.png",
                                        "003-dialog-208.png", "004-box-ask.png"}));
}

TEST_F(GdiTest, SnapshotsAreTakenOnceWhenWrappedTwice) {
    support::TempDir dir("nuvsnap");
    std::vector<std::string> log;
    std::unique_ptr<Frontend> once =
        gdi::WithSnapshots(std::make_unique<Recorder>(&log), (dir.path() / "a").string());
    // Taken before the move below, which leaves the unique_ptr empty. Wrapping again must give
    // back this very object, with the first folder kept and the second one ignored.
    Frontend* first = once.get();
    std::unique_ptr<Frontend> twice =
        gdi::WithSnapshots(std::move(once), (dir.path() / "b").string());
    EXPECT_EQ(twice.get(), first);
    twice->DialogOpened(0, 213, true);
    EXPECT_EQ(Files(dir.path() / "a").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "b"));
}

// Drawing waits only when neither the front end nor snapshots show the screen.
TEST_F(GdiTest, DrawingIsDeferredOnlyWhenNothingShowsTheScreen) {
    support::TempDir dir("nuvsnapdefer");
    struct Case {
        bool shows;
        bool snapshots;
        bool deferred;
    };
    // Each pairing of the two conditions; only the first, with neither of them, defers drawing.
    const Case cases[] = {
        {false, false, true}, {false, true, false}, {true, false, false}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shows) + " " + std::to_string(c.snapshots));
        // The environment belongs to the whole process, so each case sets or clears the variable
        // itself instead of inheriting the previous case's value.
        if (c.snapshots) {
            ::setenv("SETUP_SNAPSHOTS", (dir.path() / "shots").string().c_str(), 1);
        } else {
            ::unsetenv("SETUP_SNAPSHOTS");
        }
        std::vector<std::string> log;
        auto recorder = std::make_unique<Recorder>(&log);
        recorder->shows_ = c.shows;
        std::unique_ptr<Frontend> installed =
            gdi::WithSnapshotsFromEnvironment(std::move(recorder));
        EXPECT_EQ(gdi::DrawingDeferred(), c.deferred);
        // In the second case the recorder says it shows no screen, yet drawing is not deferred, so
        // the wrapper must answer true on account of its snapshots.
        EXPECT_TRUE(installed->ShowsScreen() || c.deferred);
    }
    ::unsetenv("SETUP_SNAPSHOTS");
    // The script front end shows no screen.
    ::unsetenv("SETUP_ANSWERS");
    std::unique_ptr<Frontend> script = MakeFrontend("script");
    ASSERT_TRUE(script);
    // The returned front end is dropped at once, yet the deferral is still in force on the next
    // line, because it is kept outside the front end.
    gdi::WithSnapshotsFromEnvironment(std::move(script));
    EXPECT_TRUE(gdi::DrawingDeferred());
    // Puts drawing back to immediate, since the setting would otherwise outlast this test.
    gdi::DeferDrawing(false);
}

}  // namespace
