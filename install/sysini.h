// SYSTEM.INI: detecting and adding the file-sharing driver line in [386Enh].
#pragma once

#include "platform/types.h"

struct LineReader;

LineReader* OpenLineReader(const char* path);
char* ReadLine(LineReader* reader, char* buffer, int size);
win::BOOL CloseLineReader(LineReader* reader);
win::BOOL WriteLine(win::HFILE file, const char* text);
win::BOOL SharingDriverPresent();
win::BOOL AddSharingDriver();
// Run once at the start: puts SYSTEM.INI back from SYSTEM.NUV when an interrupted run left only
// the backup, and removes a temporary copy that a rewrite left behind. False when SYSTEM.INI is
// missing and could not be restored.
win::BOOL RecoverSystemIni();
