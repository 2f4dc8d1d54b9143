#include "install/sysfile.h"

win::BOOL InstallSystemFile(const char*) {
    return win::FALSE;
}
