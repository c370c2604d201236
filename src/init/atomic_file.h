#pragma once
// Replacing a file so that readers see the earlier contents or the new ones whole, never a part.

#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace tamso::init {

/// Writes `bytes` to a hidden temporary file beside `path`, flushes it and renames it over `path`.
/// The file gets permission bits 0666 before the process's file-creation mask. On failure the
/// temporary file is removed and `path` is left as it was.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tamso::init
