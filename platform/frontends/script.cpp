// The script front end. It posts what a person would cause: the characters of an edit text
// into field 501 (so the field's upper-casing applies), then the button's WM_COMMAND, or the
// system-menu close.
#include "platform/frontends/script.h"

#include <cctype>
#include <map>
#include <sstream>

#include "platform/transcript.h"
#include "platform/user.h"

namespace win::script {

namespace {

std::string Trim(const std::string& s) {
    std::size_t a = 0;
    while (a < s.size() && std::isspace(static_cast<unsigned char>(s[a])) != 0) {
        ++a;
    }
    std::size_t b = s.size();
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])) != 0) {
        --b;
    }
    return s.substr(a, b - a);
}

std::string LowerCopy(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

bool ParseNumber(const std::string& word, int* value) {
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
    std::size_t i = *pos;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])) != 0) {
        ++i;
    }
    std::size_t start = i;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])) == 0) {
        ++i;
    }
    *pos = i;
    return s.substr(start, i - start);
}

class ScriptFrontend final : public Frontend {
  public:
    explicit ScriptFrontend(Answers answers) : answers_(std::move(answers.answers)) {
        used_.assign(answers_.size(), false);
    }

    void DialogOpened(HWND dialog, int templateId, bool modal) override {
        Instance inst;
        inst.id = templateId;
        inst.modal = modal;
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
            return false;
        }
        Answer answer;
        if (const Answer* a = Next(AnswerKind::Dialog, templateId); a != nullptr) {
            answer = *a;
        } else {
            int def = DefaultResult(templateId);
            if (def == 0) {
                return false;
            }
            answer.id = templateId;
            answer.result = def;
        }
        Perform(dialog, answer);
        return true;
    }

    void WorkIdle() override {
        std::vector<std::pair<HWND, Answer>> due;
        for (auto& [dialog, inst] : instances_) {
            if (inst.modal || !inst.pending.has_value()) {
                continue;
            }
            ++inst.turns;
            int at = inst.pending->at > 0 ? inst.pending->at : 1;
            if (inst.turns >= at) {
                due.emplace_back(dialog, *inst.pending);
                inst.pending.reset();
            }
        }
        for (auto& [dialog, answer] : due) {
            Perform(dialog, answer);
        }
    }

    int MessageBox(HWND, const std::string&, const std::string&, UINT type) override {
        switch (type & 0x000F) {
            case MB_RETRYCANCEL:
                return Box(AnswerKind::Retry, IDCANCEL);
            case MB_YESNO:
                return Box(AnswerKind::Ask, IDNO);
            case MB_OK:
                return Box(AnswerKind::Error, IDOK);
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
        std::optional<Answer> pending;
    };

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

    static void Perform(HWND dialog, const Answer& answer) {
        if (answer.edit.has_value()) {
            HWND field = GetDlgItem(dialog, 501);
            if (field != 0) {
                // Select everything, delete it, then type the new text.
                PostMessage(field, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
                PostMessage(field, WM_KEYDOWN, VK_DELETE, 0);
                for (char c : *answer.edit) {
                    PostMessage(field, WM_CHAR, static_cast<BYTE>(c), 0);
                }
            }
        }
        if (answer.close) {
            PostMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            return;
        }
        HWND button = GetDlgItem(dialog, answer.result);
        PostMessage(dialog, WM_COMMAND, static_cast<WPARAM>(answer.result),
                    MAKELPARAM(button, BN_CLICKED));
    }

    std::vector<Answer> answers_;
    std::vector<bool> used_;
    std::map<HWND, Instance> instances_;
};

}  // namespace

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

Answers ParseAnswers(const std::string& text) {
    Answers out;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = raw;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '#' &&
                (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])) != 0)) {
                line.erase(i);
                break;
            }
        }
        line = Trim(line);
        if (line.empty()) {
            continue;
        }
        auto fail = [&](const std::string& why) {
            out.errors.push_back("line " + std::to_string(lineNo) + ": " + why + ": " + line);
        };
        std::size_t pos = 0;
        std::string first = LowerCopy(NextWord(line, &pos));
        std::string second = LowerCopy(NextWord(line, &pos));
        std::string rest = Trim(line.substr(pos));
        Answer a;
        a.line = lineNo;
        if (first == "retry" || first == "ask" || first == "error") {
            if (!rest.empty()) {
                fail("unexpected text after the answer");
                continue;
            }
            if (first == "retry" && (second == "retry" || second == "cancel")) {
                a.kind = AnswerKind::Retry;
                a.result = second == "retry" ? IDRETRY : IDCANCEL;
            } else if (first == "ask" && (second == "yes" || second == "no")) {
                a.kind = AnswerKind::Ask;
                a.result = second == "yes" ? IDYES : IDNO;
            } else if (first == "error" && second == "ok") {
                a.kind = AnswerKind::Error;
                a.result = IDOK;
            } else {
                fail("unknown answer for a " + first + " box");
                continue;
            }
            out.answers.push_back(a);
            continue;
        }
        if (!ParseNumber(first, &a.id)) {
            fail("expected a dialog id or retry, ask, error");
            continue;
        }
        if (second == "close") {
            a.close = true;
            a.result = 406;
        } else if (!ParseNumber(second, &a.result)) {
            fail("expected a button id or close");
            continue;
        }
        if (!rest.empty()) {
            int at = 0;
            if (rest[0] == '@' && ParseNumber(rest.substr(1), &at)) {
                a.at = at;
            } else {
                a.edit = transcript::AnsiFromUtf8(rest);
            }
        }
        out.answers.push_back(a);
    }
    return out;
}

std::unique_ptr<Frontend> MakeScriptFrontend(Answers answers) {
    return std::make_unique<ScriptFrontend>(std::move(answers));
}

}  // namespace win::script
