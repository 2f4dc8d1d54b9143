// The UpdateLog: lines collected in memory and written at the end (or line by line in crash
// mode) into DestDir\update.log, or c:\update.log after a fatal error. A log that cannot be
// written there goes to the destination, then to the temporary folder, with a line on
// standard error.
#pragma once

#include <cstdarg>

// Formats one line (the Windows formatter) and adds it to the log, escaped, with CR LF.
void LogWrite(const char* format, ...);
void LogWriteV(const char* format, std::va_list args);
// Adds the text as one line, as LogWrite("%s", text) would, without formatting it.
void LogWriteText(const char* text);
// A function called before the log puts lines into a file, so that what they tell of is on disk
// first; one at a time, the latest set.
using LogDiskHook = void (*)();
void LogBeforeDisk(LogDiskHook hook);
// Calls that function now: the program is about to end without its log.
void LogRunBeforeDisk();
// Writes the collected lines to their file and releases the buffer.
void LogFlush();
// The DOS path of the file the log's latest lines were written to: its own place, or where it
// went when that could not be written (the destination, then the temporary folder); an empty
// text while no line has reached a file.
const char* LogWrittenTo();
// Forgets every log state (tests).
void ResetLog();
