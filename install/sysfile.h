// System files: members of the package's SYSTEM folder placed in the Windows system folder.
#pragma once

#include "platform/types.h"

win::BOOL InstallSystemFile(const char* extractedPath);
