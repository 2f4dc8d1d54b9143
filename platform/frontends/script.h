// The script front end: plays the user from an answers file (SETUP_ANSWERS), and falls back to
// the unattended defaults, so that every run ends in finite time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/frontend.h"

namespace win::script {

enum class AnswerKind { Dialog, Retry, Ask, Error };

struct Answer {
    AnswerKind kind = AnswerKind::Dialog;
    int id = 0;                       // dialog id (dialogs)
    int result = 0;                   // the button's id (dialogs) or the box's IDxx value (boxes)
    bool close = false;               // "close": the system-menu close instead of a button
    std::optional<std::string> edit;  // text typed into field 501 first (ANSI)
    int at = 0;                       // "@n": the n-th idle turn after a modeless dialog opened
    int line = 0;
};

struct Answers {
    std::vector<Answer> answers;
    std::vector<std::string> errors;  // "line N: ..." for lines that were passed over
};

// Lines: "ID RESULT [edit text]", "ID RESULT @n", "ID close [edit text]" (the system-menu
// close, after typing the text), "retry retry|cancel", "ask yes|no", "error ok". "#" at the
// start of a line or after a blank starts a comment.
Answers ParseAnswers(const std::string& text);

// The unattended default of a modal dialog, 0 when it has none.
int DefaultResult(int dialogId);

std::unique_ptr<Frontend> MakeScriptFrontend(Answers answers);

}  // namespace win::script
