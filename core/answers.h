// Where the user left the run. Every answer to a modal dialog or a message box is noted as it
// is given; the answer after which UserExit or UserStop is first found set is the one at which
// the user left (or stopped), since each flag is set right after the answer that decides it.
#pragma once

struct UserAnswer {
    int dialog = 0;      // a modal dialog's id; 0 for a message box or for no answer at all
    char box[8] = "";    // "retry", "ask" or "error" for a message box
    char text[96] = "";  // a box's text up to its first line break, cut short
    int result = 0;      // the dialog's result, or the box's IDxx value
};

void NoteDialogAnswer(int dialogId, int result);
void NoteBoxAnswer(const char* kind, const char* text, int result);
// The answer at which the user left; settled now when a flag has just been set. Empty (dialog
// 0, no box) while the user has not left or when the run was left before any answer.
const UserAnswer& LeavingAnswer();
void ResetAnswers();
