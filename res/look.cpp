// Registers the banner and the icon with the module's resources.
#include "res/look.h"

#include "platform/resources.h"
#include "res/banner.h"
#include "res/icon.h"

void RegisterLookResources() {
    win::RegisterRawResource(win::RT_BITMAP, 350, kBannerBitmap, kBannerBitmapSize);
    win::RegisterRawResource(win::RT_ICON, 300, IconImage(), IconImageSize());
}
