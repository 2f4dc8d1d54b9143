// Registers the banner, the icon and the message boxes' icons with the module's resources.
#include "res/look.h"

#include "platform/resources.h"
#include "res/banner.h"
#include "res/box_icons.h"
#include "res/icon.h"

void RegisterLookResources() {
    win::RegisterRawResource(win::RT_BITMAP, 350, kBannerBitmap, kBannerBitmapSize);
    win::RegisterRawResource(win::RT_ICON, 300, IconImage(), IconImageSize());
    for (const BoxIcon& icon : BoxIcons()) {
        win::RegisterRawResource(win::RT_ICON, icon.id, icon.image, icon.size);
    }
}
