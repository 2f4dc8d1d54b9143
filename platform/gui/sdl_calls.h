// The display library's functions the window front end calls. The library is opened when the
// window front end starts, not when the program does: the script and console front ends never
// load it, nor the display, sound and input libraries it brings.
#pragma once

#include <SDL.h>

#include <string>

namespace win::gui {

struct SdlCalls {
    decltype(&::SDL_ConvertPixels) ConvertPixels = nullptr;
    decltype(&::SDL_CreateWindow) CreateWindow = nullptr;
    decltype(&::SDL_GetCurrentVideoDriver) GetCurrentVideoDriver = nullptr;
    decltype(&::SDL_GetError) GetError = nullptr;
    decltype(&::SDL_GetModState) GetModState = nullptr;
    decltype(&::SDL_GetTicks) GetTicks = nullptr;
    decltype(&::SDL_GetWindowSurface) GetWindowSurface = nullptr;
    decltype(&::SDL_Init) Init = nullptr;
    decltype(&::SDL_LockSurface) LockSurface = nullptr;
    decltype(&::SDL_PollEvent) PollEvent = nullptr;
    decltype(&::SDL_PushEvent) PushEvent = nullptr;
    decltype(&::SDL_Quit) Quit = nullptr;
    decltype(&::SDL_SetHint) SetHint = nullptr;
    decltype(&::SDL_StartTextInput) StartTextInput = nullptr;
    decltype(&::SDL_UnlockSurface) UnlockSurface = nullptr;
    decltype(&::SDL_UpdateWindowSurface) UpdateWindowSurface = nullptr;
    decltype(&::SDL_WaitEventTimeout) WaitEventTimeout = nullptr;
};

// The library's functions, the library opened on the first call. nullptr, with why, when it
// cannot be opened or lacks one of them.
const SdlCalls* LoadSdl(std::string* why);
// Once LoadSdl has succeeded.
const SdlCalls& Sdl();

}  // namespace win::gui
