/*
 * Creates a file under a temporary name or with none, writes it, then links or renames it to its
 * final name. An empty path_ means there is no temporary name to clean up: the file never had one,
 * or it already has its final name. Callers create, write, then call link_new or replace;
 * destruction closes the descriptor and unlinks whatever path_ still names.
 */
#include "support/temp_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "support/files.h"

namespace tamso {

namespace {

std::error_code errno_code() { return {errno, std::system_category()}; }

}  // namespace

std::expected<TempFile, FileError> TempFile::create_named(const TempNamer& next_path, mode_t mode) {
  for (;;) {
    auto path = next_path();
    if (!path) return std::unexpected(FileError{{}, std::make_error_code(std::errc::io_error)});
    UniqueFd fd(::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd) return TempFile(std::move(fd), std::move(*path), next_path);
    // Only a taken name leads to another attempt, so next_path must give a different path each
    // time or finally nothing, or the loop does not end.
    if (errno != EEXIST) return std::unexpected(FileError{std::move(*path), errno_code()});
  }
}

std::expected<TempFile, std::error_code> TempFile::create_unnamed(const std::filesystem::path& directory, mode_t mode,
                                                                  TempNamer next_path) {
  // O_EXCL is left out because, together with O_TMPFILE, it would forbid linking the file to a
  // name later.
  UniqueFd fd(::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(errno_code());
  return TempFile(std::move(fd), {}, std::move(next_path));
}

// Empties the source's path so that its destructor does not unlink the file now owned here.
TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})), next_path_(std::move(other.next_path_)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    remove();
    fd_ = std::move(other.fd_);
    path_ = std::exchange(other.path_, {});
    next_path_ = std::move(other.next_path_);
  }
  return *this;
}

TempFile::~TempFile() { remove(); }

void TempFile::remove() {
  fd_.reset();
  if (!path_.empty()) ::unlink(path_.c_str());  // a file already gone is no error here
  path_.clear();
}

std::error_code TempFile::write(std::string_view bytes) {
  if (auto error = write_all(fd_.get(), bytes)) return error;
  if (::fsync(fd_.get()) != 0) return errno_code();
  // link_new reaches an unnamed file through its descriptor, and closing that would discard the
  // file.
  if (path_.empty()) return {};
  return fd_.close();
}

std::error_code TempFile::link_new(const std::filesystem::path& to) {
  if (path_.empty()) {
    // An unnamed file gets its name through /proc (linking by descriptor alone needs privileges).
    const std::string self = fmt::format("/proc/self/fd/{}", fd_.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno_code();
    return {};
  }
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    path_.clear();
    return {};
  }
  // File systems without that kind of rename get a hard link and an unlink, which refuse a taken
  // name the same way.
  if (errno != EINVAL && errno != ENOSYS) return errno_code();
  if (::link(path_.c_str(), to.c_str()) != 0) return errno_code();
  ::unlink(path_.c_str());
  path_.clear();
  return {};
}

std::error_code TempFile::replace(const std::filesystem::path& to) {
  while (path_.empty()) {
    auto named = next_path_ ? next_path_() : std::nullopt;
    if (!named) return std::make_error_code(std::errc::io_error);
    const std::error_code linked = link_new(*named);
    if (linked == std::errc::file_exists) continue;
    if (linked) return linked;
    // Ends the loop, and lets the destructor remove the temporary name if the rename below fails.
    path_ = std::move(*named);
  }
  if (::rename(path_.c_str(), to.c_str()) != 0) return errno_code();
  path_.clear();
  return {};
}

}  // namespace tamso
