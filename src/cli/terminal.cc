/*
 * Queries a descriptor's terminal through isatty and ioctl; a failed query or a zero width becomes
 * an empty optional, which terminal_columns_or replaces with the caller's fallback.
 */
#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tamso::cli {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

std::optional<std::size_t> terminal_columns(int fd) {
  if (!is_terminal(fd)) return std::nullopt;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return static_cast<std::size_t>(size.ws_col);
}

std::size_t terminal_columns_or(int fd, std::size_t fallback) { return terminal_columns(fd).value_or(fallback); }

}  // namespace tamso::cli
