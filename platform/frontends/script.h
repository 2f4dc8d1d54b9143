// The script front end: plays the user from an answers file (SETUP_ANSWERS), checked whole
// before the run starts, and falls back to the unattended defaults, so that every run ends in
// finite time and never does what the file did not ask.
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

// The first line of a file that cannot be played, and what is wrong with it.
struct AnswerFault {
    int line = 0;
    std::string what;  // one line, without the line number
};

struct Answers {
    std::vector<Answer> answers;
    std::optional<AnswerFault> fault;  // set: the file is refused whole and answers is empty
};

// Lines: "ID BUTTON [edit text]", "ID BUTTON @n", "ID close [edit text]" (the system-menu
// close, after typing the text), "retry retry|cancel", "ask yes|no", "error ok". "#" at the
// start of a line or after a blank starts a comment. Each dialog line is checked against the
// registered dialog templates: the dialog must exist and hold the button (a close needs a
// system menu, a text an edit field 501). Any bytes may come in; the first fault stops the
// reading. Needs no run: only the templates.
Answers ParseAnswers(const std::string& text);

// The unattended default of a modal dialog the file never answered, 0 when it has none.
int DefaultResult(int dialogId);
// What a modal dialog takes when the file answered it and its answers are used up: the button
// that leaves (a refused answer is never turned into another one), else its default.
int LeaveResult(int dialogId);

// source names the file in the lines written when an answer cannot be carried out.
std::unique_ptr<Frontend> MakeScriptFrontend(Answers answers, std::string source = "answers");

}  // namespace win::script
