// Program Manager on the machine: a DDE server for application and topic "PROGMAN" that keeps
// PROGMAN.INI and its group files in the Windows folder.
#pragma once

#include <string>
#include <vector>

namespace win::progman {

// Starts Program Manager when the machine's [progman] Running is 1 (Boot calls it).
void Start();
void Stop();

// What the servers were sent, in order, for tests: "<server> initiate", "<server> terminate",
// "<server> execute <command>", followed by "<server> minimized" when the command found the
// window minimized (server 1 is Program Manager, 2 the machine's second server). Stop before
// installing another machine.
std::vector<std::string> ServerEvents();

}  // namespace win::progman
