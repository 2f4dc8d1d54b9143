#include "platform/unzip.h"

#include "platform/kernel.h"

namespace win::unzip {

WORD dunzip(BYTE* command) {
    if (command == nullptr)
        return 47;
    return 47;
}

void RegisterDunzip() {
    RegisterBuiltinLibrary("dunzip.dll", "dunzip", reinterpret_cast<FARPROC>(&dunzip));
}

}  // namespace win::unzip
