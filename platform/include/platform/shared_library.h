// A shared library opened when first needed rather than at process start: the window's and the
// drawing's libraries cost every run their loading, and most runs never use them.
#pragma once

#include <dlfcn.h>

#include <string>

namespace win {

class SharedLibrary {
  public:
    SharedLibrary() = default;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    // The library stays for the life of the process: what it made may be in use until the end.
    ~SharedLibrary() = default;

    // Opens the library by the name the dynamic linker knows it by. False, with why, when it
    // cannot be opened.
    bool Open(const char* name, std::string* why) {
        name_ = name;
        handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char* error = dlerror();
            *why = "the library " + name_ +
                   " cannot be loaded: " + (error != nullptr ? error : "not found");
            return false;
        }
        return true;
    }

    // Points slot at the library's function of that name. False, with why, when it has none.
    template <typename Function>
    bool Bind(Function*& slot, const char* symbol, std::string* why) {
        void* address = handle_ != nullptr ? dlsym(handle_, symbol) : nullptr;
        if (address == nullptr) {
            *why = "the library " + name_ + " has no " + symbol;
            return false;
        }
        // POSIX guarantees that a function's address from dlsym converts back to its type.
        slot = reinterpret_cast<Function*>(address);
        return true;
    }

  private:
    std::string name_;
    void* handle_ = nullptr;
};

}  // namespace win
