// Synthesized input for the window front end: a file of steps, one a line, turned into SDL
// events (mouse clicks at a control's centre, keys, typed text) that take the same path as a
// person's, plus screenshots of what the window shows.
//
//   wait 201          the steps below wait until dialog 201 is the front window
//   click 401         press and release the mouse on control 401 of the front dialog
//   key Return        a key: Return Escape Tab Backspace Delete Home End Left Right Space
//   shift-tab         Tab with Shift held
//   alt R             Alt with a letter (a mnemonic), or with a named key: alt Space, alt F4
//   type D:\CLIENT    characters typed
//   box yes           click a message box's button: ok retry cancel yes no
//   sysmenu           click the front window's system-menu box (sysmenu twice: a double click)
//   sysmenu box       click the message box's system-menu box, once a box is up
//   menu close        click an item of the system menu it dropped down: move | close
//   close             the window's close button
//   shot NAME         a PNG of the window into SETUP_GUI_SHOTS as NAME.png
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "platform/gdi.h"

namespace win::gui {

class ScriptedInput {
  public:
    void Load(const char* path);
    // Carries out the next step when it can (pushes its events). True when it did something.
    bool Feed(int width, int height);
    // During the program's work: only steps whose wait is satisfied run.
    void WorkTurn(int width, int height) { Feed(width, height); }
    void DialogOpened() {}
    void BoxShown(const gdi::BoxPicture& box) {
        box_ = box;
        boxUp_ = true;
    }
    // A screenshot waits for the next present.
    bool WantsPresent() const { return !pendingShot_.empty(); }
    // After each present: takes a pending screenshot from what the window shows.
    void Presented(SDL_Surface* shown, int width, int height);

  private:
    struct Step {
        std::string verb;
        std::string arg;
    };
    void Click(int x, int y, int clicks = 1);
    void PushKey(SDL_Keycode key, Uint16 mod);

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::string pendingShot_;
    gdi::BoxPicture box_;
    bool boxUp_ = false;
    RECT menuBox_;  // the system-menu box last clicked
    bool menuOnBox_ = false;
};

}  // namespace win::gui
