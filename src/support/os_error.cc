/*
 * Formats error codes as message text and Error values; the errno overloads wrap their number so
 * that one function does all the formatting.
 */
#include "support/os_error.h"

#include <cerrno>

#include <fmt/format.h>

namespace tamso {

std::error_code last_os_error() { return {errno, std::system_category()}; }

std::string os_error_text(int error_number) { return os_error_text(std::error_code(error_number, std::system_category())); }

std::string os_error_text(std::error_code code) {
  // Codes of another category fall through, since their value need not be an errno.
  if (code.category() == std::system_category() || code.category() == std::generic_category())
    return fmt::format("{} (os error {})", code.message(), code.value());
  return code.message();
}

Error os_error(int error_number) { return Error(os_error_text(error_number)); }

Error os_error(std::error_code code) { return Error(os_error_text(code)); }

}  // namespace tamso
