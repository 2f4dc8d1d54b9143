// The templates hold what every front end relies on: each dialog's controls by id, its
// default button, its frame, font and the styles of the shared controls.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/resources.h"
#include "platform/user.h"
#include "res/dialogs.h"

using namespace win;

namespace {

// What one dialog must have. The controls are a minimum, so a template may hold more, while the
// default button is exact. The caption flag also decides which font and which frame styles are
// expected.
struct Expected {
    int id;
    bool caption;
    std::vector<int> controls;
    int defaultButton;  // 0: none
};

// The icon of 205 is listed as 201, while the other icons here have id 300. For 223 the button 408
// appears only as the default button, which checks its presence as well.
const Expected kDialogs[] = {
    {200, false, {300, 1001, 1005, 503, 502}, 0},
    {220, false, {300, 1001, 1005, 503, 502, 406}, 406},
    {201, true, {401, 402, 403, 300, 503, 1502}, 401},
    {202, false, {300, 1001, 1002, 1003, 501, 403}, 403},
    {205, true, {201, 407, 403}, 407},
    {208, true, {300, 501, 408, 409, 406}, 408},
    {210, false, {300, 1001, 502, 1002}, 0},
    {212, true, {300, 408}, 408},
    {213, true, {300, 408}, 408},
    {215, true, {300, 503, 501, 408, 406}, 408},
    {218, true, {300, 2101, 408, 406}, 408},
    {219, true, {412, 403}, 412},
    {221, true, {300, 408}, 408},
    {222, true, {300, 408}, 408},
    {223, true, {600, 601, 602, 508, 503}, 408},
    {224, false, {502}, 0},
    {225, false, {502}, 0},
};

// Returns the first match, or null when the dialog has no such control. The pointer leads into the
// template's own items, so it is valid only as long as they are. It is of no use for -1, which
// several items share.
const DialogItemTemplate* ItemOf(const DialogTemplate& t, int id) {
    for (const DialogItemTemplate& item : t.items) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

TEST(Templates, EveryDialogHasItsControlsFrameAndDefaultButton) {
    RegisterDialogTemplates();
    for (const Expected& e : kDialogs) {
        const DialogTemplate* t = FindDialogTemplate(e.id);
        ASSERT_NE(t, nullptr) << e.id;
        for (int control : e.controls) {
            EXPECT_NE(ItemOf(*t, control), nullptr) << e.id << " lacks " << control;
        }
        // Two checks, because a half-built frame must fail either way. A dialog with a caption
        // needs all three styles; one without must have neither caption nor system menu. A lone
        // WS_CAPTION on a plain dialog passes the first check and fails the second.
        DWORD frame = WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        EXPECT_EQ((t->style & frame) == frame, e.caption) << e.id;
        EXPECT_EQ((t->style & (WS_CAPTION | WS_SYSMENU)) == 0, !e.caption) << e.id;
        EXPECT_EQ(t->fontFace, e.caption ? "Helv" : "MS Sans Serif") << e.id;
        EXPECT_EQ(t->pointSize, 8);
        // Collects every default button instead of stopping at the first, so a template with two
        // of them fails the comparison below.
        std::vector<int> defaults;
        std::set<int> ids;
        for (const DialogItemTemplate& item : t->items) {
            if (item.className == "BUTTON" && (item.style & 0x0F) == BS_DEFPUSHBUTTON) {
                defaults.push_back(item.id);
            }
            // Named controls are looked up by id, so an id may occur once per dialog. Unnamed
            // texts share -1 and are exempt.
            if (item.id != -1) {
                EXPECT_TRUE(ids.insert(item.id).second) << e.id << " repeats " << item.id;
            }
            // Everything lies inside the dialog.
            EXPECT_GE(item.x, 0);
            EXPECT_GE(item.y, 0);
            EXPECT_LE(item.x + item.cx, t->cx) << e.id << " control " << item.id;
            EXPECT_LE(item.y + item.cy, t->cy) << e.id << " control " << item.id;
        }
        if (e.defaultButton == 0) {
            EXPECT_TRUE(defaults.empty()) << e.id;
        } else {
            EXPECT_EQ(defaults, std::vector<int>{e.defaultButton}) << e.id;
        }
    }
}

TEST(Templates, SharedControlsCarryTheirStyles) {
    RegisterDialogTemplates();
    for (const Expected& e : kDialogs) {
        const DialogTemplate& t = *FindDialogTemplate(e.id);
        // Not every dialog has this control, so an absent one is passed over here; the test above
        // already requires it where it belongs. SS_NOPREFIX keeps an ampersand in a text set at
        // run time, as in "Welcome & thanks", from turning into an underline.
        if (const DialogItemTemplate* text = ItemOf(t, 503)) {
            EXPECT_EQ(text->className, "STATIC");
            EXPECT_NE(text->style & SS_NOPREFIX, 0u) << e.id;
        }
        if (const DialogItemTemplate* gauge = ItemOf(t, 502)) {
            EXPECT_EQ(gauge->className, "_NUVSETUP_Gauge") << e.id;
        }
        // The control's id differs in 205, but the icon resource named in its text is "300" there
        // too.
        const DialogItemTemplate* icon = ItemOf(t, e.id == 205 ? 201 : 300);
        if (icon != nullptr) {
            EXPECT_EQ(icon->style & 0x0F, SS_ICON) << e.id;
            EXPECT_EQ(icon->text, "300") << e.id;
        }
    }
    for (int id : {208, 215}) {
        const DialogItemTemplate* field = ItemOf(*FindDialogTemplate(id), 501);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->className, "EDIT");
        // The upper-casing style is what turns a typed d:\elsewhere into D:\ELSEWHERE before the
        // dialog code reads the field. The mask requires the three styles and ignores further
        // ones.
        DWORD wanted = ES_UPPERCASE | ES_AUTOHSCROLL | ES_OEMCONVERT;
        EXPECT_EQ(field->style & wanted, wanted) << id;
    }
    const DialogItemTemplate* rule = ItemOf(*FindDialogTemplate(201), 1502);
    EXPECT_EQ(rule->style & 0x0F, SS_BLACKRECT);
    EXPECT_EQ(ItemOf(*FindDialogTemplate(200), 406), nullptr)
        << "an update copy cannot be cancelled";
}

}  // namespace
