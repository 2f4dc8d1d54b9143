// Whole runs in the real SDL window under a virtual X server, driven by synthesized clicks and
// keys, with screenshots of what the window shows compared with the framebuffer's snapshots.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui_display.h"
#include "platform/gdi.h"
#include "spine_e2e.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

struct Png {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

bool ReadPng(const fs::path& file, Png* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.string().c_str()) == 0) {
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
        return false;
    }
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->pixels.resize(bytes.size() / 3);
    for (std::size_t i = 0; i < out->pixels.size(); ++i) {
        out->pixels[i] = (static_cast<std::uint32_t>(bytes[3 * i]) << 16) |
                         (static_cast<std::uint32_t>(bytes[3 * i + 1]) << 8) | bytes[3 * i + 2];
    }
    return true;
}

// The snapshot of the framebuffer written when dialog id opened.
fs::path SnapshotOf(const fs::path& folder, int id) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.find("-dialog-" + std::to_string(id) + ".png") != std::string::npos) {
            return entry.path();
        }
    }
    return {};
}

class GuiWindowRun : public spinee2e::SpineRun {
  public:
    const support::RunResult& RunInWindow(const guitest::VirtualDisplay& display,
                                          const std::string& input,
                                          std::vector<std::string> args = {}) {
        shots = machine.Root() / "shots";
        snapshots = machine.Root() / "snapshots";
        auto inputFile = machine.Root() / "gui-input.txt";
        support::WriteHostText(inputFile, input);
        auto program = machine.Root() / "setup-window";
        support::AttachPackage(support::SetupBinary(), package.Build(), program);
        support::RunOptions options;
        options.ui = "gui";
        options.args = std::move(args);
        options.env["DISPLAY"] = display.Name();
        options.env["SETUP_GUI_INPUT"] = inputFile.string();
        options.env["SETUP_GUI_SHOTS"] = shots.string();
        options.env["SETUP_SNAPSHOTS"] = snapshots.string();
        options.timeoutSeconds = 90;
        // The display libraries keep a few blocks to the end that are not ours to free.
        options.env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
        result = support::RunSetup(machine, program, options);
        return result;
    }

    fs::path shots, snapshots;
};

// The snapshot of the framebuffer whose name holds what (e.g. "-box-ask.png").
fs::path SnapshotNamed(const fs::path& folder, const std::string& what) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(what) != std::string::npos) {
            return entry.path();
        }
    }
    return {};
}

// The smallest rectangle holding every pixel where two pictures of one size differ; empty
// (right <= left) when they are the same.
win::RECT Difference(const Png& a, const Png& b) {
    win::RECT r{a.width, a.height, 0, 0};
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (a.At(x, y) != b.At(x, y)) {
                r = win::RECT{std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1),
                              std::max(r.bottom, y + 1)};
            }
        }
    }
    return r;
}

// Where the window layer puts a dialog's pieces, from the template's dialog units.
int Scale(int units, int base, int divisor) {
    return (units * base + divisor / 2) / divisor;
}

TEST(GuiWindow, WholeRunsDrivenByMouseAndKeys) {
    guitest::VirtualDisplay display;
    if (display.Name().empty()) {
        GTEST_SKIP() << "no virtual X server here";
    }
    {
        GuiWindowRun run;
        const support::RunResult& r =
            run.RunInWindow(display,
                            "wait 201\nshot welcome\nclick 402\n"  // Review by mouse
                            "wait 208\nshot review\nclick 408\n"   // Install by mouse
                            "wait 213\nshot done\nkey Return\n");  // the default button by Enter
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.DialogIds(), (std::vector<long>{201, 208, 213}));
        ASSERT_EQ(r.Dialogs(201).size(), 1u);
        EXPECT_EQ(r.Dialogs(201)[0].Number("result"), 402);
        EXPECT_EQ(r.Dialogs(208)[0].Number("result"), 408);
        EXPECT_EQ(r.Dialogs(208)[0]["edit"], "C:\\HALVANA");
        EXPECT_EQ(r.Dialogs(213)[0].Number("result"), 408);
        EXPECT_TRUE(run.Installed());

        // What the window showed is the framebuffer: the screenshot of the welcome dialog is
        // its snapshot, pixel for pixel.
        Png shot, snapshot;
        ASSERT_TRUE(ReadPng(run.shots / "welcome.png", &shot));
        ASSERT_TRUE(ReadPng(SnapshotOf(run.snapshots, 201), &snapshot));
        EXPECT_EQ(shot.width, 640);
        EXPECT_EQ(shot.height, 480);
        EXPECT_EQ(shot.pixels, snapshot.pixels);

        // The dialog at its template's size (223 x 159 units) with 401 as the default button.
        win::POINT base = win::gdi::FontBaseUnits();
        int mid = 240;
        int left = 0;
        while (left < shot.width && shot.At(left, mid) != 0) {
            ++left;
        }
        int right = shot.width - 1;
        while (right > 0 && shot.At(right, mid) != 0) {
            --right;
        }
        ASSERT_LT(left, right);
        EXPECT_EQ(right - left + 1 - 8, Scale(223, base.x, 4));  // a 4-pixel frame each side
        // The left border runs black from the window's top to its bottom.
        int top = mid;
        while (top > 0 && shot.At(left, top - 1) == 0) {
            --top;
        }
        int clientLeft = left + 4, clientTop = top + 4 + 19;
        auto buttonTop = [&](int unitsY) { return clientTop + Scale(unitsY, base.y, 8); };
        int buttonMid = clientLeft + Scale(8, base.x, 4) + Scale(50, base.x, 4) / 2;
        EXPECT_EQ(shot.At(buttonMid, buttonTop(60) + 1), 0u);  // 401: two-pixel outline
        EXPECT_NE(shot.At(buttonMid, buttonTop(90) + 1), 0u);  // 402: one pixel
        EXPECT_TRUE(fs::exists(run.shots / "review.png"));
        EXPECT_TRUE(fs::exists(run.shots / "done.png"));
        // Every window the run opened has its snapshot.
        for (const support::Event& e : r.events) {
            if (e.Kind() == "dialog" || e.Kind() == "open") {
                EXPECT_FALSE(SnapshotOf(run.snapshots, static_cast<int>(e.Number("id"))).empty())
                    << e.Number("id");
            }
        }
    }
    {
        GuiWindowRun run;
        const support::RunResult& r = run.RunInWindow(
            display,
            "wait 201\nalt E\n"                        // Exit by its mnemonic
            "wait 205\nshot exit\nkey Return\n"        // Resume, the default
            "wait 201\nkey Tab\nkey Tab\nkey Space\n"  // to Exit by Tab, pressed by Space
            "wait 205\nclick 403\n");
        ASSERT_EQ(r.exitStatus, 2) << r.err;
        EXPECT_EQ(r.DialogIds(), (std::vector<long>{201, 205, 201, 205}));
        EXPECT_EQ(r.Dialogs(205)[0].Number("result"), 407);
        EXPECT_EQ(r.Dialogs(205)[1].Number("result"), 403);
        EXPECT_FALSE(run.Installed());
    }
    {
        // A run with its destination given: Cancel in the copy window during the work, and
        // the question box answered by a click on its Yes button.
        GuiWindowRun run;
        for (int i = 0; i < 60; ++i) {
            run.package.AddFile("FILE" + std::to_string(i) + ".DAT", std::string(2000, 'x'));
        }
        const support::RunResult& r = run.RunInWindow(display,
                                                      "wait 220\nshot copying\nclick 406\nbox yes\n"
                                                      "wait 222\nshot stopped\nkey Return\n",
                                                      {"-P", spinee2e::kDest});
        ASSERT_EQ(r.exitStatus, 3) << r.err;
        ASSERT_EQ(r.BoxTexts("ask").size(), 1u);
        EXPECT_EQ(r.BoxTexts("ask")[0], "Are you sure you want to cancel the install?");
        EXPECT_EQ(r.Of("box")[0]["result"], "yes");
        EXPECT_EQ(r.DialogIds(), (std::vector<long>{222}));
        EXPECT_TRUE(fs::exists(run.shots / "copying.png"));
        EXPECT_TRUE(fs::exists(run.shots / "stopped.png"));
        bool boxSnapshot = false;
        for (const auto& entry : fs::directory_iterator(run.snapshots)) {
            boxSnapshot |=
                entry.path().filename().string().find("-box-ask.png") != std::string::npos;
        }
        EXPECT_TRUE(boxSnapshot);
    }
}

TEST(GuiWindow, SystemMenusDropDownAndClose) {
    guitest::VirtualDisplay display;
    if (display.Name().empty()) {
        GTEST_SKIP() << "no virtual X server here";
    }
    {
        // Opened by a click and put away by Esc; opened again and Close chosen (the greyed Move
        // does nothing); by the keyboard (Alt+Space, Return on the highlighted Close); Alt+F4;
        // a double click on the box.
        GuiWindowRun run;
        const support::RunResult& r = run.RunInWindow(display,
                                                      "wait 201\nsysmenu\nshot menu\n"
                                                      "key Escape\nshot dismissed\n"
                                                      "sysmenu\nmenu move\nmenu close\n"
                                                      "wait 205\nalt Space\nkey Return\n"
                                                      "wait 201\nalt F4\n"
                                                      "wait 205\nsysmenu twice\n"
                                                      "wait 201\nalt E\n"
                                                      "wait 205\nclick 403\n");
        ASSERT_EQ(r.exitStatus, 2) << r.err;
        EXPECT_EQ(r.DialogIds(), (std::vector<long>{201, 205, 201, 205, 201, 205}));
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(r.Dialogs(201)[i].Number("result"), 406) << i;
            EXPECT_EQ(r.Dialogs(205)[i].Number("result"), 406) << i;  // Resume, as closing is
        }
        EXPECT_EQ(r.Dialogs(201)[2].Number("result"), 403);
        EXPECT_EQ(r.Dialogs(205)[2].Number("result"), 403);

        Png menu, dismissed, snapshot;
        ASSERT_TRUE(ReadPng(run.shots / "menu.png", &menu));
        ASSERT_TRUE(ReadPng(run.shots / "dismissed.png", &dismissed));
        ASSERT_TRUE(ReadPng(SnapshotOf(run.snapshots, 201), &snapshot));
        // Put away, nothing of it is left.
        EXPECT_EQ(dismissed.pixels, snapshot.pixels);
        // Open, a small drop-down hangs from the dialog's system-menu box at the top left.
        win::RECT changed = Difference(menu, snapshot);
        ASSERT_GT(changed.right, changed.left);
        EXPECT_LT(changed.right - changed.left, 200);
        EXPECT_LT(changed.bottom - changed.top, 100);
        EXPECT_LT(changed.left, 320 - 100);
        EXPECT_LT(changed.top, 240 - 60);
        EXPECT_EQ(menu.At(changed.left + 3, changed.bottom - 6), 0xFFFFFFu);  // its white
    }
    {
        // The question box's own system menu: Close gives what closing the box gives (No), and
        // the copy goes on.
        GuiWindowRun run;
        for (int i = 0; i < 60; ++i) {
            run.package.AddFile("FILE" + std::to_string(i) + ".DAT", std::string(2000, 'x'));
        }
        const support::RunResult& r =
            run.RunInWindow(display,
                            "wait 220\nclick 406\nsysmenu box\nshot boxmenu\nmenu close\n"
                            "wait 221\nkey Return\n",
                            {"-P", spinee2e::kDest});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.DialogIds(), (std::vector<long>{221}));
        ASSERT_EQ(r.Of("box").size(), 1u);
        EXPECT_EQ(r.Of("box")[0]["kind"], "ask");
        EXPECT_EQ(r.Of("box")[0]["result"], "no");
        EXPECT_TRUE(run.Installed());
        Png shot, snapshot;
        ASSERT_TRUE(ReadPng(run.shots / "boxmenu.png", &shot));
        ASSERT_TRUE(ReadPng(SnapshotNamed(run.snapshots, "-box-ask.png"), &snapshot));
        win::RECT changed = Difference(shot, snapshot);
        ASSERT_GT(changed.right, changed.left);
        EXPECT_LT(changed.right - changed.left, 200);
        EXPECT_LT(changed.bottom - changed.top, 100);
    }
}

}  // namespace
