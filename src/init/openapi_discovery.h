#pragma once
// Finds the OpenAPI descriptions of a working tree: a breadth-first walk that honours nested
// ".gitignore" files and recognises candidates by extension and their first lines.

#include <filesystem>

#include "init/app_event.h"
#include "support/error.h"

namespace tamso::init {

/// True when one of the first 20 lines of the file, trimmed, starts with "openapi:" or contains
/// "\"openapi\"". Fails with "Failed to open file for scanning: PATH" or, for a line that is not
/// UTF-8, "Failed to read line from file".
Result<bool> looks_like_openapi(const std::filesystem::path& path);

/// Walks `root` breadth-first and sends FileFound for each candidate as it is found ("yml", "yaml"
/// or "json" in any letter case, passing looks_like_openapi), then ScanComplete. ".git" directories
/// and ignored paths are not entered or reported; unreadable directories and files are skipped
/// silently; a directory reached again through a symbolic link is not walked twice. Sends that fail
/// because the receiver has gone are dropped.
void scan_openapi_files(const std::filesystem::path& root, const AppEventSender& sender);

/// The discovery task: scans the current working directory (or "." when it cannot be determined).
void scan_openapi_task(AppEventSender sender);

}  // namespace tamso::init
