/*
 * Writes the new contents under a fresh name in the target's own directory, syncs them to disk and
 * renames the result over the target. The order matters: the rename comes only after write, sync
 * and close have all succeeded. From creation up to the rename, a guard object holds the temporary
 * name and unlinks it on an early return.
 */
#include "init/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "support/unique_fd.h"

namespace tamso::init {

namespace {

Error os_error(int code) { return Error(std::error_code(code, std::generic_category()).message()); }

// Removes the temporary file unless it was renamed into place.
class TempPath {
 public:
  explicit TempPath(std::filesystem::path path) : path_(std::move(path)) {}
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;
  ~TempPath() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::filesystem::path& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::unexpected(os_error(errno));
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  UniqueFd fd;
  std::filesystem::path temp_path;
  // `O_EXCL` refuses a name that already exists, and the loop then tries the next counter value.
  do {
    temp_path = directory / fmt::format(".{}.{}-{}.tmp", path.filename().string(), ::getpid(), counter++);
    fd = UniqueFd(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  } while (fd.get() < 0 && errno == EEXIST);
  if (fd.get() < 0) return std::unexpected(os_error(errno));
  // Created only once the open has succeeded, so a file made by someone else is not unlinked.
  TempPath temp(temp_path);
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (::fsync(fd.get()) != 0) return std::unexpected(os_error(errno));
  // Closed explicitly: a failed close can be a lost write.
  if (::close(fd.release()) != 0) return std::unexpected(os_error(errno));
  if (::rename(temp.path().c_str(), path.c_str()) != 0) return std::unexpected(os_error(errno));
  temp.keep();
  // A crash after the rename must not lose the new directory entry.
  if (UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace tamso::init
