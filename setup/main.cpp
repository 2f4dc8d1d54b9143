// The process entry: the resources are registered, then the platform boots the machine and
// calls the setup's Windows entry point.
#include "platform/boot.h"
#include "res/register.h"
#include "setup/driver.h"

int main(int argc, char** argv) {
    RegisterSetupResources();
    return win::Boot(argc, argv, SetupMain);
}
