// The package locator: one 32-byte block that the package builder finds by its marker and
// patches in a copy of the program (offset of the setup-info block at +8, LocatorText at +12).
// It is kept writable and volatile so that its bytes stay in the file as written here and are
// read from memory at run time.
#include "platform/resources.h"
#include "res/register.h"
#include "setup/package.h"

namespace {

constexpr int kLocatorResourceId = 100;

volatile unsigned char PackageLocatorBlock[kLocatorSize] = {
    '_', 'Z', 'o', 'f', 'f', 'Z', '_', '\0',  // marker
    0,   0,   0,   0,                         // block offset: none attached
};

}  // namespace

void RegisterLocator() {
    win::RegisterRawResource(win::RT_RCDATA, kLocatorResourceId,
                             const_cast<const unsigned char*>(PackageLocatorBlock), kLocatorSize);
}
