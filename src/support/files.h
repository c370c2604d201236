#pragma once
// Writing to a file descriptor.

#include <string_view>
#include <system_error>

namespace tamso {

/// Writes all of `bytes` to `fd`, repeating writes that are interrupted or partial. Calls nothing
/// but write(2), so a signal handler may use it.
[[nodiscard]] std::error_code write_all(int fd, std::string_view bytes);

}  // namespace tamso
