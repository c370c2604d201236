#pragma once
// tamso-versions' work: find the "tamso-*" programs beside it and run each with "--version".

#include <chrono>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/error.h"

namespace tamso::release {

/// A program found in the home directory: "tamso-" + name.
struct ToolName {
  std::string name;  ///< the file name without "tamso-", invalid UTF-8 replaced by U+FFFD
  std::string raw;   ///< the file name's own bytes, for starting it
};

/// The regular files (links followed) named "tamso-" + a name without ".", sorted by the
/// shown name byte by byte. Unreadable entries are skipped; an unreadable directory fails.
Result<std::vector<ToolName>> list_tools(const std::filesystem::path& home);

/// A program that ran to its end.
struct ToolRun {
  int status = 0;      ///< the wait status; 0 when it exited with code 0
  std::string output;  ///< its standard output (invalid UTF-8 replaced), empty without capture
};

/// Starts home/"tamso-"+raw with `args` (no PATH search), its standard output captured or
/// inherited, and waits for it at most `time_limit`; a program still running then is killed
/// with its process group. A start, read or wait failure, and the time limit, give a message:
/// "Failed to run command '{name}': {error} for {path}" with the name yellow and the error red,
/// or "Command did not finish within N seconds".
std::expected<ToolRun, std::string> run_tool(const std::filesystem::path& home, const ToolName& tool,
                                             std::span<const std::string> args, bool capture,
                                             std::chrono::milliseconds time_limit);

/// The width of the name column: the longest name in bytes, at least 14.
std::size_t name_column_width(std::span<const ToolName> tools);

/// One listing line with its line feed: three spaces, the name padded to `width`, ": " and the
/// trimmed output, the "Command failed with exit code N" text (N is 1 after a signal) or the
/// run failure message.
std::string listing_line(std::string_view name, std::size_t width, const std::expected<ToolRun, std::string>& run);

/// The directory of the running executable, else the working directory, else ".".
std::filesystem::path versions_home();

}  // namespace tamso::release
