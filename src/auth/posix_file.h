#pragma once
// Helpers over POSIX file calls for the token store's files. Failures come back as the system's
// error codes so that callers can build the I/O error text they need.

#include <filesystem>
#include <string>
#include <system_error>

#include "support/error.h"
#include "support/temp_file.h"

namespace tamso::auth {

/// Reads the whole file at `path`.
std::error_code read_file(const std::filesystem::path& path, std::string& out);

/// `count` random letters and digits from the cryptographically secure generator.
Result<std::string> random_alphanumeric(std::size_t count);

/// Names for temporary files in `directory`: ".tmp" and 6 random letters and digits.
TempNamer random_temp_names(const std::filesystem::path& directory);

/// The directory that holds `path`: its parent, or "." when it has none.
std::filesystem::path directory_of(const std::filesystem::path& path);

}  // namespace tamso::auth
