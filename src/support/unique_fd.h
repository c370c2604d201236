#pragma once
// An owned POSIX file descriptor.

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace tamso {

/// Closes its descriptor when destroyed; move-only. A negative descriptor owns nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  /// Borrows the descriptor; -1 when none is owned.
  int get() const { return fd_; }
  /// Whether a descriptor is owned.
  explicit operator bool() const { return fd_ >= 0; }
  /// Hands the descriptor to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }
  /// Closes the descriptor now, ignoring a failure of close itself.
  void reset() { (void)close(); }
  /// Closes the descriptor now and reports a failure of close itself (on some file systems a lost
  /// write). Linux releases the descriptor even then, so it is never closed twice.
  [[nodiscard]] std::error_code close() {
    if (fd_ < 0) return {};
    if (::close(std::exchange(fd_, -1)) == 0) return {};
    return {errno, std::system_category()};
  }

 private:
  int fd_ = -1;
};

}  // namespace tamso
