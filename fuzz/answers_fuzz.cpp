// The answers file on any text. A file the parser refuses is refused whole, at a line it has;
// every answer it takes is one a person could give: a dialog that exists, a button its
// template holds (a close only with a system menu, a text only with an edit field), a box word
// the box has.
#include <algorithm>
#include <string>

#include "harness.h"
#include "platform/frontends/script.h"
#include "platform/resources.h"
#include "platform/user.h"
#include "res/register.h"

namespace {

using win::script::AnswerKind;

// The class counts as well as the id, so a text or edit item that happens to carry the number of
// the result does not pass for a button. With a null className the id alone decides.
bool Holds(const win::DialogTemplate& dialog, int id, const char* className) {
    return std::any_of(dialog.items.begin(), dialog.items.end(), [&](const auto& item) {
        return item.id == id && (className == nullptr || item.className == className);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The initialiser of a static local runs once, on the first input, so later inputs in the same
    // process find the dialog templates already registered.
    static const bool registered = [] {
        RegisterSetupResources();
        return true;
    }();
    (void)registered;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // One more than the newlines: an empty text has 1 line, and "a\nb" and "a\n" both have 2, the
    // latter counting the empty line after its newline.
    const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    const auto parsed = win::script::ParseAnswers(text);
    if (parsed.fault) {
        fuzz::Check(parsed.answers.empty(), "a refused file still gave answers");
        fuzz::Check(parsed.fault->line >= 1 && parsed.fault->line <= lines,
                    "a fault at line " + std::to_string(parsed.fault->line) + " of " +
                        std::to_string(lines));
        const std::string& what = parsed.fault->what;
        // Shown escapes control bytes, so the report itself stays on one line even when the fault
        // text does not.
        fuzz::Check(!what.empty() && what.find_first_of("\r\n") == std::string::npos,
                    "a fault that is not one line: \"" + fuzz::Shown(what) + "\"");
        // A refusal is a normal outcome. Returning 0 lets libFuzzer keep the text in its corpus if
        // it reached new code.
        return 0;
    }
    int previous = 0;
    for (const auto& answer : parsed.answers) {
        const std::string at = "the answer from line " + std::to_string(answer.line);
        fuzz::Check(answer.line >= 1 && answer.line <= lines && answer.line > previous,
                    at + " is out of place (" + std::to_string(lines) + " lines)");
        previous = answer.line;
        fuzz::Check(answer.at >= 0, at + " waits for a negative turn");
        switch (answer.kind) {
            case AnswerKind::Dialog: {
                const win::DialogTemplate* dialog = win::FindDialogTemplate(answer.id);
                // This check has to come before the uses of dialog below: a failed one aborts, so
                // a null template is not dereferenced.
                fuzz::Check(dialog != nullptr, at + " answers dialog " + std::to_string(answer.id) +
                                                   ", which does not exist");
                // A close presses no button, so result is held to the template only when close is
                // not set.
                if (answer.close) {
                    fuzz::Check((dialog->style & win::WS_SYSMENU) != 0,
                                at + " closes a dialog without a system menu");
                } else {
                    fuzz::Check(Holds(*dialog, answer.result, "BUTTON"),
                                at + " presses " + std::to_string(answer.result) +
                                    ", which dialog " + std::to_string(answer.id) + " lacks");
                }
                // Outside the branch above because a text can go with a button or with a close.
                if (answer.edit) {
                    fuzz::Check(Holds(*dialog, 501, "EDIT"),
                                at + " types into a dialog without an edit field");
                }
                break;
            }
            case AnswerKind::Retry:
                // Message boxes have no template to search, so this kind and the two below compare
                // the result with the fixed buttons of their box.
                fuzz::Check(answer.result == win::IDRETRY || answer.result == win::IDCANCEL,
                            at + " gives a retry box " + std::to_string(answer.result));
                break;
            case AnswerKind::Ask:
                fuzz::Check(answer.result == win::IDYES || answer.result == win::IDNO,
                            at + " gives a question box " + std::to_string(answer.result));
                break;
            case AnswerKind::Error:
                fuzz::Check(answer.result == win::IDOK,
                            at + " gives an error box " + std::to_string(answer.result));
                break;
        }
    }
    return 0;
}
