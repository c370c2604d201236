/*
 * Reads whole files and makes random names for temporary files. random_temp_names builds on
 * random_alphanumeric, which draws from OpenSSL's generator.
 */
#include "auth/posix_file.h"

#include "auth/openssl_handles.h"
#include "support/os_error.h"
#include "support/unique_fd.h"

#include <cerrno>

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

namespace tamso::auth {

std::error_code read_file(const std::filesystem::path& path, std::string& out) {
  // If opening fails, out keeps its old content; a later read error leaves the part read so far.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return last_os_error();
  out.clear();
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the read before any data arrived, so it is simply repeated.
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
      // Below 248 each character has exactly four byte values: 0, 62, 124 and 186 all give "A".
      out.push_back(kChars[byte % kChars.size()]);
    }
  }
  return out;
}

TempNamer random_temp_names(const std::filesystem::path& directory) {
  // The directory is captured by value, so the namer may outlive the argument. A failed draw gives
  // no name and drops the error text.
  return [directory]() -> std::optional<std::filesystem::path> {
    auto suffix = random_alphanumeric(6);
    if (!suffix) return std::nullopt;
    return directory / (".tmp" + *suffix);
  };
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  // A bare "a.json" has an empty parent, which stands for the current directory.
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace tamso::auth
