// The console front end: a person at a terminal answers each dialog and box by number or
// mnemonic letter; progress windows show as a live bar line, and a key pressed during the
// long work presses the open progress window's button.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/frontend.h"

namespace win::console {

std::unique_ptr<Frontend> MakeConsoleFrontend(std::FILE* in, std::FILE* out);

}  // namespace win::console
