// The frame window: gradient and banner behind every dialog.
#pragma once

#include "core/runstate.h"
#include "platform/types.h"

extern int DisplayDepth;
extern win::BOOL UsePalette;

win::BOOL CreateFrame(const char* title);
win::BOOL DestroyFrame();
win::LRESULT FRAMEWINDOWPROC(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
