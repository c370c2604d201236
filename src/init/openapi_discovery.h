#pragma once
// Finds the OpenAPI descriptions of a working tree: a breadth-first walk that honours nested
// ".gitignore" files and recognises candidates by extension and their first lines.

#include <filesystem>
#include <functional>

#include "support/error.h"

namespace tamso::init {

/// Told of each candidate file as the walk finds it.
using FoundFile = std::function<void(std::filesystem::path path)>;

/// True when one of the first 20 lines of the file, trimmed, starts with "openapi:" or contains
/// "\"openapi\"". Fails with "Failed to open file for scanning: PATH" or, for a line that is not
/// UTF-8, "Failed to read line from file".
Result<bool> looks_like_openapi(const std::filesystem::path& path);

/// Walks `root` breadth-first and calls `found` for each candidate as it is found ("yml", "yaml"
/// or "json" in any letter case, passing looks_like_openapi); returns when the walk has ended.
/// ".git" directories and ignored paths are not entered or reported; unreadable directories and
/// files are skipped silently; a directory reached again through a symbolic link is not walked twice.
void scan_openapi_files(const std::filesystem::path& root, const FoundFile& found);

/// scan_openapi_files over the current working directory (or "." when it cannot be determined).
void scan_working_directory(const FoundFile& found);

}  // namespace tamso::init
