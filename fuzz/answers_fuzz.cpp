// The answers file on any text: every line the parser takes or reports lies in the file, and
// what it takes is an answer a front end can give.
#include <string>

#include "harness.h"
#include "platform/frontends/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int lines = 1;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    const auto answers = win::script::ParseAnswers(text);
    for (const auto& answer : answers.answers) {
        fuzz::Check(
            answer.line >= 1 && answer.line <= lines,
            "an answer from line " + std::to_string(answer.line) + " of " + std::to_string(lines));
        fuzz::Check(answer.at >= 0, "an answer for a negative idle turn");
    }
    return 0;
}
