// The gauge control "_NUVSETUP_Gauge": a framed bar with the percentage in its middle.
#pragma once

#include "platform/types.h"
#include "platform/user.h"

inline constexpr win::UINT GM_SETPOS = win::WM_USER;
inline constexpr win::UINT GM_SETRANGE = win::WM_USER + 1;
inline constexpr const char* kGaugeClass = "_NUVSETUP_Gauge";

win::LRESULT GAUGECONTROLPROC(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
win::BOOL RegisterGaugeClass(win::HINSTANCE instance);
