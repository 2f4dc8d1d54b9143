// A virtual X server of its own for a test or a measurement: Xvfb started directly, with the
// display number it chose itself (-displayfd), so that several can run side by side.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace guitest {

class VirtualDisplay {
  public:
    explicit VirtualDisplay(const std::string& screen = "640x480x24") {
        int fds[2];
        if (!std::filesystem::exists("/usr/bin/Xvfb") || pipe(fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            // -noreset: a server that resets when its last client leaves writes its number to
            // the closed pipe again and dies, taking the next run's display with it.
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buffer[16] = {};
        ssize_t n = pid_ > 0 ? read(fds[0], buffer, sizeof buffer - 1) : 0;
        close(fds[0]);
        std::string number(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) {
            number.pop_back();
        }
        if (!number.empty()) {
            name_ = ":" + number;
        }
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when no server could be started.
    const std::string& Name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace guitest
