#pragma once
// A pseudo-terminal pair for tests of terminal handling.

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace tamso::tui::testing {

struct Pty {
  int master = -1;
  int slave = -1;
  Pty(unsigned short cols = 80, unsigned short rows = 24);
  ~Pty();
  /// Everything the master can read without waiting longer than `wait_ms` for more.
  std::string drain(int wait_ms = 50) const;
  termios modes() const;
};

bool same_modes(const termios& a, const termios& b);

}  // namespace tamso::tui::testing
