#pragma once
// Thin owners and helpers over POSIX file calls for the token store's files. Failures come back
// as the system's error codes so that callers can build the I/O error text they need.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "support/error.h"

namespace tamso::auth {

/// Owns a file descriptor and closes it once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  /// Closes now and reports a failure of close itself.
  std::error_code close();

 private:
  int fd_ = -1;
};

/// The last system error as a code.
std::error_code last_os_error();

/// Writes all of `bytes`, repeating writes that are interrupted or partial.
std::error_code write_all(int fd, std::string_view bytes);

/// Reads the whole file at `path`.
std::error_code read_file(const std::filesystem::path& path, std::string& out);

/// `count` random letters and digits from the cryptographically secure generator.
Result<std::string> random_alphanumeric(std::size_t count);

/// Creates a new file named ".tmp" and 6 random letters and digits in `directory`, exclusively,
/// for reading and writing, with mode 0600 (less the umask); `path` receives its name.
std::error_code create_temp_file(const std::filesystem::path& directory, UniqueFd& fd,
                                 std::filesystem::path& path);

/// The directory that holds `path`: its parent, or "." when it has none.
std::filesystem::path directory_of(const std::filesystem::path& path);

}  // namespace tamso::auth
