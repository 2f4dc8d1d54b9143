// A machine with a chosen display, the setup's resources, and a fresh window layer and GDI,
// for drawing the frame and gauges in-process.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "platform/gdi.h"
#include "platform/resources.h"
#include "platform/user.h"
#include "platform/windows_inspect.h"
#include "res/banner.h"
#include "res/dialogs.h"
#include "res/look.h"
#include "support/machine.h"
#include "ui/dialogs.h"
#include "ui/frame.h"
#include "ui/gauge.h"

class LookTest : public ::testing::Test {
  protected:
    void UseDisplay(int bits, int colors, int width = 640, int height = 480) {
        machine_.Set("display", "BitsPerPixel", std::to_string(bits));
        machine_.Set("display", "Planes", "1");
        machine_.Set("display", "Colors", std::to_string(colors));
        machine_.Set("display", "Width", std::to_string(width));
        machine_.Set("display", "Height", std::to_string(height));
        machine_.Install();
        win::inspect::ResetWindowLayer();
        win::gdi::ResetGdi();
        ResetRunState();
        ResetLog();
        ResetDialogs();
        AppInstance = 1;
        RegisterDialogTemplates();
        RegisterLookResources();
    }

    // Makes the frame on a display whose frame client area is exactly height rows high.
    void MakeFrameWithClientHeight(int bits, int colors, int height) {
        UseDisplay(bits, colors, 640, height);
        ASSERT_TRUE(CreateFrame("Setup"));
        win::RECT client;
        win::GetClientRect(FrameWindow, &client);
        int screen = height + (height - client.bottom);
        DestroyFrame();
        UseDisplay(bits, colors, 640, screen);
        ASSERT_TRUE(CreateFrame("Setup"));
        win::GetClientRect(FrameWindow, &client);
        ASSERT_EQ(client.bottom, height);
    }

    void TearDown() override {
        if (FrameWindow != 0) {
            DestroyFrame();
        }
        MemReleasePools();
        win::inspect::ResetWindowLayer();
        win::gdi::ResetGdi();
    }

    // The banner resource's own pixel: true for white.
    static bool BannerWhite(int x, int y) {
        if (x < 0 || y < 0 || x >= 360 || y >= 90) {
            return false;
        }
        const unsigned char* pixels = kBannerBitmap + 48;
        const unsigned char* row = pixels + (89 - y) * 48;
        return ((row[x / 8] >> (7 - x % 8)) & 1) != 0;
    }

    support::TempMachine machine_;
};

// A device context of a window for reading its pixels.
class WindowPixels {
  public:
    explicit WindowPixels(win::HWND hwnd) : hwnd_(hwnd), dc_(win::GetDC(hwnd)) {}
    ~WindowPixels() { win::ReleaseDC(hwnd_, dc_); }
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;
    win::COLORREF operator()(int x, int y) const { return win::GetPixel(dc_, x, y); }

  private:
    win::HWND hwnd_;
    win::HDC dc_;
};
