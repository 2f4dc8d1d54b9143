// Program Manager on the machine.
#include "platform/progman.h"

namespace win::progman {

void Start() {}

void Stop() {}

}  // namespace win::progman
