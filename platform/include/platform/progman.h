// Program Manager on the machine: a DDE server for application and topic "PROGMAN" that keeps
// PROGMAN.INI and its group files in the Windows folder.
#pragma once

namespace win::progman {

// Starts Program Manager when the machine's [progman] Running is 1 (Boot calls it).
void Start();
void Stop();

}  // namespace win::progman
