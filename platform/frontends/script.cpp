// The script front end. It does only what a person could do at that moment: it types an edit
// text into field 501 (so the field's upper-casing applies), then presses the button or closes
// the window from its system menu, each only while it is visible and enabled.
#include "platform/frontends/script.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "platform/boot.h"
#include "platform/resources.h"
#include "platform/transcript.h"
#include "platform/user.h"
#include "platform/windows_inspect.h"

namespace win::script {

namespace {

// A fixed list does not depend on the locale, and unlike isspace it accepts negative char values.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trim(const std::string& s) {
    std::size_t a = 0;
    while (a < s.size() && IsBlank(s[a])) {
        ++a;
    }
    std::size_t b = s.size();
    while (b > a && IsBlank(s[b - 1])) {
        --b;
    }
    return s.substr(a, b - a);
}

std::string LowerCopy(std::string s) {
    for (char& c : s) {
        // Changes ASCII letters alone, so the bytes of UTF-8 characters are left as they are.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// Accepts decimal digits for 1 to 65535, with no sign. "00201" reads as 201, while "0" and "65536"
// are refused, and a refusal leaves the value untouched.
bool ParseNumber(const std::string& word, int* value) {
    // Five digits give at most 99999, so the sum below cannot overflow an int.
    if (word.empty() || word.size() > 5) {
        return false;
    }
    int v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    if (v <= 0 || v > 0xFFFF) {
        return false;
    }
    *value = v;
    return true;
}

// The next word of s from pos, and the position after it.
std::string NextWord(const std::string& s, std::size_t* pos) {
    // At the end of the text it returns an empty word and leaves the position at the size, so a
    // further call or a substr from there is still valid.
    std::size_t i = *pos;
    while (i < s.size() && IsBlank(s[i])) {
        ++i;
    }
    std::size_t start = i;
    while (i < s.size() && !IsBlank(s[i])) {
        ++i;
    }
    *pos = i;
    return s.substr(start, i - start);
}

// A word of the file as a fault shows it: quoted, control and high bytes as \xNN, cut short.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < 40; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // A quote or backslash is written as hex too, so the quoted word has an unmistakable end.
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > 40) {
        out += "...";
    }
    return out + "\"";
}

bool SameClass(const std::string& name, const char* wanted) {
    return LowerCopy(name) == LowerCopy(wanted);
}

std::vector<int> ButtonsOf(const DialogTemplate& dialog) {
    std::vector<int> ids;
    for (const DialogItemTemplate& item : dialog.items) {
        // ParseNumber starts at 1, so a button with id 0 or below could not be named in an answers
        // file.
        if (SameClass(item.className, "BUTTON") && item.id > 0) {
            ids.push_back(item.id);
        }
    }
    return ids;
}

bool HasEditField(const DialogTemplate& dialog) {
    for (const DialogItemTemplate& item : dialog.items) {
        if (SameClass(item.className, "EDIT") && item.id == 501) {
            return true;
        }
    }
    return false;
}

std::string List(const std::vector<int>& ids) {
    std::string out;
    for (int id : ids) {
        out += (out.empty() ? "" : ", ") + std::to_string(id);
    }
    return out;
}

// Checks one line (comment and blanks already gone): the answer, or the fault.
std::optional<std::string> ReadLine(const std::string& line, Answer* a) {
    std::size_t pos = 0;
    const std::string firstWord = NextWord(line, &pos);
    const std::string first = LowerCopy(firstWord);
    const std::string secondWord = NextWord(line, &pos);
    const std::string second = LowerCopy(secondWord);
    // The text after the second word keeps its case and inner blanks, since it may be meant for
    // the edit field.
    const std::string rest = Trim(line.substr(pos));
    // Answers for message boxes carry no dialog id. They are used up in file order within their
    // kind.
    if (first == "retry" || first == "ask" || first == "error") {
        const char* words = first == "retry" ? "retry or cancel"
                            : first == "ask" ? "yes or no"
                                             : "ok";
        if (first == "retry" && (second == "retry" || second == "cancel")) {
            a->kind = AnswerKind::Retry;
            a->result = second == "retry" ? IDRETRY : IDCANCEL;
        } else if (first == "ask" && (second == "yes" || second == "no")) {
            a->kind = AnswerKind::Ask;
            a->result = second == "yes" ? IDYES : IDNO;
        } else if (first == "error" && second == "ok") {
            a->kind = AnswerKind::Error;
            a->result = IDOK;
        } else {
            return "the answer to " + std::string(first == "retry" ? "a " : "an ") + first +
                   " box is " + words + ", not " + Quoted(secondWord);
        }
        if (!rest.empty()) {
            return "unexpected text after the answer: " + Quoted(rest);
        }
        return std::nullopt;
    }
    if (!ParseNumber(firstWord, &a->id)) {
        return "expected a dialog id, or retry, ask or error, not " + Quoted(firstWord);
    }
    // Ids are checked against the dialog templates while the file is read, so a wrong number is
    // reported with its line instead of turning up halfway through a run.
    const DialogTemplate* dialog = FindDialogTemplate(a->id);
    if (dialog == nullptr) {
        return "there is no dialog " + std::to_string(a->id);
    }
    const std::vector<int> buttons = ButtonsOf(*dialog);
    const std::string holds =
        buttons.empty() ? "it has no button" : "its buttons are " + List(buttons);
    if (second.empty()) {
        return "dialog " + std::to_string(a->id) + " needs a button id or close (" + holds + ")";
    }
    if (second == "close") {
        if ((dialog->style & WS_SYSMENU) == 0) {
            return "dialog " + std::to_string(a->id) + " has no system menu to close it from";
        }
        // The close flag decides what is done: CanPress and Post test it first and do not look up
        // a button for this result.
        a->close = true;
        a->result = 406;
    } else if (!ParseNumber(secondWord, &a->result)) {
        return "expected a button id or close, not " + Quoted(secondWord) + " (" + holds + ")";
    } else {
        bool found = false;
        for (int id : buttons) {
            found = found || id == a->result;
        }
        if (!found) {
            return "dialog " + std::to_string(a->id) + " has no button " +
                   std::to_string(a->result) + " (" + holds + ")";
        }
    }
    if (rest.empty()) {
        return std::nullopt;
    }
    int at = 0;
    // "@3" presses on the third turn of WorkIdle. After close, or if the number does not parse, as
    // in "@home", the words count as text for the edit field and face the checks below.
    if (rest[0] == '@' && !a->close && ParseNumber(rest.substr(1), &at)) {
        a->at = at;
        return std::nullopt;
    }
    if (!HasEditField(*dialog)) {
        return "dialog " + std::to_string(a->id) + " has no edit field for the text " +
               Quoted(rest) + " (a press during the work is written @n, n from 1)";
    }
    // Each byte is later posted as a typed character, so a tab inside the text would reach the
    // field as a key.
    for (char c : rest) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return "the text for the edit field holds a control character: " + Quoted(rest);
        }
    }
    // Stored in the ANSI form the window uses, so that its size can be compared with what the
    // field holds.
    a->edit = transcript::AnsiFromUtf8(rest);
    return std::nullopt;
}

bool Pressable(HWND control) {
    // A handle of 0 is what GetDlgItem gives for a control that does not exist.
    if (control == 0 || !IsWindowVisible(control) || !IsWindowEnabled(control)) {
        return false;
    }
    HWND owner = GetParent(control);
    // An enabled button in a disabled dialog cannot be clicked either, for example while a modal
    // window stands over it.
    return owner == 0 || IsWindowEnabled(owner);
}

bool IsRadio(HWND control) {
    inspect::WindowInfo info;
    if (!inspect::Describe(control, &info)) {
        return false;
    }
    DWORD type = info.style & 0x0F;
    return SameClass(info.className, "BUTTON") &&
           (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
}

// Plays the answers of the file in order, each of them once. A modeless dialog takes its answer
// when it opens and acts on it in WorkIdle, a modal one takes it in ModalIdle when it waits, and a
// message box takes the next of its kind. Presses and typing are posted as messages, so their
// effect shows on a later turn.
class ScriptFrontend final : public Frontend {
  public:
    ScriptFrontend(Answers answers, std::string source)
        : answers_(std::move(answers.answers)), source_(std::move(source)) {
        used_.assign(answers_.size(), false);
        // Remembers the dialogs that the file names even after their answers are used up;
        // ModalIdle then leaves such a dialog instead of taking its default.
        for (const Answer& a : answers_) {
            if (a.kind == AnswerKind::Dialog) {
                answered_.insert(a.id);
            }
        }
    }

    void DialogOpened(HWND dialog, int templateId, bool modal) override {
        Instance inst;
        inst.id = templateId;
        inst.modal = modal;
        // A modal dialog fetches its answer in ModalIdle, because it may need several in a row
        // while it stays open.
        if (!modal) {
            if (const Answer* a = Next(AnswerKind::Dialog, templateId); a != nullptr) {
                inst.pending = *a;
            }
        }
        instances_[dialog] = inst;
    }

    void DialogClosed(HWND dialog, int) override { instances_.erase(dialog); }

    bool ModalIdle(HWND dialog, int templateId) override {
        Instance& inst = instances_[dialog];
        inst.id = templateId;
        // A dialog that our presses do not end is given up rather than pressed forever.
        if (++inst.turns > 32) {
            // The 33rd turn is the first to be given up. Opening the dialog again starts a new
            // count, because DialogOpened writes a fresh Instance.
            return false;
        }
        if (inst.typed.has_value()) {
            // The text went in on the turn before: press only if the field holds all of it.
            Answer answer = *inst.typed;
            // Cleared before the press, so the turn after this one looks for the next answer in
            // the file.
            inst.typed.reset();
            char text[1024] = {};
            GetWindowText(GetDlgItem(dialog, 501), text, sizeof text);
            const std::size_t held = std::string(text).size();
            // A field with a length limit drops the surplus characters. Sizes are compared and not
            // texts, since the field may change the case of what is typed.
            if (held != answer.edit->size()) {
                return Refused(dialog, answer,
                               "the edit field of dialog " + std::to_string(templateId) + " took " +
                                   std::to_string(held) + " of the " +
                                   std::to_string(answer.edit->size()) + " characters");
            }
            return Press(dialog, answer);
        }
        if (const Answer* a = Next(AnswerKind::Dialog, templateId); a != nullptr) {
            Answer answer = *a;
            if (answer.edit.has_value()) {
                HWND field = GetDlgItem(dialog, 501);
                if (!Pressable(field)) {
                    return Refused(dialog, answer,
                                   "the edit field of dialog " + std::to_string(templateId) +
                                       " cannot be typed into now");
                }
                // This queues the keys and the field has not handled them yet, so the check and
                // the press wait for the next turn.
                Type(field, *answer.edit);
                inst.typed = answer;
                return true;
            }
            return Press(dialog, answer);
        }
        // No unused answer is left for this dialog. If the file names it, its answers are used up
        // and it is left; otherwise its default is pressed. For dialog 201 that means 403 in the
        // first case and 401 in the second.
        int result =
            answered_.count(templateId) != 0 ? LeaveResult(templateId) : DefaultResult(templateId);
        // 0 means that no button is known for this dialog, so it is given up.
        if (result == 0) {
            return false;
        }
        Answer fallback;
        fallback.id = templateId;
        fallback.result = result;
        return Press(dialog, fallback);
    }

    void WorkIdle() override {
        // Answers that are due are copied out first and carried out in a second loop, which
        // therefore does not depend on the map.
        std::vector<std::pair<HWND, Answer>> due;
        for (auto& [dialog, inst] : instances_) {
            if (inst.modal || !inst.pending.has_value()) {
                continue;
            }
            ++inst.turns;
            // Without @n the press is due on the first turn after opening; with @3 two turns pass
            // and the third presses.
            int at = inst.pending->at > 0 ? inst.pending->at : 1;
            if (inst.turns >= at) {
                due.emplace_back(dialog, *inst.pending);
                // Cleared before the attempt, so an answer that cannot be carried out is reported
                // once and not tried again.
                inst.pending.reset();
            }
        }
        for (auto& [dialog, answer] : due) {
            if (answer.edit.has_value()) {
                HWND field = GetDlgItem(dialog, 501);
                if (!Pressable(field)) {
                    Complain(answer, "the edit field of dialog " + std::to_string(answer.id) +
                                         " cannot be typed into now; nothing is pressed");
                    // Unlike a modal dialog, a progress window is not left on a failed answer: the
                    // work goes on without the press.
                    continue;
                }
                // The text is queued ahead of the press below, so the field receives it first.
                Type(field, *answer.edit);
            }
            if (!CanPress(dialog, answer)) {
                Complain(answer, What(answer) + " cannot be pressed now; nothing is pressed");
                continue;
            }
            Post(dialog, answer);
        }
    }

    int MessageBox(HWND, const std::string&, const std::string&, UINT type) override {
        switch (type & 0x000F) {
            case MB_RETRYCANCEL:
                // The second argument is the result when the file has no answer left: cancel for
                // retry boxes, no for questions.
                return Box(AnswerKind::Retry, IDCANCEL);
            case MB_YESNO:
                return Box(AnswerKind::Ask, IDNO);
            case MB_OK:
                return Box(AnswerKind::Error, IDOK);
            // This set of buttons and the ones under default take no answer from the file.
            case MB_ABORTRETRYIGNORE:
                return IDABORT;
            default:
                return IDCANCEL;
        }
    }

    void ControlChanged(HWND) override {}
    void ControlValue(HWND, const char*, DWORD) override {}

  private:
    struct Instance {
        int id = 0;
        bool modal = false;
        int turns = 0;
        std::optional<Answer> pending;  // modeless: the press that waits for its turn
        std::optional<Answer> typed;    // modal: typed, to be pressed on the next turn
    };

    // Takes the first unused answer of the kind and marks it used. The id counts for dialogs
    // alone. The pointer goes into answers_, which keeps its size after construction, so it stays
    // valid.
    const Answer* Next(AnswerKind kind, int id) {
        for (std::size_t i = 0; i < answers_.size(); ++i) {
            const Answer& a = answers_[i];
            if (!used_[i] && a.kind == kind && (kind != AnswerKind::Dialog || a.id == id)) {
                used_[i] = true;
                return &a;
            }
        }
        return nullptr;
    }

    int Box(AnswerKind kind, int fallback) {
        const Answer* a = Next(kind, 0);
        return a != nullptr ? a->result : fallback;
    }

    static std::string What(const Answer& answer) {
        if (answer.close) {
            return "dialog " + std::to_string(answer.id) + " (its system-menu close)";
        }
        return "button " + std::to_string(answer.result) + " of dialog " +
               std::to_string(answer.id);
    }

    static bool CanPress(HWND dialog, const Answer& answer) {
        if (answer.close) {
            // Reads the style of the live window, whereas ReadLine checked the template.
            return IsWindowVisible(dialog) && IsWindowEnabled(dialog) &&
                   (static_cast<DWORD>(GetWindowLong(dialog, GWL_STYLE)) & WS_SYSMENU) != 0;
        }
        return Pressable(GetDlgItem(dialog, answer.result));
    }

    // A modal dialog's answer from the file, or its default or leave button.
    bool Press(HWND dialog, const Answer& answer) {
        if (CanPress(dialog, answer)) {
            Post(dialog, answer);
            return true;
        }
        // Lines of the file count from 1, so 0 marks the fallback that ModalIdle made up. It has
        // no line to complain about and no further way out.
        if (answer.line == 0) {
            return false;  // not even the way out can be pressed: nobody can answer
        }
        return Refused(dialog, answer, What(answer) + " cannot be pressed now");
    }

    // A modal dialog's answer that cannot be carried out: one line, then its leave button.
    bool Refused(HWND dialog, const Answer& answer, const std::string& what) {
        // The leave button is posted directly and not through Press, which would call this method
        // again if the button could not be pressed.
        Answer leave;
        leave.id = answer.id;
        leave.result = LeaveResult(answer.id);
        const bool canLeave = leave.result != 0 && CanPress(dialog, leave);
        Complain(answer, what + (canLeave ? "; dialog " + std::to_string(answer.id) +
                                                " is left with " + std::to_string(leave.result)
                                          : "; nothing can be pressed"));
        if (!canLeave) {
            // False tells the caller of ModalIdle that the dialog cannot be answered.
            return false;
        }
        Post(dialog, leave);
        return true;
    }

    void Complain(const Answer& answer, const std::string& what) const {
        std::fprintf(stderr, "%s: %s line %d: %s\n", ProgramName().c_str(), source_.c_str(),
                     answer.line, what.c_str());
        std::fflush(stderr);
    }

    static void Type(HWND field, const std::string& text) {
        // Select everything, delete it, then type the new text.
        PostMessage(field, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
        // Has to be queued between the selection and the characters: earlier it would not remove
        // the whole old text, later it would take away new text.
        PostMessage(field, WM_KEYDOWN, VK_DELETE, 0);
        for (char c : text) {
            // The cast to BYTE keeps characters above 0x7F from turning into huge values where
            // char is signed.
            PostMessage(field, WM_CHAR, static_cast<BYTE>(c), 0);
        }
    }

    static void Post(HWND dialog, const Answer& answer) {
        if (answer.close) {
            PostMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            return;
        }
        HWND button = GetDlgItem(dialog, answer.result);
        if (IsRadio(button)) {
            // An option is clicked, so that it checks itself and tells its dialog.
            PostMessage(button, WM_LBUTTONDOWN, 0, 0);
            PostMessage(button, WM_LBUTTONUP, 0, 0);
            return;
        }
        // The id goes in wParam, and the handle and notification share lParam, as a real click
        // would report them in the 16-bit layout.
        PostMessage(dialog, WM_COMMAND, static_cast<WPARAM>(answer.result),
                    MAKELPARAM(button, BN_CLICKED));
    }

    std::vector<Answer> answers_;
    // Runs parallel to answers_, one flag for each index.
    std::vector<bool> used_;
    std::set<int> answered_;
    std::string source_;
    std::map<HWND, Instance> instances_;
};

}  // namespace

// The button for a dialog that the answers file does not name. 0 means that there is none and the
// dialog is given up.
int DefaultResult(int dialogId) {
    switch (dialogId) {
        case 201:
            return 401;
        case 205:
        case 219:
            return 403;
        case 208:
        case 215:
        case 218:
        case 223:
            return 406;
        case 212:
        case 213:
        case 221:
        case 222:
            return 408;
        default:
            return 0;
    }
}

// The button that gets out of a dialog when its answers are used up or one fails. It differs from
// the default for 201, where 403 replaces 401; the other ids give the same button in both
// functions.
int LeaveResult(int dialogId) {
    switch (dialogId) {
        case 201:
        case 205:
            return 403;
        case 208:
        case 215:
        case 223:
            return 406;
        default:
            return DefaultResult(dialogId);
    }
}

Answers ParseAnswers(const std::string& text) {
    Answers out;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        // Blank and comment lines are counted too, so a reported number matches what an editor
        // shows.
        ++lineNo;
        std::string line = raw;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // A # starts a comment at the beginning of a line or after a blank. In "215 406 A#1 #
            // note" the first # belongs to the text and the second cuts the line.
            if (line[i] == '#' && (i == 0 || IsBlank(line[i - 1]))) {
                line.erase(i);
                break;
            }
        }
        line = Trim(line);
        if (line.empty()) {
            continue;
        }
        Answer a;
        a.line = lineNo;
        if (std::optional<std::string> fault = ReadLine(line, &a)) {
            // One fault rejects the whole file: the answers read so far are dropped, so a run does
            // not start on half of them.
            out.answers.clear();
            out.fault = AnswerFault{lineNo, *fault};
            return out;
        }
        out.answers.push_back(a);
    }
    return out;
}

std::unique_ptr<Frontend> MakeScriptFrontend(Answers answers, std::string source) {
    return std::make_unique<ScriptFrontend>(std::move(answers), std::move(source));
}

}  // namespace win::script
