// Snapshots of the screen: a PNG each time a dialog opens or a message box is shown, so that
// any run, with any front end, can be looked at afterwards without a display.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/gdi.h"

namespace win::gdi {

namespace {

const char* BoxKind(UINT type) {
    switch (type & 0x0F) {
        case MB_RETRYCANCEL:
            return "retry";
        case MB_YESNO:
            return "ask";
        default:
            return "error";
    }
}

class SnapshotFrontend : public Frontend {
  public:
    SnapshotFrontend(std::unique_ptr<Frontend> inner, std::string folder)
        : inner_(std::move(inner)), folder_(std::move(folder)) {
        std::error_code ignored;
        std::filesystem::create_directories(folder_, ignored);
    }

    void DialogOpened(HWND dialog, int templateId, bool modal) override {
        inner_->DialogOpened(dialog, templateId, modal);
        Write("dialog-" + std::to_string(templateId), ComposeScreen());
    }
    void DialogClosed(HWND dialog, int templateId) override {
        inner_->DialogClosed(dialog, templateId);
    }
    bool ModalIdle(HWND dialog, int templateId) override {
        return inner_->ModalIdle(dialog, templateId);
    }
    void WorkIdle() override { inner_->WorkIdle(); }
    int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                   UINT type) override {
        Image screen = ComposeScreen(true);
        Overlay(screen, DrawMessageBox(text, caption, type));
        Write(std::string("box-") + BoxKind(type), screen);
        return inner_->MessageBox(owner, text, caption, type);
    }
    void ControlChanged(HWND control) override { inner_->ControlChanged(control); }
    void ControlValue(HWND control, const char* kind, DWORD value) override {
        inner_->ControlValue(control, kind, value);
    }
    bool ShowsScreen() const override { return true; }

  private:
    void Write(const std::string& what, const Image& image) {
        char number[16];
        std::snprintf(number, sizeof number, "%03u-", ++count_);
        std::filesystem::path file = std::filesystem::path(folder_) / (number + what + ".png");
        if (!WritePng(image, file.string()) && !warned_) {
            std::fprintf(stderr, "SETUP_SNAPSHOTS: cannot write %s\n", file.string().c_str());
            warned_ = true;
        }
    }

    std::unique_ptr<Frontend> inner_;
    std::string folder_;
    unsigned count_ = 0;
    bool warned_ = false;
};

}  // namespace

std::unique_ptr<Frontend> WithSnapshots(std::unique_ptr<Frontend> inner,
                                        const std::string& folder) {
    // Wrapped once only, so that a front end that takes snapshots itself can be wrapped again
    // by whoever installs it.
    if (!inner || dynamic_cast<SnapshotFrontend*>(inner.get()) != nullptr) {
        return inner;
    }
    return std::make_unique<SnapshotFrontend>(std::move(inner), folder);
}

std::unique_ptr<Frontend> WithSnapshotsFromEnvironment(std::unique_ptr<Frontend> inner) {
    const char* folder = std::getenv("SETUP_SNAPSHOTS");
    if (folder != nullptr && folder[0] != '\0') {
        inner = WithSnapshots(std::move(inner), folder);
    }
    // The front end about to be installed decides whether anyone sees the pixels meanwhile.
    DeferDrawing(inner && !inner->ShowsScreen());
    return inner;
}

}  // namespace win::gdi
