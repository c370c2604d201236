#pragma once
// Writing a file that appears whole or not at all: a new file that never replaces an earlier one,
// or a file that replaces its earlier version in one step.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tamso {

/// Gives the file name to try at attempt 0, 1, 2, ...
using NameForAttempt = std::function<std::string(unsigned attempt)>;

/// Writes `bytes` to a temporary file in `directory`, flushes it to disk and gives it the first
/// name of `name_for(0)`, `name_for(1)`, ... that no file holds yet, without replacing an existing
/// file. Returns the path written; on failure no file of those names is changed.
///
/// The temporary file has no name where the file system allows (O_TMPFILE), so a process killed
/// while writing leaves nothing; elsewhere it is hidden (".<name>.<pid>-<n>.<host>.tmp") and every
/// write removes those of dead processes of this host left in the directory. The file gets
/// permission bits 0600, or those of the newest file of the same kind already in the directory (a
/// name equal up to its first digit).
Result<std::filesystem::path> write_new_file(const std::filesystem::path& directory, const NameForAttempt& name_for,
                                             std::string_view bytes, unsigned max_attempts = 1000);

/// Who may read a file that replace_file writes.
enum class FileAccess {
  Umask,    ///< what the process's umask allows: files meant to be shared, such as test case files
  Private,  ///< the permission bits write_new_file gives: for files that quote what a run captured
};

/// Writes `bytes` to `directory`/`name` the same way, replacing an earlier file of that name in one
/// step: a reader sees the old content or the new, never a part.
Result<std::filesystem::path> replace_file(const std::filesystem::path& directory, const std::string& name,
                                           std::string_view bytes, FileAccess access = FileAccess::Umask);

}  // namespace tamso
