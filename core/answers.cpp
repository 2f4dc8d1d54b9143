#include "core/answers.h"

#include <cstring>

#include "core/runstate.h"

namespace {

UserAnswer g_last;
UserAnswer g_leaving;
bool g_settled = false;

// The flags are set right after the answer that decides them and before the next question,
// so the answer before the first question that finds a flag set is the deciding one.
void Settle() {
    if (!g_settled && (UserExit != 0 || UserStop != 0)) {
        g_leaving = g_last;
        g_settled = true;
    }
}

void CopyLine(char* out, std::size_t size, const char* text) {
    std::size_t n = 0;
    for (; text != nullptr && text[n] != '\0' && text[n] != '\n' && n + 1 < size; ++n) {
        out[n] = text[n];
    }
    out[n] = '\0';
}

}  // namespace

void NoteDialogAnswer(int dialogId, int result) {
    Settle();
    g_last = UserAnswer{};
    g_last.dialog = dialogId;
    g_last.result = result;
}

void NoteBoxAnswer(const char* kind, const char* text, int result) {
    Settle();
    g_last = UserAnswer{};
    CopyLine(g_last.box, sizeof g_last.box, kind);
    CopyLine(g_last.text, sizeof g_last.text, text);
    g_last.result = result;
}

const UserAnswer& LeavingAnswer() {
    Settle();
    static const UserAnswer none;
    return g_settled ? g_leaving : none;
}

void ResetAnswers() {
    g_last = UserAnswer{};
    g_leaving = UserAnswer{};
    g_settled = false;
}
