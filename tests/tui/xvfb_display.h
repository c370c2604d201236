#pragma once
// A virtual X display (Xvfb) for tests of the real clipboard tools, stopped with its owner.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace tamso::tui::testing {

class XvfbDisplay {
 public:
  /// True when Xvfb and xclip are installed (scripts/install-deps installs both).
  static bool available() { return ::access("/usr/bin/Xvfb", X_OK) == 0 && ::access("/usr/bin/xclip", X_OK) == 0; }

  /// Starts a server and waits until it takes connections; display() is empty when it did not.
  XvfbDisplay() {
    int ready[2];
    if (::pipe(ready) != 0) return;
    const std::string fd = std::to_string(ready[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "64x64x24", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&server_, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) server_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    std::string number;
    char c;
    while (server_ > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XvfbDisplay() {
    if (server_ <= 0) return;
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  /// ":N", the value for DISPLAY.
  const std::string& display() const { return display_; }

 private:
  pid_t server_ = 0;
  std::string display_;
};

}  // namespace tamso::tui::testing
