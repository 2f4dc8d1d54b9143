// A machine with a chosen display and a fresh GDI, drawing on the screen's own surface.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi.h"
#include "platform/windows_inspect.h"
#include "support/machine.h"

// Points the machine's display settings at a chosen mode, then gives the test a screen DC that it
// both draws on and reads back from. UseDisplay does the work: it stores the settings, installs
// the machine, resets the window layer and GDI, and takes the DC last, so that it belongs to the
// fresh GDI. SetUp runs it for 24 bits, and a test may call it again for another mode.
class GdiTest : public ::testing::Test {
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
        if (dc_ != 0) {
            dc_ = 0;
        }
        dc_ = win::GetDC(0);
    }

    void SetUp() override { UseDisplay(24, -1); }
    void TearDown() override {
        win::ReleaseDC(0, dc_);
        win::gdi::ResetGdi();
    }

    void Clear(win::COLORREF color) {
        win::HBRUSH brush = win::CreateSolidBrush(color);
        // Covers the default screen size, whatever size UseDisplay was given.
        win::RECT all{0, 0, 640, 480};
        win::FillRect(dc_, &all, brush);
        win::DeleteObject(brush);
    }

    win::COLORREF At(int x, int y) const { return win::GetPixel(dc_, x, y); }

    support::TempMachine machine_;
    win::HDC dc_ = 0;
};
