// What a new machine holds: the Windows folder of a fresh Windows 3.1 installation and, if
// asked for, an installed client. Written through the machine in force (win::InstallMachine),
// with the same file calls the setup uses.
#pragma once

#include <string>

namespace mkmachine {

// Makes the Windows, system and temporary folders and writes WIN.INI, SYSTEM.INI and
// PROGMAN.INI with the groups of a fresh installation (Main, Accessories, Games, StartUp).
// Throws std::runtime_error naming what cannot be written.
void WriteFreshWindows();

// The client as the setup's search finds it: the program file VURO.EXE in folder (a DOS path)
// and the main database IDB\MAIN.IDX whose version record holds major and minor.
void InstallClient(const std::string& folder, unsigned major, unsigned minor);

}  // namespace mkmachine
