/*
 * Shrinks a view of the unwritten bytes until it is empty or write(2) fails.
 */
#include "support/files.h"

#include <unistd.h>

#include <cerrno>

namespace tamso {

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    // If 3 of 10 bytes went out, the next pass offers the other 7.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace tamso
