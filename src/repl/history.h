#pragma once
// The REPL's history: the entries in memory with the editor's rules for adding lines, and the
// history file ".tamso/repl.history" ("#V2" then one escaped entry per line), read under a shared
// lock and written under an exclusive one, owner-only.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tamso::repl {

/// Entries kept at most; the oldest go first.
inline constexpr std::size_t kHistoryLimit = 1000;
/// Bytes of the history file read at most: its header and the newest whole lines that fit.
inline constexpr std::size_t kHistoryByteLimit = 1024 * 1024;

/// "#V2\n", then each entry with "\\" doubled and a line feed written "\\n", each ended by "\n".
std::string encode_history(const std::vector<std::string>& entries);

/// The entries of a file's text: escaped lines after a first line "#V2"; otherwise one entry per
/// line, as written.
std::vector<std::string> decode_history(std::string_view text);

/// The history file under `home`.
std::filesystem::path history_path(const std::filesystem::path& home);

/// HOME when set and not empty, else the home directory of the user's account entry; none
/// without either.
std::optional<std::filesystem::path> home_directory();

class History {
 public:
  /// Adds a line unless it is blank or repeats the newest entry; drops the oldest beyond the limit.
  /// True when it was added.
  bool add(std::string line);
  const std::vector<std::string>& entries() const { return entries_; }

  /// Replaces the entries by those of the file (the newest kHistoryLimit that fit in
  /// kHistoryByteLimit). Only a regular file is read, never through a symbolic link; one locked
  /// by another process for longer than a moment is left alone with a WARN.
  Result<void> load(const std::filesystem::path& path);
  /// Rewrites the file with the entries, unless nothing was added since the last load or save, or
  /// the load gave up on a lock; the same rules as for load.
  Result<void> save(const std::filesystem::path& path);

 private:
  std::vector<std::string> entries_;
  bool changed_ = false;
  /// The last load gave up on a lock, so the file holds entries that entries_ lacks.
  bool unread_ = false;
};

/// Creates the history file empty (mode 0666 less the umask) when it does not exist, creating its
/// folder with mode 0700 first when that is missing.
Result<void> create_history_file(const std::filesystem::path& path);

}  // namespace tamso::repl
