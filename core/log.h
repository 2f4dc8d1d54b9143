// The UpdateLog: lines collected in memory and written at the end (or line by line in crash
// mode) into DestDir\update.log, or c:\update.log after a fatal error.
#pragma once

#include <cstdarg>

// Formats one line (the Windows formatter) and adds it to the log, escaped, with CR LF.
void LogWrite(const char* format, ...);
void LogWriteV(const char* format, std::va_list args);
// Writes the collected lines to their file and releases the buffer.
void LogFlush();
// Forgets every log state (tests).
void ResetLog();
