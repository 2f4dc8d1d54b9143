// The process entry: the platform boots the machine and calls the setup's Windows entry point.
#include "platform/boot.h"
#include "setup/driver.h"

int main(int argc, char** argv) { return win::Boot(argc, argv, SetupMain); }
