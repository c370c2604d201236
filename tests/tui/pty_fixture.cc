/*
 * Opens a pseudo-terminal pair of a given size: the test plays the user on the master end while
 * the tested code has the slave as its terminal. What that code wrote is drained from the master,
 * and its mode changes are read from the slave and compared.
 */
#include "pty_fixture.h"

#include <poll.h>

#include <cstring>

namespace tamso::tui::testing {

Pty::Pty(unsigned short cols, unsigned short rows) {
  winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = rows;
  ::openpty(&master, &slave, nullptr, nullptr, &ws);
}

Pty::~Pty() {
  if (master >= 0) ::close(master);
  if (slave >= 0) ::close(slave);
}

std::string Pty::drain(int wait_ms) const {
  std::string out;
  while (true) {
    pollfd fd{master, POLLIN, 0};
    // The wait starts anew before each read, so wait_ms limits the silence, not the total time.
    if (::poll(&fd, 1, wait_ms) <= 0) break;
    char bytes[4096];
    const ssize_t n = ::read(master, bytes, sizeof bytes);
    if (n <= 0) break;
    out.append(bytes, static_cast<std::size_t>(n));
  }
  return out;
}

termios Pty::modes() const {
  termios t{};
  ::tcgetattr(slave, &t);
  return t;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace tamso::tui::testing
