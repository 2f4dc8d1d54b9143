// The text rules of DOS names on the host: ASCII case, blanks, quoted words, and what fits 8.3.
#include <string>
#include <vector>

#include "platform/machine/host.h"

namespace win::host {

// Text helpers that work byte by byte and do not depend on the host's locale. Only the letters a
// to z change case, so other bytes, such as those of accented letters, must match exactly when
// SameAscii compares two names.
std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

bool SameAscii(const std::string& a, const std::string& b) {
    return UpperAscii(a) == UpperAscii(b);
}

std::string TrimBlanks(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Quotes group text and are dropped, and they may stand inside a word: a "b c"d "" gives the words
// a, b cd and an empty one. The flag must point to a bool; it is set when a quote is left open.
std::vector<std::string> SplitWords(const std::string& text, bool* unterminated) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    *unterminated = quoted;
    return words;
}

// Takes one name, not a path. "README.TXT" fits with 6 and 3 characters; "A." fails for its empty
// extension, ".A" for its empty stem, and "A.B.C" for its second dot.
bool FitsDos83(const std::string& name) {
    static const std::string kForbidden = "\"*+,/:;<=>?[\\]|";
    std::size_t stem = 0;
    std::size_t ext = 0;
    bool dot = false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '.') {
            if (dot) {
                return false;
            }
            dot = true;
            continue;
        }
        if (byte <= 0x20 || byte >= 0x7F || kForbidden.find(c) != std::string::npos) {
            return false;
        }
        ++(dot ? ext : stem);
    }
    return stem >= 1 && stem <= 8 && ext <= 3 && (!dot || ext >= 1);
}

}  // namespace win::host

namespace win {

bool FitsDosName(const std::string& name) {
    return host::FitsDos83(name);
}

}  // namespace win
