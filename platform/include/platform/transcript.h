// The transcript (SETUP_TRANSCRIPT): one JSON object a line, UTF-8, texts converted from
// Windows-1252. Every front end writes it through these calls; nothing is written when
// SETUP_TRANSCRIPT is not set.
#pragma once

#include <optional>
#include <string>

#include "platform/types.h"

namespace win::transcript {

// Truncates; called once at start-up. False (and nothing is written) when the file cannot
// be created; errorText then says why.
bool Open(const std::string& hostPath, std::string* errorText = nullptr);
void Close();

void Dialog(int id, const std::string& text, const std::optional<std::string>& edit, int result);
void Opened(int id);
void Closed(int id);
void Text(int id, int control, const std::string& text);
void Value(int id, const char* kind, DWORD value);  // "range" | "pos"
void Box(const char* kind, const std::string& text, const char* result);
void Exec(const std::string& command, UINT result);
void Dde(const std::string& command, bool ack);
void Restart(UINT code);
void FatalExit(const std::string& text);
// The last event of every run: the exit status, the fatal code (0 for none) and why.
void End(int status, unsigned code, const std::string& reason);

// Windows-1252 to UTF-8, and a JSON string literal of it (with the quotes).
std::string Utf8FromAnsi(const std::string& ansi);
std::string JsonString(const std::string& ansi);
// UTF-8 (an answers file, a terminal) to Windows-1252; what has no place there becomes "?".
std::string AnsiFromUtf8(const std::string& utf8);
// Whether a transcript is being written.
bool IsOpen();

}  // namespace win::transcript
