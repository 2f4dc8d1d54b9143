// The dialog templates: every dialog's ids, texts and layout, in dialog units.
#include "res/dialogs.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/resources.h"
#include "platform/user.h"

using namespace win;

namespace {

// The id for controls the program has no need to address. Several controls in one dialog carry it,
// so it cannot be used to look up a particular one.
constexpr int kUnnamed = -1;
// Item adds this to every control and Plain to its windows. Framed leaves it out, so a Framed
// template does not itself ask for a visible window.
constexpr DWORD kShown = WS_VISIBLE;

// Every control below is built here. Positions and sizes are in dialog units, which follow the
// dialog's font: a quarter of its average character width across and an eighth of its height down.
// One line of text is therefore 8 units high. Fields not set here keep the defaults of
// DialogItemTemplate.
DialogItemTemplate Item(const char* cls, int id, std::string text, DWORD style, int x, int y,
                        int cx, int cy) {
    DialogItemTemplate item;
    item.className = cls;
    item.id = id;
    item.text = std::move(text);
    // Callers pass only what is particular to their control. Without WS_CHILD it could not live
    // inside the dialog.
    item.style = style | WS_CHILD | kShown;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    return item;
}

// WS_GROUP makes each text begin a new group, which ends the group of the controls before it. "&"
// marks a mnemonic in these texts, so a literal one must be written "&&".
DialogItemTemplate Text(int id, std::string text, int x, int y, int cx, int cy) {
    return Item("STATIC", id, std::move(text), SS_LEFT | WS_GROUP, x, y, cx, cy);
}

// For fixed texts. The type of the first argument picks the overload: a string lands here, an int
// id in the one above.
DialogItemTemplate Text(std::string text, int x, int y, int cx, int cy) {
    return Text(kUnnamed, std::move(text), x, y, cx, cy);
}

// Shows what the program puts there (DialogText, a file name): "&" is no mnemonic there.
DialogItemTemplate Shown(int id, int x, int y, int cx, int cy) {
    // With SS_NOPREFIX a path such as C:\R&D appears as it is. Without it the "&" would vanish and
    // the D would be underlined.
    return Item("STATIC", id, "", SS_LEFT | SS_NOPREFIX | WS_GROUP, x, y, cx, cy);
}

DialogItemTemplate Icon(int id, int x, int y) {
    // For an SS_ICON static the text names the icon resource and is not displayed. The picture is
    // thus 300 whatever id the control gets. With base units of 6 x 13 pixels, 21 x 20 units come
    // to about 32 x 32 pixels.
    return Item("STATIC", id, "300", SS_ICON, x, y, 21, 20);
}

// Enter presses the default button unless another push button has the focus, so a dialog should
// have one at most. The height is always 14 units.
DialogItemTemplate Button(int id, std::string text, int x, int y, int cx, bool isDefault) {
    return Item("BUTTON", id, std::move(text),
                (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, x, y, cx, 14);
}

// The directory entry, at most one in a dialog because its id is fixed. ES_AUTOHSCROLL lets a path
// grow past the visible width, and ES_UPPERCASE turns what is typed into capitals.
DialogItemTemplate Field(int x, int y, int cx) {
    return Item("EDIT", 501, "",
                ES_LEFT | ES_UPPERCASE | ES_AUTOHSCROLL | ES_OEMCONVERT | WS_BORDER | WS_TABSTOP, x,
                y, cx, 12);
}

// The window class is the program's own and not a system one. It must be registered before a
// dialog with a gauge is created, or creating that dialog fails.
DialogItemTemplate Gauge(int x, int y, int cx) {
    return Item("_NUVSETUP_Gauge", 502, "", 0, x, y, cx, 14);
}

// Auto radio buttons clear the others of their group when one is chosen. The group starts at the
// option with WS_GROUP in extra, so only the first option passes it, and only one option should
// start with check set to 1.
DialogItemTemplate Option(int id, std::string text, int x, int y, DWORD extra, int check) {
    DialogItemTemplate item =
        Item("BUTTON", id, std::move(text), BS_AUTORADIOBUTTON | extra, x, y, 70, 12);
    item.check = check;
    return item;
}

// Windows without caption: the progress windows.
DialogTemplate Plain(int id, int cx, int cy, std::vector<DialogItemTemplate> items) {
    DialogTemplate t;
    t.id = id;
    // With neither caption nor system menu, the window offers no Close of its own; a way out has
    // to be a button among the items. DS_SETFONT is what makes the face and size below count.
    t.style = WS_POPUP | DS_MODALFRAME | DS_SETFONT | kShown;
    t.fontFace = "MS Sans Serif";
    t.pointSize = 8;
    t.cx = cx;
    t.cy = cy;
    t.items = std::move(items);
    return t;
}

// Questions: caption, system menu, modal frame.
DialogTemplate Framed(int id, std::string caption, int cx, int cy,
                      std::vector<DialogItemTemplate> items) {
    DialogTemplate t;
    t.id = id;
    // Esc and the system menu's Close send the system's IDCANCEL, which no button in these
    // templates carries. They therefore reach the dialog as a different command from its Exit or
    // Cancel button.
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.caption = std::move(caption);
    t.fontFace = "Helv";
    t.pointSize = 8;
    t.cx = cx;
    t.cy = cy;
    t.items = std::move(items);
    return t;
}

// Used in dialogs 205 and 212, both times in a box of 156 x 16 units, which is two lines of about
// 39 average characters. The text has 75, so a longer wording needs more height in both.
const char* const kAssistance =
    "If you need assistance, contact the Halvana Resource Center at keyword ZUD.";
// Needs three lines in the narrower completion dialog, where a line holds about 30 average
// characters. It speaks of OK, so it has to agree with the caption of button 408 there.
const char* const kToUse = "To use Halvana, click on OK, then double-click on the Halvana symbol.";

// The window keeps its size with or without Cancel; only the gauge moves. With the button it sits
// at 52 and ends at 66, 10 units above the button at 76. Without it the gauge drops to 58.
DialogTemplate CopyProgress(int id, const char* heading, bool withCancel) {
    std::vector<DialogItemTemplate> items = {
        Icon(300, 10, 10),
        Text(1001, heading, 42, 10, 196, 18),
        Text(1005, "Current File:", 42, 34, 48, 8),
        Shown(503, 90, 34, 148, 8),
        Gauge(42, withCancel ? 52 : 58, 196),
    };
    if (withCancel) {
        items.push_back(Button(406, "&Cancel", 99, 76, 50, true));
    }
    return Plain(id, 248, 98, std::move(items));
}

// Has no button and no file name, hence the lower window. The gauge keeps the id, left edge and
// width it has in CopyProgress.
DialogTemplate MergeProgress(int id, const char* heading) {
    return Plain(id, 248, 71,
                 {
                     Icon(300, 10, 10),
                     Text(1001, heading, 42, 10, 196, 16),
                     Gauge(42, 30, 196),
                     Text(1002, "This process may take a short while.", 42, 50, 196, 8),
                 });
}

// The caller must count the headline's lines, since nothing measures the text. With one line the
// headline ends at 16 and the next text starts at 24; with two these are 24 and 32. Four lines
// would push that text to 72, into the button at 70.
DialogTemplate Completion(int id, int cx, const char* headline, int headlineLines) {
    // 36 units to the left for the icon and 8 to the right: a width of 167 leaves 123.
    int textWidth = cx - 44;
    int below = 12 + 8 * headlineLines;
    return Framed(id, "Setup", cx, 91,
                  {
                      Icon(300, 8, 8),
                      Text(headline, 36, 8, textWidth, 8 * headlineLines),
                      Text(kToUse, 36, 4 + below, textWidth, 24),
                      Button(408, "O&K", (cx - 50) / 2, 70, 50, true),
                  });
}

}  // namespace

// Must run before any of these dialogs is opened by its id. The order of items in a template is
// also the Tab order. Button ids are shared between dialogs with different captions: 408 is OK,
// Install, Continue or Restart Now, and 406 is Cancel, Exit or Restart Later, so a command means
// something only together with its dialog.
void RegisterDialogTemplates() {
    RegisterDialogTemplate(CopyProgress(
        200, "Please wait while Halvana is updated.  This process may take a few minutes.", false));
    RegisterDialogTemplate(CopyProgress(
        220, "Please wait while Halvana is installed.  This process may take a few minutes.",
        true));

    RegisterDialogTemplate(Framed(
        201, "Welcome", 223, 159,
        {
            Icon(300, 8, 8),
            Shown(503, 36, 8, 177, 44),
            Button(401, "&Update", 8, 60, 50, true),
            Text("Click on this button to update Halvana.  ", 64, 63, 151, 16),
            Item("STATIC", 1502, "", SS_BLACKRECT, 8, 82, 207, 1),
            Button(402, "&Review", 8, 90, 50, false),
            Text("Click on this button to review (or change) the directories chosen by the "
                 "setup program.",
                 64, 91, 151, 24),
            Button(403, "&Exit", 8, 122, 50, false),
            Text("Click on this button to exit the setup program.  No changes will be made to "
                 "your computer.",
                 64, 123, 151, 24),
        }));

    // A progress window that still has a button, as the search can be left. Control 501 is a
    // static text here, while in 208 and 215 the same id is the edit field.
    RegisterDialogTemplate(
        Plain(202, 247, 117,
              {
                  Icon(300, 10, 10),
                  Text(1001, "Please wait while we locate your copy of Halvana.", 42, 10, 195, 8),
                  Text(1002,
                       "This process may take several minutes.  No changes are being made to your "
                       "computer at this time.",
                       42, 24, 195, 16),
                  Text(1003, "Checking in:", 42, 48, 195, 8),
                  Shown(501, 42, 60, 195, 8),
                  Button(403, "&Exit", 98, 90, 50, true),
              }));

    // Its text says that nothing has been changed, so it fits only before any change is made; 212
    // is worded for a setup broken off midway. Resume is the default, so Enter does not exit.
    RegisterDialogTemplate(Framed(
        205, "Setup", 200, 117,
        {
            Icon(201, 8, 8),
            Text("You've asked to exit the setup program.", 36, 8, 156, 8),
            Text("Halvana has not been updated and no changes have been made to your computer.", 36,
                 20, 156, 16),
            Text(kAssistance, 36, 40, 156, 16),
            Text("Click on \"Resume\" to return to the setup process.  Click on \"Exit\" to exit "
                 "the update program now.",
                 8, 62, 184, 24),
            Button(407, "&Resume", 40, 94, 50, true),
            Button(403, "&Exit", 110, 94, 50, false),
        }));

    RegisterDialogTemplate(Framed(
        208, "Review", 229, 150,
        {
            Icon(300, 8, 8),
            Text("Where your current copy of Halvana is located.", 36, 8, 185, 8),
            Text("The copy of Halvana found in this directory on your hard disk will be updated.",
                 36, 22, 185, 16),
            Text("If you would like to update a different copy of Halvana, enter the full path "
                 "of that copy below.",
                 36, 42, 185, 16),
            Text("Directory:", 8, 80, 40, 8),
            Field(48, 78, 173),
            Button(408, "&Install", 32, 126, 50, true),
            Button(409, "&Restore", 90, 126, 50, false),
            Button(406, "Cancel", 148, 126, 50, false),
        }));

    RegisterDialogTemplate(
        MergeProgress(210, "Please wait while we update your Halvana database."));

    RegisterDialogTemplate(Framed(
        212, "Setup", 200, 110,
        {
            Icon(300, 8, 8),
            Text("You've asked to stop the setup process.", 36, 8, 156, 8),
            Text("The setup process is not complete.  You will have to restart the setup program "
                 "to complete the update of Halvana.",
                 36, 20, 156, 32),
            Text(kAssistance, 36, 56, 156, 16),
            Button(408, "O&K", 75, 88, 50, true),
        }));

    RegisterDialogTemplate(Completion(213, 167, "Halvana has been updated!", 1));

    // The text tells the user to press Enter after typing the directory. That works because
    // Continue is the default button, and it must stay so.
    RegisterDialogTemplate(Framed(
        215, "Setup", 229, 150,
        {
            Icon(300, 8, 8),
            Shown(503, 36, 8, 185, 16),
            Text("Setup searched your hard drive for a copy of Halvana that matches the above "
                 "description.  You must first install that software before you use this update "
                 "program.",
                 8, 30, 213, 32),
            Text("If you are sure that you have the required copy of Halvana installed, enter "
                 "directory below and press Enter.",
                 8, 64, 213, 16),
            Text("Otherwise, select Exit to return to your desktop.", 8, 82, 213, 8),
            Text("Directory:", 8, 100, 40, 8),
            Field(48, 98, 173),
            Button(408, "&Continue", 60, 126, 50, true),
            Button(406, "&Exit", 120, 126, 50, false),
        }));

    // The restart notice has an id of its own, 2101, so the program can reach it, unlike the fixed
    // texts around it.
    RegisterDialogTemplate(Framed(
        218, "Setup", 216, 131,
        {
            Icon(300, 8, 8),
            Text("Halvana has been updated.", 36, 8, 172, 8),
            Text(2101,
                 "Setup needs to restart Windows in order for certain changes to take effect.  "
                 "You may not be able to reliably use Halvana until Windows has been restarted.",
                 36, 20, 172, 32),
            Text("To restart Windows now, close any applications you're running and select "
                 "'Restart Now' below.  If you would prefer to restart Windows yourself, prior to "
                 "using Halvana, select 'Restart Later' below.",
                 8, 58, 200, 40),
            Button(408, "Restart &Now", 38, 108, 64, true),
            Button(406, "Restart &Later", 114, 108, 64, false),
        }));

    // Declining sends 403, the id that is Exit in other dialogs.
    RegisterDialogTemplate(Framed(
        219, "Setup", 200, 91,
        {
            Icon(300, 8, 8),
            Text("Setup can now start the program that completes this update.", 36, 8, 156, 16),
            Text("Click on \"Start Now\" to start it now, or on \"Not Now\" to finish the setup "
                 "without starting it.",
                 36, 28, 156, 24),
            Button(412, "&Start Now", 40, 70, 55, true),
            Button(403, "&Not Now", 105, 70, 55, false),
        }));

    RegisterDialogTemplate(Completion(221, 167, "Halvana has been installed!", 1));
    // The longer headline gets a wider dialog and two lines: the text width is 187 - 44 = 143, and
    // the button starts at (187 - 50) / 2 = 68.
    RegisterDialogTemplate(Completion(
        222, 187, "Although the setup has not completely finished, Halvana has been installed!",
        2));

    // The three options sit side by side; with room for two only, the program moves the
    // first two into the places of the last two.
    RegisterDialogTemplate(Framed(
        223, "Database Size", 248, 140,
        {
            Icon(300, 8, 8),
            Shown(503, 36, 8, 204, 16),
            Text(508, "Choose a smaller size if your hard disk is nearly full.", 36, 30, 204, 8),
            Text("A larger database holds more, but takes more room on your hard disk.", 36, 44,
                 204, 16),
            Option(600, "&Small", 15, 72, WS_GROUP | WS_TABSTOP, 1),
            Option(601, "&Medium", 89, 72, WS_DISABLED, 0),
            Option(602, "&Large", 162, 72, WS_DISABLED, 0),
            Button(408, "O&K", 64, 114, 50, true),
            Button(406, "Cancel", 134, 114, 50, false),
        }));

    RegisterDialogTemplate(
        MergeProgress(224, "Please wait while we add the new entries to your Halvana database."));
    RegisterDialogTemplate(MergeProgress(
        225, "Please wait while we add the remaining entries to your Halvana database."));
}
