/*
 * Opens the SDL2 library at run time and binds its functions into one table that lasts as long as
 * the process. LoadSdl does the work on its first call and keeps the outcome; Sdl hands out the
 * same table with no check, and its pointers are null until bound.
 */
#include "platform/gui/sdl_calls.h"

#include "platform/shared_library.h"

namespace win::gui {

namespace {

struct Loaded {
    bool tried = false;
    bool ready = false;
    std::string why;
    SharedLibrary library;
    SdlCalls calls;
};

Loaded& State() {
    static Loaded state;
    return state;
}

bool BindAll(SharedLibrary& lib, SdlCalls& c, std::string* why) {
    // Binding stops at the first name that fails. A function added to SdlCalls needs its own entry
    // here, or its pointer stays null.
    return lib.Bind(c.ConvertPixels, "SDL_ConvertPixels", why) &&
           lib.Bind(c.CreateWindow, "SDL_CreateWindow", why) &&
           lib.Bind(c.GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver", why) &&
           lib.Bind(c.GetError, "SDL_GetError", why) &&
           lib.Bind(c.GetModState, "SDL_GetModState", why) &&
           lib.Bind(c.GetTicks, "SDL_GetTicks", why) &&
           lib.Bind(c.GetWindowSurface, "SDL_GetWindowSurface", why) &&
           lib.Bind(c.Init, "SDL_Init", why) && lib.Bind(c.LockSurface, "SDL_LockSurface", why) &&
           lib.Bind(c.PollEvent, "SDL_PollEvent", why) &&
           lib.Bind(c.PushEvent, "SDL_PushEvent", why) && lib.Bind(c.Quit, "SDL_Quit", why) &&
           lib.Bind(c.SetHint, "SDL_SetHint", why) &&
           lib.Bind(c.StartTextInput, "SDL_StartTextInput", why) &&
           lib.Bind(c.UnlockSurface, "SDL_UnlockSurface", why) &&
           lib.Bind(c.UpdateWindowSurface, "SDL_UpdateWindowSurface", why) &&
           lib.Bind(c.WaitEventTimeout, "SDL_WaitEventTimeout", why);
}

}  // namespace

const SdlCalls* LoadSdl(std::string* why) {
    Loaded& s = State();
    if (!s.tried) {
        // Set before the attempt, so a failure is not retried: later calls give the stored reason
        // again.
        s.tried = true;
        s.ready = s.library.Open(NUV_SDL2_LIBRARY, &s.why) && BindAll(s.library, s.calls, &s.why);
    }
    if (!s.ready) {
        *why = s.why;
        return nullptr;
    }
    return &s.calls;
}

const SdlCalls& Sdl() {
    return State().calls;
}

}  // namespace win::gui
