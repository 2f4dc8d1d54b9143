// What the user reads: each fixed dialog's caption, size and texts, byte for byte (double
// blanks after full stops, trailing blanks, embedded quotes and mnemonics included).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resources.h"
#include "res/dialogs.h"

using namespace win;

namespace {

// A text with the control that shows it. As -1 is shared by several controls of one dialog, a text
// is identified by its place in the list and not by its id alone.
struct Shown {
    int id;  // -1: an unnamed static text
    std::string text;
};

struct Wording {
    int id;
    std::string caption;  // empty: no caption
    // In dialog units, as in the template, so the pixel size on screen depends on the dialog's
    // font.
    int cx, cy;
    std::vector<Shown> texts;  // every control with a text, icons aside, in template order
};

// Shared by dialogs 205 and 212. This string and the next must stay above kWordings: objects of
// one source file are initialized in the order of their definition, and the table copies both.
const std::string kAssistance =
    "If you need assistance, contact the Halvana Resource Center at keyword ZUD.";
const std::string kToUse = "To use Halvana, click on OK, then double-click on the Halvana symbol.";

// Adjacent literals are joined without a separator, so a blank at the end of a piece belongs to
// the text. A change to a template's wording, to its size or to the order of its controls has to
// be repeated here. Controls that start out empty, such as 503 in dialog 201, are not listed.
const Wording kWordings[] = {
    {200,
     "",
     248,
     98,
     {{1001, "Please wait while Halvana is updated.  This process may take a few minutes."},
      {1005, "Current File:"}}},
    {220,
     "",
     248,
     98,
     {{1001, "Please wait while Halvana is installed.  This process may take a few minutes."},
      {1005, "Current File:"},
      {406, "&Cancel"}}},
    {201,
     "Welcome",
     223,
     159,
     {{401, "&Update"},
      {-1, "Click on this button to update Halvana.  "},
      {402, "&Review"},
      {-1,
       "Click on this button to review (or change) the directories chosen by the setup "
       "program."},
      {403, "&Exit"},
      {-1,
       "Click on this button to exit the setup program.  No changes will be made to your "
       "computer."}}},
    {202,
     "",
     247,
     117,
     {{1001, "Please wait while we locate your copy of Halvana."},
      {1002,
       "This process may take several minutes.  No changes are being made to your "
       "computer at this time."},
      {1003, "Checking in:"},
      {403, "&Exit"}}},
    {205,
     "Setup",
     200,
     117,
     {{-1, "You've asked to exit the setup program."},
      {-1, "Halvana has not been updated and no changes have been made to your computer."},
      {-1, kAssistance},
      {-1,
       "Click on \"Resume\" to return to the setup process.  Click on \"Exit\" to exit the "
       "update program now."},
      {407, "&Resume"},
      {403, "&Exit"}}},
    {208,
     "Review",
     229,
     150,
     {{-1, "Where your current copy of Halvana is located."},
      {-1, "The copy of Halvana found in this directory on your hard disk will be updated."},
      {-1,
       "If you would like to update a different copy of Halvana, enter the full path of "
       "that copy below."},
      {-1, "Directory:"},
      {408, "&Install"},
      {409, "&Restore"},
      {406, "Cancel"}}},
    {210,
     "",
     248,
     71,
     {{1001, "Please wait while we update your Halvana database."},
      {1002, "This process may take a short while."}}},
    {212,
     "Setup",
     200,
     110,
     {{-1, "You've asked to stop the setup process."},
      {-1,
       "The setup process is not complete.  You will have to restart the setup program to "
       "complete the update of Halvana."},
      {-1, kAssistance},
      {408, "O&K"}}},
    {213, "Setup", 167, 91, {{-1, "Halvana has been updated!"}, {-1, kToUse}, {408, "O&K"}}},
    {215,
     "Setup",
     229,
     150,
     {{-1,
       "Setup searched your hard drive for a copy of Halvana that matches the above "
       "description.  You must first install that software before you use this update "
       "program."},
      {-1,
       "If you are sure that you have the required copy of Halvana installed, enter "
       "directory below and press Enter."},
      {-1, "Otherwise, select Exit to return to your desktop."},
      {-1, "Directory:"},
      {408, "&Continue"},
      {406, "&Exit"}}},
    {218,
     "Setup",
     216,
     131,
     {{-1, "Halvana has been updated."},
      {2101,
       "Setup needs to restart Windows in order for certain changes to take effect.  You "
       "may not be able to reliably use Halvana until Windows has been restarted."},
      {-1,
       "To restart Windows now, close any applications you're running and select 'Restart "
       "Now' below.  If you would prefer to restart Windows yourself, prior to using "
       "Halvana, select 'Restart Later' below."},
      {408, "Restart &Now"},
      {406, "Restart &Later"}}},
    {221, "Setup", 167, 91, {{-1, "Halvana has been installed!"}, {-1, kToUse}, {408, "O&K"}}},
    {222,
     "Setup",
     187,
     91,
     {{-1, "Although the setup has not completely finished, Halvana has been installed!"},
      {-1, kToUse},
      {408, "O&K"}}},
};

// The low four bits of the style give the kind of static control; flags such as SS_NOPREFIX lie
// above them and must be masked off. An icon's text names its resource and is nothing the user
// reads.
bool IsIcon(const DialogItemTemplate& item) {
    return item.className == "STATIC" && (item.style & 0x0F) == SS_ICON;
}

// Keeps the order of the template, because the comparison goes position by position. Empty texts
// are left out, so a control without words can be added to a template without touching the table.
std::vector<Shown> TextsOf(const DialogTemplate& t) {
    std::vector<Shown> texts;
    for (const DialogItemTemplate& item : t.items) {
        if (!item.text.empty() && !IsIcon(item)) {
            texts.push_back({item.id, item.text});
        }
    }
    return texts;
}

// Builds the failure message. The quotes around each text make a trailing blank visible, as in the
// "&Update" explanation of dialog 201.
std::string Describe(const std::vector<Shown>& texts) {
    std::string out;
    for (const Shown& s : texts) {
        out += "  " + std::to_string(s.id) + ": \"" + s.text + "\"\n";
    }
    return out;
}

TEST(TemplateTexts, EveryFixedDialogSaysExactlyItsWords) {
    RegisterDialogTemplates();
    for (const Wording& w : kWordings) {
        const DialogTemplate* t = FindDialogTemplate(w.id);
        // Asserted, since the template is used through this pointer right below. A missing
        // template therefore ends the test, and the dialogs after it in the table are not
        // compared.
        ASSERT_NE(t, nullptr) << w.id;
        EXPECT_EQ(t->caption, w.caption) << w.id;
        EXPECT_EQ(t->cx, w.cx) << w.id;
        EXPECT_EQ(t->cy, w.cy) << w.id;
        const std::vector<Shown> texts = TextsOf(*t);
        // Equal counts are settled first, so the loop never indexes past the shorter list, and it
        // stops at the first difference. Two texts that have changed places also count as
        // different.
        bool same = texts.size() == w.texts.size();
        for (std::size_t i = 0; same && i < texts.size(); ++i) {
            same = texts[i].id == w.texts[i].id && texts[i].text == w.texts[i].text;
        }
        // One expectation for the whole dialog, so that a failure prints both lists in full and a
        // missing or moved text can be found by comparing them.
        EXPECT_TRUE(same) << "dialog " << w.id << " shows\n"
                          << Describe(texts) << "instead of\n"
                          << Describe(w.texts);
    }
}

}  // namespace
