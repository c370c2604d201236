#pragma once
// A file written before it has its name, so that it appears whole under that name or not at all.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include "support/unique_fd.h"

namespace tamso {

/// Gives the next temporary path to try; nothing when no name can be made.
using TempNamer = std::function<std::optional<std::filesystem::path>()>;

/// A failed step on a file: the system's code and the file it was about.
struct FileError {
  std::filesystem::path path;
  std::error_code code;
};

/// A new file beside the name it will get: without a name where the file system allows, else under
/// a temporary one. Owns its descriptor; a temporary name is removed with it unless the file was
/// given its final name. Move-only.
class TempFile {
 public:
  /// Creates the file exclusively, with `mode` less the umask, at the first path of `next_path()`
  /// that no file holds. A link planted at such a path is never followed: the name counts as taken.
  /// On failure, the path last tried.
  static std::expected<TempFile, FileError> create_named(const TempNamer& next_path, mode_t mode);

  /// Creates a file without a name in `directory` (O_TMPFILE); `next_path` names it when it must
  /// replace a file. Fails with EOPNOTSUPP, EISDIR or EINVAL where the kernel or file system has
  /// no unnamed files.
  static std::expected<TempFile, std::error_code> create_unnamed(const std::filesystem::path& directory,
                                                                 mode_t mode, TempNamer next_path);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  /// The open file; -1 once `write` has closed a named one.
  int fd() const { return fd_.get(); }
  /// The temporary name; empty while the file has none or once it has its final name.
  const std::filesystem::path& path() const { return path_; }

  /// Writes all of `bytes` and flushes them to disk. A named file is closed too (a failure to close
  /// can be a lost write on some file systems); an unnamed one stays open until it is linked.
  [[nodiscard]] std::error_code write(std::string_view bytes);

  /// Gives the file the name `to` unless a file holds it already (then EEXIST).
  [[nodiscard]] std::error_code link_new(const std::filesystem::path& to);

  /// Gives the file the name `to` in one step, replacing a file (or a planted link, which is
  /// replaced, not followed) of that name. An unnamed file gets a temporary name first: linking
  /// cannot replace.
  [[nodiscard]] std::error_code replace(const std::filesystem::path& to);

 private:
  TempFile(UniqueFd fd, std::filesystem::path path, TempNamer next_path)
      : fd_(std::move(fd)), path_(std::move(path)), next_path_(std::move(next_path)) {}
  void remove();

  UniqueFd fd_;
  std::filesystem::path path_;
  TempNamer next_path_;
};

}  // namespace tamso
