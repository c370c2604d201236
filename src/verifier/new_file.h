#pragma once
// Writing a file that appears whole or not at all, and never replaces an earlier one.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tamso::verifier {

/// Gives the file name to try at attempt 0, 1, 2, ...
using NameForAttempt = std::function<std::string(unsigned attempt)>;

/// Writes `bytes` to a temporary file in `directory` (a hidden name, so readers that list the
/// directory never see it), flushes it to disk and renames it to the first name of
/// `name_for(0)`, `name_for(1)`, ... that no file holds yet, without replacing an existing file.
/// The file gets permission bits 0600, or those of the newest file of the same kind already in the
/// directory (a name equal up to its first digit). Returns the path
/// written; on failure the temporary file is removed and no file of those names is changed.
Result<std::filesystem::path> write_new_file(const std::filesystem::path& directory, const NameForAttempt& name_for,
                                             std::string_view bytes, unsigned max_attempts = 1000);

}  // namespace tamso::verifier
