// Resources: raw data and dialog templates through the Win16 resource calls.
#include <gtest/gtest.h>

#include "platform/resources.h"

using namespace win;

namespace {

// Two resources share id 350 and differ in type alone, so a lookup that ignored the type would
// return the wrong bytes.
TEST(Resources, RawDataIsFoundByTypeAndIdAndLockedInPlace) {
    // The arrays are static because the registry hands out their own address, as the pointer
    // comparisons below show. The data must therefore outlive the registration.
    static const unsigned char kBitmap[] = {'B', 'M', 1, 2, 3};
    static const unsigned char kOther[] = {9};
    RegisterRawResource(RT_BITMAP, 350, kBitmap, sizeof kBitmap);
    RegisterRawResource(RT_RCDATA, 350, kOther, sizeof kOther);
    HRSRC found = FindResource(1, 350, RT_BITMAP);
    ASSERT_NE(found, 0);
    EXPECT_EQ(SizeofResource(1, found), sizeof kBitmap);
    HGLOBAL loaded = LoadResource(1, found);
    EXPECT_EQ(LockResource(loaded), kBitmap);
    EXPECT_EQ(LockResource(LoadResource(1, FindResource(1, 350, RT_RCDATA))), kOther);
    EXPECT_EQ(FindResource(1, 351, RT_BITMAP), 0);
    EXPECT_EQ(FindResource(1, 350, RT_ICON), 0);
    // A failed find gives 0, and 0 passes through loading and locking as a null result, so a
    // caller may test just the last step.
    EXPECT_EQ(LoadResource(1, 0), 0);
    EXPECT_EQ(LockResource(0), nullptr);
    EXPECT_FALSE(FreeResource(loaded)) << "as Win16: 0 when released";
}

TEST(Resources, DialogTemplatesAreResourcesToo) {
    DialogTemplate t;
    t.id = 7001;
    t.caption = "Seven";
    RegisterDialogTemplate(t);
    HRSRC found = FindResource(1, 7001, RT_DIALOG);
    ASSERT_NE(found, 0);
    // Locking a dialog resource yields the registered DialogTemplate object, not a packed Win16
    // byte layout, hence the cast.
    auto* locked = static_cast<const DialogTemplate*>(LockResource(LoadResource(1, found)));
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->caption, "Seven");
    EXPECT_EQ(FindResource(1, 7001, RT_DIALOG), found) << "the same resource each time";
    EXPECT_EQ(FindDialogTemplate(7002), nullptr);
    EXPECT_EQ(FindResource(1, 7002, RT_DIALOG), 0);
}

}  // namespace
