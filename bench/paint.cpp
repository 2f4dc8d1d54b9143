// How long the frame and a gauge take to repaint, and the screen to be composed.
#include <benchmark/benchmark.h>

#include <string>

#include "core/log.h"
#include "core/memory.h"
#include "core/runstate.h"
#include "destination/locate.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/windows_inspect.h"
#include "res/dialogs.h"
#include "res/look.h"
#include "support/machine.h"
#include "ui/dialogs.h"
#include "ui/frame.h"
#include "ui/gauge.h"

namespace {

// Sets up a machine with the given display and a frame window on it, and takes both down again. A
// benchmark makes one before its loop, so none of this is timed.
struct Screen {
    explicit Screen(int bits, int colors) {
        machine.Set("display", "BitsPerPixel", std::to_string(bits));
        machine.Set("display", "Colors", std::to_string(colors));
        machine.Set("display", "Width", "1024");
        machine.Set("display", "Height", "768");
        machine.Install();
        // These states are global and outlast a benchmark, so they are reset before a new frame is
        // made. The templates and look resources are registered before CreateFrame for the same
        // reason of order: the windows come last.
        win::inspect::ResetWindowLayer();
        win::gdi::ResetGdi();
        ResetRunState();
        ResetLog();
        ResetDialogs();
        AppInstance = 1;
        RegisterDialogTemplates();
        RegisterLookResources();
        CreateFrame("Setup");
    }
    ~Screen() {
        // The frame goes while the window layer and GDI still stand. The machine is a member, so
        // it is destroyed only after this body has finished.
        DestroyFrame();
        MemReleasePools();
        win::inspect::ResetWindowLayer();
        win::gdi::ResetGdi();
    }
    support::TempMachine machine;
};

void FrameRepaint(benchmark::State& state, int bits, int colors) {
    Screen screen(bits, colors);
    for (auto _ : state) {
        // As in Windows, UpdateWindow paints only what has been marked invalid, so without this
        // call the loop would time nothing. A null rectangle marks the whole window.
        win::InvalidateRect(FrameWindow, nullptr, win::TRUE);
        win::UpdateWindow(FrameWindow);
    }
    // The total is read once after the loop and divided by the repaints: 3000 pens over 1000
    // repaints show as 3.
    state.counters["pens"] = static_cast<double>(win::gdi::GetCounters().pensCreated) /
                             static_cast<double>(state.iterations());
}

void BM_FrameRepaint1024x768TrueColour(benchmark::State& state) {
    // Windows reports -1 colours for a display of more than 8 bits a pixel; the palette case below
    // has 20.
    FrameRepaint(state, 24, -1);
}
void BM_FrameRepaint1024x768Palette(benchmark::State& state) {
    FrameRepaint(state, 8, 20);
}

void BM_GaugeRepaint(benchmark::State& state) {
    Screen screen(24, -1);
    win::HWND gauge = win::CreateWindow(kGaugeClass, "", win::WS_CHILD | win::WS_VISIBLE, 20, 300,
                                        330, 20, FrameWindow, 502, AppInstance, nullptr);
    win::SendMessage(gauge, GM_SETRANGE, 0, 1000);
    long position = 0;
    for (auto _ : state) {
        win::SendMessage(gauge, GM_SETPOS, 0, position);
        // 7 and 1000 share no factor, so all 1000 positions come up before one repeats. After 994
        // comes 1, so the bar also shrinks now and then.
        position = (position + 7) % 1000;
    }
}

// The search dialog showing the next folder, drawn at once (a front end shows the screen) and
// deferred (nothing looks).
void SearchFolderRepaint(benchmark::State& state, bool defer) {
    Screen screen(24, -1);
    // Set after Screen, whose constructor resets GDI, and switched off again below, because the
    // setting is global and would carry over into the next benchmark.
    win::gdi::DeferDrawing(defer);
    win::HWND dialog = win::CreateDialog(AppInstance, 202, FrameWindow, DISKSEARCHDIALOGPROC);
    win::ShowWindow(dialog, win::SW_SHOW);
    win::UpdateWindow(dialog);
    const char* folders[2] = {"D:\\DIR03\\DIR07\\DIR01\\DIR09", "D:\\DIR03\\DIR07\\DIR02"};
    long n = 0;
    for (auto _ : state) {
        // Two texts take turns, so each call really changes what the field shows.
        win::SetDlgItemText(dialog, 501, folders[n++ % 2]);
        win::UpdateWindow(dialog);
    }
    win::DestroyWindow(dialog);
    win::gdi::DeferDrawing(false);
    ResetTargetState();
}

void BM_SearchFolderRepaint(benchmark::State& state) {
    SearchFolderRepaint(state, false);
}
void BM_SearchFolderRepaintDeferred(benchmark::State& state) {
    SearchFolderRepaint(state, true);
}

void BM_ComposeScreen1024x768(benchmark::State& state) {
    Screen screen(24, -1);
    for (auto _ : state) {
        win::gdi::Image image = win::gdi::ComposeScreen();
        // Keeps the compiler from dropping an image that nobody reads.
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

}  // namespace

// The unit only changes how a time is printed: milliseconds for whole-screen work, microseconds
// for the small windows.
BENCHMARK(BM_FrameRepaint1024x768TrueColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameRepaint1024x768Palette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaugeRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchFolderRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchFolderRepaintDeferred)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeScreen1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
