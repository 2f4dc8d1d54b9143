// Modules: the setup itself, what the machine lists as running, and built-in libraries that
// LoadLibrary binds by base name.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/machine.h"
#include "platform/machine/host.h"

namespace win {
namespace {

// Answers module queries from three separate sources, each with its own handle range.
// GetModuleHandle knows the setup itself and the current machine's module list, while LoadLibrary,
// GetProcAddress and FreeLibrary work only on libraries entered earlier through
// RegisterBuiltinLibrary. A library must be loaded before its procedures can be found, and its use
// count decides how long they stay reachable.
constexpr HINSTANCE kSelf = 1;
// The position in the machine's module list is added to this, so a handle holds only while that
// list keeps its order.
constexpr HINSTANCE kFirstRunning = 0x0010;
constexpr HINSTANCE kFirstLibrary = 0x0100;  // library handles are 32 and above

struct Library {
    std::string baseName;  // upper-cased
    std::vector<std::pair<std::string, FARPROC>> procs;
    int uses = 0;
};

// A handle is kFirstLibrary plus the index here, so entries must not be removed or reordered:
// index 2 is handle 0x0102.
std::vector<Library> g_libraries;

// The colon counts as a separator too, so "C:SHELL.DLL" gives "SHELL.DLL".
std::string BaseOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/:");
    return host::UpperAscii(cut == std::string::npos ? path : path.substr(cut + 1));
}

std::string StemOf(const std::string& base) {
    return base.substr(0, base.find('.'));
}

}  // namespace

HINSTANCE GetModuleHandle(const char* moduleName) {
    if (moduleName == nullptr) {
        return kSelf;
    }
    const std::string wanted = BaseOf(moduleName);
    const bool withExtension = wanted.find('.') != std::string::npos;
    // A name without an extension matches on the stem alone: "shell" finds SHELL.DLL, while
    // "shell.exe" does not.
    const auto same = [&](const std::string& candidate) {
        const std::string base = BaseOf(candidate);
        return withExtension ? base == wanted : StemOf(base) == wanted;
    };
    if (same("SETUP.EXE")) {
        return kSelf;
    }
    const auto& modules = CurrentMachine().modules;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        if (same(modules[i])) {
            return static_cast<HINSTANCE>(kFirstRunning + i);
        }
    }
    return 0;
}

int GetModuleFileName(HINSTANCE instance, char* buffer, int size) {
    if (instance != kSelf || buffer == nullptr || size <= 0) {
        return 0;
    }
    char path[4096];
    // readlink adds no terminator, hence the byte held back for it.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return 0;
    }
    path[length] = '\0';
    // The full path is granted so that _lopen can then read the program's own file outside every
    // drive. A copy cut short by a small buffer would not match the grant.
    host::GrantHostFile(path);
    const auto copied = static_cast<std::size_t>(std::min<ssize_t>(length, size - 1));
    std::memcpy(buffer, path, copied);
    buffer[copied] = '\0';
    return static_cast<int>(copied);
}

// Registering a known procedure again replaces its address, and names compare without regard to
// case. A new library starts with no uses, so GetProcAddress finds nothing in it until LoadLibrary
// has been called.
void RegisterBuiltinLibrary(const char* baseName, const char* procName, FARPROC proc) {
    if (baseName == nullptr || procName == nullptr) {
        return;
    }
    const std::string base = BaseOf(baseName);
    for (Library& library : g_libraries) {
        if (library.baseName == base) {
            for (auto& [name, known] : library.procs) {
                if (host::UpperAscii(name) == host::UpperAscii(procName)) {
                    known = proc;
                    return;
                }
            }
            library.procs.emplace_back(procName, proc);
            return;
        }
    }
    g_libraries.push_back(Library{base, {{procName, proc}}, 0});
}

// The folder is ignored, but the base name must match with its extension, unlike in
// GetModuleHandle. Results below 32 are errors by Win16 convention.
HINSTANCE LoadLibrary(const char* path) {
    if (path == nullptr) {
        return 2;  // file not found
    }
    const std::string base = BaseOf(path);
    for (std::size_t i = 0; i < g_libraries.size(); ++i) {
        if (g_libraries[i].baseName == base) {
            ++g_libraries[i].uses;
            return static_cast<HINSTANCE>(kFirstLibrary + i);
        }
    }
    return 2;
}

FARPROC GetProcAddress(HINSTANCE library, const char* name) {
    // Turns away LoadLibrary's error value and keeps the subtraction below from going under zero.
    if (library < kFirstLibrary || name == nullptr) {
        return nullptr;
    }
    const std::size_t index = library - kFirstLibrary;
    if (index >= g_libraries.size() || g_libraries[index].uses == 0) {
        return nullptr;
    }
    for (const auto& [procName, proc] : g_libraries[index].procs) {
        if (host::UpperAscii(procName) == host::UpperAscii(name)) {
            return proc;
        }
    }
    return nullptr;
}

// Only lowers the use count. The entry stays, so loading the library again gives the same handle,
// and surplus calls at zero do nothing.
void FreeLibrary(HINSTANCE library) {
    if (library < kFirstLibrary) {
        return;
    }
    const std::size_t index = library - kFirstLibrary;
    if (index < g_libraries.size() && g_libraries[index].uses > 0) {
        --g_libraries[index].uses;
    }
}

}  // namespace win
