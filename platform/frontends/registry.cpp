// The front end in force, and the front ends by name.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/frontend.h"
#include "platform/frontends/console.h"
#include "platform/frontends/script.h"

namespace win {

namespace {

std::unique_ptr<Frontend>& Installed() {
    static std::unique_ptr<Frontend> frontend;
    return frontend;
}

std::string& Refusal() {
    static std::string refusal;
    return refusal;
}

// Built on first use, so a front end that registers itself during static initialisation finds the
// map ready.
std::map<std::string, FrontendFactory>& Factories() {
    static std::map<std::string, FrontendFactory> factories;
    return factories;
}

std::unique_ptr<Frontend> MakeScriptFromEnvironment() {
    const char* path = std::getenv("SETUP_ANSWERS");
    // Without an answers file the script front end still runs, on its default buttons alone.
    if (path == nullptr || path[0] == '\0') {
        return script::MakeScriptFrontend({});
    }
    std::error_code error;
    std::ifstream in(path, std::ios::binary);
    // Some hosts let a stream open a directory and fail at the first read, so that case is tested
    // separately.
    if (!in || std::filesystem::is_directory(path, error)) {
        Refusal() = std::string("SETUP_ANSWERS names a file that cannot be read: ") + path;
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        Refusal() = std::string("SETUP_ANSWERS names a file that cannot be read: ") + path;
        return nullptr;
    }
    script::Answers answers = script::ParseAnswers(text.str());
    const std::string source = std::string("SETUP_ANSWERS ") + path;
    if (answers.fault) {
        Refusal() =
            source + " line " + std::to_string(answers.fault->line) + ": " + answers.fault->what;
        return nullptr;
    }
    return script::MakeScriptFrontend(std::move(answers), source);
}

}  // namespace

Frontend& CurrentFrontend() {
    // Makes the returned reference valid even before an install, or after a null one.
    if (!Installed()) {
        Installed() = script::MakeScriptFrontend({});
    }
    return *Installed();
}

void InstallFrontend(std::unique_ptr<Frontend> frontend) {
    // Destroys the front end installed before, which ends references taken from CurrentFrontend.
    Installed() = std::move(frontend);
}

void RegisterFrontend(const std::string& name, FrontendFactory factory) {
    Factories()[name] = factory;
}

void SetFrontendRefusal(const std::string& why) {
    Refusal() = why;
}

const std::string& FrontendRefusal() {
    return Refusal();
}

std::unique_ptr<Frontend> MakeFrontend(const std::string& name) {
    // Drops the reason of an earlier attempt. After a null result, an empty refusal means that the
    // name is unknown or its factory gave no reason.
    Refusal().clear();
    if (name == "script") {
        return MakeScriptFromEnvironment();
    }
    if (name == "console") {
        return console::MakeConsoleFrontend(stdin, stdout);
    }
    // The built-in names are tested first, so a factory registered as "script" or "console" is not
    // reached.
    auto it = Factories().find(name);
    if (it != Factories().end() && it->second != nullptr) {
        return it->second();
    }
    return nullptr;
}

}  // namespace win
