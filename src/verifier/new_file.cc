#include "verifier/new_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "support/try.h"

namespace tamso::verifier {

namespace {

Error os_error(int code) { return Error(fmt::format("{} (os error {})", std::strerror(code), code)); }

// Closes the descriptor and removes the temporary file unless the file was handed on.
class TempFile {
 public:
  TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  TempFile(TempFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  // Closes explicitly, so that a failure to close (a lost write on some file systems) is seen.
  Result<void> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(os_error(errno));
    return {};
  }
  void keep() { path_.clear(); }

 private:
  int fd_;
  std::filesystem::path path_;
};

Result<TempFile> create_temp(const std::filesystem::path& directory, const std::string& base) {
  static std::atomic<unsigned> counter{0};
  for (;;) {
    const auto path = directory / fmt::format(".{}.{}-{}.tmp", base, ::getpid(), counter++);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile(fd, path);
    if (errno != EEXIST) return fail_with(os_error(errno), "Cannot create a file in '{}'", directory.string());
  }
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Renames without replacing: the rename fails with EEXIST when the name is taken. File systems
// without that kind of rename get a hard link and an unlink, which refuse a taken name the same way.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// A crash after the rename must not lose the new directory entry.
void sync_directory(const std::filesystem::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Results may quote what the server said: private unless the folder's earlier files of the same
// kind (same name up to the first digit) were made readable by others, which the new one follows.
mode_t file_mode(const std::filesystem::path& directory, const std::string& name) {
  const std::string family = name.substr(0, name.find_first_of("0123456789"));
  std::optional<std::pair<std::string, mode_t>> newest;
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (!entry.starts_with(family) || entry.size() == family.size()) continue;
    struct stat info {};
    if (::stat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (!newest || entry > newest->first) newest.emplace(entry, info.st_mode & 0777);
  }
  return newest ? newest->second : 0600;
}

}  // namespace

Result<std::filesystem::path> write_new_file(const std::filesystem::path& directory, const NameForAttempt& name_for,
                                             std::string_view bytes, unsigned max_attempts) {
  const std::string first_name = name_for(0);
  TempFile temp = TRY(create_temp(directory, first_name));
  if (::fchmod(temp.fd(), file_mode(directory, first_name)) != 0) {
    return fail_with(os_error(errno), "Cannot set the permissions of '{}'", (directory / first_name).string());
  }
  const auto target = [&](unsigned attempt) { return (directory / name_for(attempt)).string(); };
  if (auto written = write_all(temp.fd(), bytes); !written) {
    return fail_with(written.error(), "Cannot write '{}'", target(0));
  }
  if (::fsync(temp.fd()) != 0) return fail_with(os_error(errno), "Cannot flush '{}' to disk", target(0));
  if (auto closed = temp.close(); !closed) return fail_with(closed.error(), "Cannot write '{}'", target(0));

  for (unsigned attempt = 0; attempt < max_attempts; ++attempt) {
    const std::filesystem::path path = directory / name_for(attempt);
    const int code = rename_no_replace(temp.path(), path);
    if (code == EEXIST) continue;
    if (code != 0) return fail_with(os_error(code), "Cannot create '{}'", path.string());
    temp.keep();
    sync_directory(directory);
    return path;
  }
  return fail("Cannot create '{}': it and the {} further names for it already exist", target(0), max_attempts - 1);
}

}  // namespace tamso::verifier
