// The console front end. Everything it shows is read from the windows themselves (the
// templates' texts and whatever the program put into them); everything it does is posted as
// the messages a person's keys and clicks would cause.
#include "platform/frontends/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/transcript.h"
#include "platform/user.h"
#include "platform/windows_inspect.h"

namespace win::console {

namespace {

// "&Update" shows as "Update" with the mnemonic U; "&&" is a plain "&".
std::string WithoutPrefix(const std::string& text, char* mnemonic) {
    std::string out;
    if (mnemonic != nullptr) {
        *mnemonic = 0;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An ampersand that ends the text has nothing to mark, so it stays in the output.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            // The first marked letter wins. It is stored in upper case because Pick compares in
            // upper case.
            if (text[i] != '&' && mnemonic != nullptr && *mnemonic == 0) {
                *mnemonic = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
            }
        }
        out += text[i];
    }
    return out;
}

// Splits at newlines, then fills lines word by word. An empty paragraph gives one empty line, so
// blank lines in a text survive, and a word longer than width stays whole on its own line. Width
// counts bytes, so UTF-8 text with accents breaks a little early.
std::vector<std::string> Wrap(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string paragraph;
    auto flush = [&](const std::string& p) {
        std::string line;
        std::size_t i = 0;
        while (i < p.size()) {
            std::size_t j = p.find(' ', i);
            std::string word = p.substr(i, j == std::string::npos ? std::string::npos : j - i);
            // The 1 is the joining space: at width 10, "abcde" and "fghi" need 5 + 1 + 4 = 10 and
            // stay together, while "fghij" starts a new line.
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                lines.push_back(line);
                line.clear();
            }
            // Two spaces in a row give an empty word between them, so the pair is kept inside a
            // line, while spaces at the start of a paragraph are lost.
            if (!line.empty()) {
                line += ' ';
            }
            line += word;
            if (j == std::string::npos) {
                break;
            }
            i = j + 1;
        }
        lines.push_back(line);
    };
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = text.find('\n', start);
        flush(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) {
            break;
        }
        start = nl + 1;
    }
    return lines;
}

// One entry of a numbered list. The system-menu close and the buttons of MessageBox have no window
// behind them and leave control at 0.
struct Choice {
    HWND control = 0;
    int id = 0;
    std::string label;
    char mnemonic = 0;
    bool radio = false;
    bool close = false;
};

class ConsoleFrontend final : public Frontend {
  public:
    ConsoleFrontend(std::FILE* in, std::FILE* out) : in_(in), out_(out) {
        tty_ = isatty(fileno(in_)) != 0;
        // The saved settings are both the state to return to and the base for the key-by-key
        // modes. If they cannot be read, the terminal is left in its own mode throughout.
        if (tty_ && tcgetattr(fileno(in_), &saved_) == 0) {
            haveSaved_ = true;
        }
    }
    // Gives the terminal back its line mode and echo if a progress window is still open at the
    // end.
    ~ConsoleFrontend() override { Cooked(); }
    ConsoleFrontend(const ConsoleFrontend&) = delete;
    ConsoleFrontend& operator=(const ConsoleFrontend&) = delete;

    void DialogOpened(HWND dialog, int templateId, bool modal) override {
        // A modal dialog is printed by ModalIdle when it waits for an answer. Here a modeless one
        // is entered as a progress window.
        if (modal) {
            return;
        }
        Progress p;
        p.id = templateId;
        for (HWND child : inspect::Children(dialog)) {
            inspect::WindowInfo info;
            if (inspect::Describe(child, &info) && info.className == "_NUVSETUP_Gauge") {
                p.gauge = true;
            }
            // A later visible button replaces an earlier one, so with two of them a key presses
            // the last in child order.
            if (inspect::Describe(child, &info) && IsButton(info) && info.visible) {
                p.button = info.id;
                char m = 0;
                p.buttonLabel = WithoutPrefix(info.text, &m);
            }
        }
        EndLine();
        Print("\n");
        PrintTexts(dialog, false);
        // Input from a pipe holds the answers to the questions: no key of it is taken here.
        if (p.button != 0 && tty_) {
            Print("(press a key to choose \"" + p.buttonLabel + "\")\n");
        }
        // The map finds a window's state by handle. The vector keeps the order of opening, which
        // the map cannot give and WorkIdle needs.
        progress_[dialog] = p;
        order_.push_back(dialog);
        Raw();
    }

    void DialogClosed(HWND dialog, int) override {
        if (progress_.count(dialog) != 0) {
            EndLine();
            progress_.erase(dialog);
            std::erase(order_, dialog);
            // Key-by-key input lasts until the last progress window is gone, since the older ones
            // still take keys.
            if (order_.empty()) {
                Cooked();
            }
        }
    }

    // Prints the dialog, reads one answer and posts the messages for it. True means that something
    // was posted, false that the input has ended. Nothing is kept between calls: texts, radio
    // marks and enabled buttons are read from the windows each time.
    bool ModalIdle(HWND dialog, int) override {
        // A progress window may have left the terminal without echo and line editing, which the
        // questions below need.
        Cooked();
        EndLine();
        inspect::WindowInfo self;
        inspect::Describe(dialog, &self);
        Print("\n");
        PrintTexts(dialog, true);
        std::vector<Choice> choices;
        int defaultIndex = -1;
        HWND field = 0;
        for (HWND child : inspect::Children(dialog)) {
            inspect::WindowInfo info;
            if (!inspect::Describe(child, &info) || !info.visible) {
                continue;
            }
            if (info.className == "EDIT" && info.id == 501) {
                field = child;
            }
            // A disabled button gets no number, so the numbers shown run without gaps and match
            // the indexes in choices plus one.
            if (!IsButton(info) || !info.enabled) {
                continue;
            }
            Choice c;
            c.control = child;
            c.id = info.id;
            c.label = WithoutPrefix(info.text, &c.mnemonic);
            c.radio = IsRadioInfo(info);
            if (c.radio) {
                c.label = std::string(info.check != 0 ? "(*) " : "( ) ") + c.label;
            }
            // Taken before the push_back, so the size is the index this button is about to get.
            // Without a default button it stays -1, and an empty answer then brings the hint.
            if (info.isDefault) {
                defaultIndex = static_cast<int>(choices.size());
            }
            choices.push_back(c);
        }
        // Comes last, so it does not shift the numbers of the buttons. It has no mnemonic and is
        // listed by number alone.
        if ((self.style & WS_SYSMENU) != 0) {
            Choice c;
            c.close = true;
            c.label = "Close this window";
            choices.push_back(c);
        }
        if (field != 0) {
            inspect::WindowInfo info;
            inspect::Describe(field, &info);
            // FieldLabel overwrites this when a label stands before the field.
            std::string label = "Text:";
            FieldLabel(dialog, &label);
            Print(transcript::Utf8FromAnsi(label) + " " + transcript::Utf8FromAnsi(info.text) +
                  "\n");
            Print("New text (Enter keeps it, Esc cancels): ");
            std::string line;
            // A terminal is read key by key so that Esc acts without Enter. A pipe delivers whole
            // lines, and there an Esc byte anywhere in the line cancels.
            const LineEnd end = tty_ ? ReadEditLine(&line) : ReadLine(&line);
            if (end == LineEnd::Closed) {
                return false;
            }
            if (end == LineEnd::Escape) {
                // Cancelled as from the system menu: 406, and nothing typed reaches the field.
                Print("(cancelled)\n");
                Cancel(dialog, self);
                return true;
            }
            // An empty line keeps the present text. Otherwise the old text is selected and deleted
            // first; the characters have to be queued after that, or the delete would take them
            // too.
            if (!line.empty()) {
                PostMessage(field, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
                PostMessage(field, WM_KEYDOWN, VK_DELETE, 0);
                for (char ch : transcript::AnsiFromUtf8(line)) {
                    // The cast to BYTE keeps a character above 0x7F, such as 0xE9, from being
                    // sign-extended into a huge WPARAM where char is signed.
                    PostMessage(field, WM_CHAR, static_cast<BYTE>(ch), 0);
                }
            }
        }
        for (std::size_t i = 0; i < choices.size(); ++i) {
            std::string line = "  [" + std::to_string(i + 1) + "] " + choices[i].label;
            if (choices[i].mnemonic != 0) {
                line += std::string(" (") + choices[i].mnemonic + ")";
            }
            if (static_cast<int>(i) == defaultIndex) {
                line += "  <- Enter";
            }
            Print(line + "\n");
            // A text beside a push button explains it and is printed under its entry. PrintTexts
            // left it out above, so it does not appear twice.
            if (HWND text = choices[i].control != 0 ? Beside(dialog, choices[i].control) : 0;
                text != 0 && !choices[i].radio) {
                inspect::WindowInfo info;
                inspect::Describe(text, &info);
                // 68 columns plus the indent of six make 74, within the 76 that the other texts
                // use.
                for (const std::string& l :
                     Wrap(transcript::Utf8FromAnsi(WithoutPrefix(info.text, nullptr)), 68)) {
                    Print("      " + l + "\n");
                }
            }
        }
        // Asks until an entry is picked or the input ends. New text for the field was posted
        // above, so it lies ahead of the press in the queue.
        for (;;) {
            Print("Choice: ");
            std::string line;
            if (ReadLine(&line) == LineEnd::Closed) {
                return false;
            }
            int index = Pick(choices, line, defaultIndex);
            if (index < 0) {
                Print(kHint);
                continue;
            }
            const Choice& c = choices[static_cast<std::size_t>(index)];
            if (c.close) {
                PostMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            } else if (c.radio) {
                // A radio button gets a mouse click instead of a finished WM_COMMAND, so the
                // control itself handles the change of its mark.
                PostMessage(c.control, WM_LBUTTONDOWN, 0, 0);
                PostMessage(c.control, WM_LBUTTONUP, 0, 0);
            } else {
                // The 16-bit message layout: the id alone in wParam, the button's handle in the
                // low word of lParam and the notification in the high word.
                PostMessage(dialog, WM_COMMAND, static_cast<WPARAM>(c.id),
                            MAKELPARAM(c.control, BN_CLICKED));
            }
            return true;
        }
    }

    // Called during the long work, so it must not block: it looks for a waiting key and otherwise
    // returns at once. Without an open progress window the key stays in the input for the next
    // question.
    void WorkIdle() override {
        if (order_.empty() || !tty_) {
            return;
        }
        // A timeout of 0 makes poll report the present state without waiting.
        pollfd fd{fileno(in_), POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0 || (fd.revents & (POLLIN | POLLHUP)) == 0) {
            return;
        }
        // One key (with the Enter that a line typed ahead ends with): whatever was typed after
        // it waits for the questions that follow.
        char key = 0;
        if (read(fileno(in_), &key, 1) != 1) {
            return;
        }
        // Typing x and Enter sends two bytes. The newline is dropped here, or it would answer the
        // next question with its default.
        if (char next = 0; key != '\n' && KeyFollows(0) && ReadByte(&next) && next != '\n') {
            pushedBack_ += next;
        }
        // The newest progress window with a button takes the key.
        for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
            const Progress& p = progress_[*it];
            HWND button = GetDlgItem(*it, p.button);
            // A window whose button is missing or disabled is passed over in favour of an older
            // one. If none can take the key, it has no effect.
            if (p.button != 0 && IsWindowEnabled(button) && IsWindowVisible(*it)) {
                EndLine();
                PostMessage(*it, WM_COMMAND, static_cast<WPARAM>(p.button),
                            MAKELPARAM(button, BN_CLICKED));
                return;
            }
        }
    }

    // Asks in place and returns the id of the chosen button. Enter takes the first button, but the
    // end of the input takes the fallback: for a retry box Enter gives IDRETRY and a closed pipe
    // gives IDCANCEL.
    int MessageBox(HWND, const std::string& text, const std::string& caption, UINT type) override {
        Cooked();
        EndLine();
        Print("\n--- " + transcript::Utf8FromAnsi(caption) + " ---\n");
        for (const std::string& line : Wrap(transcript::Utf8FromAnsi(text), 76)) {
            Print(line + "\n");
        }
        std::vector<std::pair<std::string, int>> buttons;
        int fallback = IDOK;
        // The low four bits of the type name the set of buttons; icon and default-button flags lie
        // above them and are ignored here. In the sets with two buttons the fallback is the
        // declining one, so a run without input does not agree to anything.
        switch (type & 0x000F) {
            case MB_RETRYCANCEL:
                buttons = {{"&Retry", IDRETRY}, {"&Cancel", IDCANCEL}};
                fallback = IDCANCEL;
                break;
            case MB_YESNO:
                buttons = {{"&Yes", IDYES}, {"&No", IDNO}};
                fallback = IDNO;
                break;
            case MB_OKCANCEL:
                buttons = {{"&OK", IDOK}, {"&Cancel", IDCANCEL}};
                fallback = IDCANCEL;
                break;
            default:
                buttons = {{"&OK", IDOK}};
                break;
        }
        std::vector<Choice> choices;
        for (auto& [label, id] : buttons) {
            Choice c;
            c.id = id;
            c.label = WithoutPrefix(label, &c.mnemonic);
            choices.push_back(c);
            Print("  [" + std::to_string(choices.size()) + "] " + c.label + " (" + c.mnemonic +
                  ")" + (choices.size() == 1 ? "  <- Enter" : "") + "\n");
        }
        int result = fallback;
        for (;;) {
            Print("Choice: ");
            std::string line;
            if (ReadLine(&line) == LineEnd::Closed) {
                break;
            }
            int index = Pick(choices, line, 0);
            if (index >= 0) {
                result = choices[static_cast<std::size_t>(index)].id;
                break;
            }
            Print(kHint);
        }
        // The box switched to line mode for its question. Progress windows still open need single
        // keys again.
        if (!order_.empty()) {
            Raw();
        }
        return result;
    }

    // A changed text in a progress window becomes the item shown after the bar. Changes in other
    // windows are ignored here, because ModalIdle reads those when it prints them.
    void ControlChanged(HWND control) override {
        HWND dialog = GetParent(control);
        auto it = progress_.find(dialog);
        if (it == progress_.end()) {
            return;
        }
        int id = GetDlgCtrlID(control);
        if (id != 503 && id != 501) {
            return;
        }
        // A longer text is cut to 299 characters and the ending zero, which is more than Draw
        // shows.
        char text[300];
        GetWindowText(control, text, sizeof text);
        it->second.item = transcript::Utf8FromAnsi(text);
        Draw(it->second);
    }

    // Range and position arrive separately, and each of them redraws the bar. Draw writes nothing
    // if the visible line stays the same.
    void ControlValue(HWND control, const char* kind, DWORD value) override {
        auto it = progress_.find(GetParent(control));
        if (it == progress_.end() || kind == nullptr) {
            return;
        }
        if (std::string(kind) == "range") {
            it->second.range = value;
        } else if (std::string(kind) == "pos") {
            it->second.pos = value;
        }
        Draw(it->second);
    }

  private:
    // The choices show their numbers in brackets and their letters in parentheses.
    static constexpr const char* kHint =
        "Please type a number in brackets or a letter in parentheses.\n";

    // Closed is kept apart from an empty Enter because callers must stop asking then; another
    // prompt would meet the same end of input and loop forever.
    enum class LineEnd { Enter, Escape, Closed };

    // State of one modeless window. A button of 0 means that it has none, and shown holds the line
    // last drawn, without its padding, for Draw to compare against.
    struct Progress {
        int id = 0;
        bool gauge = false;
        int button = 0;
        std::string buttonLabel;
        DWORD range = 0;
        DWORD pos = 0;
        std::string item;
        std::string shown;
    };

    static bool IsButton(const inspect::WindowInfo& info) {
        if (info.className != "BUTTON") {
            return false;
        }
        // The low four bits of the style hold the kind of button. Check boxes and group boxes are
        // also of class BUTTON and are kept out of the choices here.
        DWORD type = info.style & 0x0F;
        return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || IsRadioInfo(info);
    }

    static bool IsRadioInfo(const inspect::WindowInfo& info) {
        DWORD type = info.style & 0x0F;
        return info.className == "BUTTON" && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
    }

    // Turns a typed line into an index of choices, or -1 if it fits none. An empty line gives the
    // fallback, which may itself be -1.
    static int Pick(const std::vector<Choice>& choices, const std::string& raw, int fallback) {
        std::string line;
        for (char c : raw) {
            // Blanks are dropped wherever they stand, so " 2 " picks entry 2, and "1 2" reads as
            // 12.
            if (std::isspace(static_cast<unsigned char>(c)) == 0) {
                line += c;
            }
        }
        if (line.empty()) {
            return fallback;
        }
        // At most three digits reach stoi, which therefore cannot overflow. "3" gives index 2,
        // while "0" and a number past the list give -1. Digits are tried before letters, so a
        // digit is read as a number even if a button has it as its mnemonic.
        if (std::all_of(line.begin(), line.end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }) &&
            line.size() < 4) {
            int n = std::stoi(line);
            return n >= 1 && n <= static_cast<int>(choices.size()) ? n - 1 : -1;
        }
        if (line.size() == 1) {
            auto letter = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
            // If two entries share a letter, the first in the list is taken.
            for (std::size_t i = 0; i < choices.size(); ++i) {
                if (choices[i].mnemonic == letter) {
                    return static_cast<int>(i);
                }
            }
        }
        return -1;
    }

    // A text on a button's row, right of it, describes that button.
    static HWND Beside(HWND dialog, HWND button) {
        inspect::WindowInfo b;
        if (!inspect::Describe(button, &b)) {
            return 0;
        }
        for (HWND child : inspect::Children(dialog)) {
            inspect::WindowInfo info;
            if (!inspect::Describe(child, &info) || info.className != "STATIC" || !info.visible ||
                (info.style & 0x0F) == SS_ICON || (info.style & 0x0F) == SS_BLACKRECT) {
                continue;
            }
            // The two vertical spans must overlap: a button from 100 to 114 shares its row with a
            // text starting at 110, but not with one starting at 114.
            bool sameRow = info.window.top < b.window.bottom && info.window.bottom > b.window.top;
            if (sameRow && info.window.left >= b.window.right) {
                // The first match in child order is returned, which need not be the nearest text.
                return child;
            }
        }
        return 0;
    }

    // Collects the texts that belong to push buttons, so that PrintTexts can leave them out of the
    // running text.
    static std::vector<HWND> Descriptions(HWND dialog) {
        std::vector<HWND> out;
        for (HWND child : inspect::Children(dialog)) {
            inspect::WindowInfo info;
            if (inspect::Describe(child, &info) && IsButton(info) && !IsRadioInfo(info)) {
                if (HWND text = Beside(dialog, child); text != 0) {
                    out.push_back(text);
                }
            }
        }
        return out;
    }

    // The label just before the edit field names the field instead of being a text.
    static HWND FieldLabel(HWND dialog, std::string* label) {
        // Returns 0 and leaves the label untouched if there is no field 501 or if the child just
        // before it is not a STATIC.
        HWND previous = 0;
        for (HWND child : inspect::Children(dialog)) {
            inspect::WindowInfo info;
            if (inspect::Describe(child, &info) && info.className == "EDIT" && info.id == 501) {
                inspect::WindowInfo p;
                if (previous != 0 && inspect::Describe(previous, &p) && p.className == "STATIC") {
                    *label = WithoutPrefix(p.text, nullptr);
                    return previous;
                }
                return 0;
            }
            previous = child;
        }
        return 0;
    }

    void PrintTexts(HWND dialog, bool withCaption) {
        inspect::WindowInfo self;
        inspect::Describe(dialog, &self);
        // WS_CAPTION consists of two bits, one of which is WS_BORDER, so the whole mask is
        // compared. A test for nonzero would take a window with a plain border for one with a
        // title.
        if (withCaption && (self.style & WS_CAPTION) == WS_CAPTION && !self.text.empty()) {
            Print("=== " + transcript::Utf8FromAnsi(self.text) + " ===\n");
        }
        std::string label;
        HWND fieldLabel = FieldLabel(dialog, &label);
        std::vector<HWND> described = Descriptions(dialog);
        for (HWND child : inspect::Children(dialog)) {
            inspect::WindowInfo info;
            if (!inspect::Describe(child, &info) || !info.visible || info.className != "STATIC" ||
                child == fieldLabel ||
                std::find(described.begin(), described.end(), child) != described.end()) {
                continue;
            }
            DWORD type = info.style & 0x0F;
            if (type == SS_ICON || type == SS_BLACKRECT || info.text.empty()) {
                continue;
            }
            // With SS_NOPREFIX an ampersand is an ordinary character and has to be printed.
            std::string text =
                (info.style & SS_NOPREFIX) != 0 ? info.text : WithoutPrefix(info.text, nullptr);
            for (const std::string& line : Wrap(transcript::Utf8FromAnsi(text), 76)) {
                Print(line + "\n");
            }
        }
    }

    // Redraws the progress line in place: a carriage return goes back to its start and the new
    // text overwrites the old, with no newline until EndLine.
    void Draw(Progress& p) {
        std::string line;
        if (p.gauge) {
            // In 64 bits: position x 100 passes 32 bits for packages of about 43 MB and more.
            const std::uint64_t done = p.pos;
            // A range of 0 means that no size is known yet and shows 0%, which also avoids the
            // division. A position beyond the range is held at 100, so filled cannot exceed the
            // width.
            const auto percent = static_cast<DWORD>(
                p.range == 0 ? 0 : std::min<std::uint64_t>(100, done * 100u / p.range));
            constexpr int kWidth = 30;
            // Rounds down: 50% fills 15 of 30 marks and 99% fills 29, so the bar is full at 100%
            // and not before.
            int filled = static_cast<int>(percent) * kWidth / 100;
            line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                   std::string(static_cast<std::size_t>(kWidth - filled), '-') + "] " +
                   std::to_string(percent) + "%";
        }
        if (!p.item.empty()) {
            line += (line.empty() ? "" : "  ") + p.item;
        }
        // 75 bytes and three dots make 78, which fits a row of 80 columns. On a line that wrapped,
        // the carriage return would go back to the start of its last row and leave the rest
        // standing.
        if (line.size() > 78) {
            line = line.substr(0, 75) + "...";
        }
        if (line == p.shown) {
            return;
        }
        // Blanks cover what a longer line left behind: going from 40 characters to 35 adds 5 of
        // them.
        std::string pad = p.shown.size() > line.size()
                              ? std::string(p.shown.size() - line.size(), ' ')
                              : std::string();
        Print("\r" + line + pad);
        p.shown = line;
        onBarLine_ = true;
    }

    // Moves off the progress line before other output, and does nothing if the cursor is not on
    // it.
    void EndLine() {
        if (onBarLine_) {
            Print("\n");
            onBarLine_ = false;
            // The old line has scrolled up. Forgetting it makes the next Draw print in full
            // instead of finding the line unchanged.
            for (auto& [h, p] : progress_) {
                p.shown.clear();
            }
        }
    }

    void Print(const std::string& s) {
        std::fputs(s.c_str(), out_);
        // Prompts and the bar end without a newline, so a line-buffered stream would hold them
        // back.
        std::fflush(out_);
    }

    // A line as the terminal gives it, or as a pipe holds it; the pipe's answer is shown
    // after its prompt, as a person's typing would be. A line that holds Esc cancels.
    LineEnd ReadLine(std::string* line) {
        line->clear();
        // Unbuffered, so that the key checks during the work see the same input.
        bool any = false;
        char c = 0;
        while (ReadByte(&c)) {
            // Tells an empty line from the end of the input. A last line without a newline still
            // counts as a line.
            any = true;
            if (c == '\n') {
                break;
            }
            // Dropped so that a file with CRLF line ends gives the same answers as one with LF.
            if (c != '\r') {
                *line += c;
            }
        }
        if (!tty_) {
            Print(Printable(*line) + "\n");
        }
        if (!any) {
            return LineEnd::Closed;
        }
        return line->find('\x1b') != std::string::npos ? LineEnd::Escape : LineEnd::Enter;
    }

    // What a line read from a pipe shows: no control character reaches the screen.
    static std::string Printable(const std::string& line) {
        std::string out;
        for (char c : line) {
            // Bytes from 0x80 up pass unchanged, so a UTF-8 character such as C3 A9 stays whole.
            out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
        }
        return out;
    }

    // A line typed at the terminal key by key, so that Esc takes effect at once: Esc alone
    // cancels, the sequences other keys send (arrows) are passed over, Backspace takes back
    // the last character, Ctrl-D on an empty line ends the input.
    LineEnd ReadEditLine(std::string* line) {
        line->clear();
        // Built from the saved settings with two flags cleared: without ICANON bytes arrive as
        // they are typed, and without ECHO the loop below prints them itself. ISIG is not touched,
        // so Ctrl-C works as the terminal was set up.
        termios keys = saved_;
        keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        if (!haveSaved_ || tcsetattr(fileno(in_), TCSANOW, &keys) != 0) {
            return ReadLine(line);
        }
        // Stands if the loop ends through a failed read or through Ctrl-D.
        LineEnd end = LineEnd::Closed;
        for (;;) {
            char c = 0;
            if (!ReadByte(&c)) {
                break;
            }
            if (c == '\n' || c == '\r') {
                Print("\n");
                end = LineEnd::Enter;
                break;
            }
            if (c == '\x1b') {
                // Esc alone and an arrow key begin with the same byte. A key sequence sends the
                // rest at once, so 30 ms without another byte means Esc itself.
                if (!KeyFollows(30)) {
                    end = LineEnd::Escape;
                    break;
                }
                PassOverSequence();
                continue;
            }
            if (c == 0x7F || c == '\b') {
                if (!line->empty()) {
                    // A character of several UTF-8 bytes goes as a whole.
                    while (!line->empty() && (line->back() & 0xC0) == 0x80) {
                        line->pop_back();
                    }
                    if (!line->empty()) {
                        line->pop_back();
                    }
                    // Steps back, overwrites the character with a blank and steps back again,
                    // since a backspace by itself erases nothing on the screen.
                    Print("\b \b");
                }
                continue;
            }
            // On a line that already holds text, Ctrl-D falls through to the next test and is
            // ignored like other control characters.
            if (c == 0x04 && line->empty()) {
                break;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                continue;
            }
            *line += c;
            std::fputc(c, out_);
            std::fflush(out_);
        }
        tcsetattr(fileno(in_), TCSANOW, &saved_);
        // Text typed before the input ended counts as entered and is not thrown away.
        if (end == LineEnd::Closed && !line->empty()) {
            end = LineEnd::Enter;
        }
        return end;
    }

    // Bytes put back by WorkIdle come first. The descriptor is read directly because stdio would
    // read ahead into its own buffer, where poll could not see the bytes.
    bool ReadByte(char* c) {
        if (!pushedBack_.empty()) {
            *c = pushedBack_.front();
            pushedBack_.erase(0, 1);
            return true;
        }
        return read(fileno(in_), c, 1) == 1;
    }

    bool KeyFollows(int milliseconds) {
        // A byte put back is no longer in the descriptor, so poll alone would miss it.
        if (!pushedBack_.empty()) {
            return true;
        }
        pollfd fd{fileno(in_), POLLIN, 0};
        return poll(&fd, 1, milliseconds) > 0 && (fd.revents & POLLIN) != 0;
    }

    // The rest of a key's escape sequence: "[" parameters and a final byte, or "O" and one.
    void PassOverSequence() {
        char c = 0;
        if (!ReadByte(&c)) {
            return;
        }
        if (c == 'O') {
            if (KeyFollows(30)) {
                ReadByte(&c);
            }
            return;
        }
        // Alt with a letter arrives as Esc and that letter. The letter has been read by now, so
        // both are dropped.
        if (c != '[') {
            return;
        }
        while (KeyFollows(30) && ReadByte(&c)) {
            // Parameters lie below 0x40 and the final byte from 0x40 to 0x7E. In Esc [ 1 ; 5 C the
            // loop passes 1, ; and 5 and stops at C.
            if (c >= 0x40 && c <= 0x7E) {
                return;
            }
        }
    }

    // The way a person cancels an edit dialog: its system-menu close, else its 406 button.
    static void Cancel(HWND dialog, const inspect::WindowInfo& self) {
        if ((self.style & WS_SYSMENU) != 0) {
            PostMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            return;
        }
        HWND button = GetDlgItem(dialog, 406);
        PostMessage(dialog, WM_COMMAND, 406, MAKELPARAM(button, BN_CLICKED));
    }

    // While progress windows are up, single key presses count (no Enter needed).
    void Raw() {
        // A second call changes nothing, so each opening progress window may call it.
        if (!haveSaved_ || raw_) {
            return;
        }
        termios t = saved_;
        t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(fileno(in_), TCSANOW, &t);
        raw_ = true;
    }

    void Cooked() {
        // Does nothing unless Raw took effect, so it can be called before a question without
        // knowing the present mode.
        if (haveSaved_ && raw_) {
            tcsetattr(fileno(in_), TCSANOW, &saved_);
            raw_ = false;
        }
    }

    // Both streams are borrowed and are not closed here.
    std::FILE* in_;
    std::FILE* out_;
    bool tty_ = false;
    bool haveSaved_ = false;
    bool raw_ = false;
    termios saved_{};
    // True while the cursor stands behind a progress line that has no newline yet.
    bool onBarLine_ = false;
    std::string pushedBack_;  // a key read ahead that belongs to the next question
    std::map<HWND, Progress> progress_;
    // Open progress windows, the newest last; holds the same handles as progress_.
    std::vector<HWND> order_;
};

}  // namespace

std::unique_ptr<Frontend> MakeConsoleFrontend(std::FILE* in, std::FILE* out) {
    return std::make_unique<ConsoleFrontend>(in, out);
}

}  // namespace win::console
