#include "auth/posix_file.h"

#include "auth/openssl_handles.h"

#include <cerrno>

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

namespace tamso::auth {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() { (void)close(); }

std::error_code UniqueFd::close() {
  if (fd_ < 0) return {};
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  int result = ::close(std::exchange(fd_, -1));
  return result == 0 ? std::error_code() : last_os_error();
}

std::error_code last_os_error() { return {errno, std::system_category()}; }

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    bytes.remove_prefix(std::size_t(written));
  }
  return {};
}

std::error_code read_file(const std::filesystem::path& path, std::string& out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return last_os_error();
  out.clear();
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (got == 0) return {};
    out.append(buffer, std::size_t(got));
  }
}

Result<std::string> random_alphanumeric(std::size_t count) {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  unsigned char pool[64];
  while (out.size() < count) {
    if (RAND_bytes(pool, sizeof pool) != 1)
      return fail("the secure random generator failed: {}", ossl::take_error_text("no entropy"));
    for (unsigned char byte : pool) {
      // 248 = 4 * 62: values above it would favour the first letters.
      if (byte >= 248 || out.size() == count) continue;
      out.push_back(kChars[byte % kChars.size()]);
    }
  }
  return out;
}

std::error_code create_temp_file(const std::filesystem::path& directory, UniqueFd& fd,
                                 std::filesystem::path& path) {
  for (;;) {
    auto suffix = random_alphanumeric(6);
    if (!suffix) return std::make_error_code(std::errc::io_error);
    path = directory / (".tmp" + *suffix);
    fd = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd) return {};
    if (errno != EEXIST) return last_os_error();
  }
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace tamso::auth
