#pragma once
// The host record behind the resource file-handle: a file lent to a plug-in for one load-file call,
// and the table in which a plug-in's store keeps the handles it has been lent.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/error.h"
#include "web/media_type.h"

namespace tamso::plugin_manager {

/// An open file with what the host knows about it. Owns its descriptor; move-only.
class FileHandle {
 public:
  /// Takes ownership of `fd`.
  FileHandle(std::optional<web::MediaType> content_type, std::optional<std::string> path, int fd);
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  /// A handle on a duplicate of the borrowed `fd` (close-on-exec). Fails with the operating system's
  /// error text.
  static Result<FileHandle> duplicate(std::optional<web::MediaType> content_type, std::optional<std::string> path,
                                      int fd);

  /// The last component of the path as lossy UTF-8; none without a path or for a path ending in "..".
  std::optional<std::string> file_name() const;
  /// The text after the last "." of the last component; none without one or when it is the first character.
  std::optional<std::string> file_ext() const;
  /// The media type's text, such as "application/json".
  std::optional<std::string> content_type() const;
  /// The bytes from the current position to the end; the operating system's error text on failure.
  std::expected<std::vector<std::uint8_t>, std::string> read_all_bytes();
  /// The same as UTF-8 text; bytes that are not UTF-8 give the reader's error text (and are consumed).
  std::expected<std::string, std::string> read_all_string();

 private:
  std::optional<web::MediaType> content_type_;
  std::optional<std::string> path_;
  int fd_ = -1;
};

/// The file handles one plug-in's store holds, by representation number.
class FileHandleTable {
 public:
  /// Keeps `handle` and answers its representation.
  std::uint32_t insert(FileHandle handle);
  /// The handle of `rep`, or nullptr.
  FileHandle* find(std::uint32_t rep);
  /// Removes the handle of `rep`; false when there was none.
  bool remove(std::uint32_t rep);
  std::size_t size() const { return handles_.size(); }

 private:
  std::map<std::uint32_t, FileHandle> handles_;
  std::uint32_t next_ = 1;
};

}  // namespace tamso::plugin_manager
