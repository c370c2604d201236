/*
 * Maps the user-facing log levels to their names and texts, and names back to levels, through one
 * constant table.
 */
#include "config/log_level.h"

namespace tamso::config {

namespace {

struct LevelInfo {
  std::string_view name;
  std::string_view text;
  std::string_view help;
};

// Rows must follow the order of LogLevel, because info() uses the enum value as index: Warn is 3
// and reads the fourth row.
constexpr LevelInfo kLevels[] = {
    {"trace", "Trace", "Trace level (very verbose)"},
    {"debug", "Debug", "Debug level (less verbose, includes object dumps)"},
    {"info", "Info", "Info level (default)"},
    {"warn", "Warn", "Warnings and errors only"},
    {"error", "Error", "Only errors"},
};

const LevelInfo& info(LogLevel level) { return kLevels[static_cast<std::size_t>(level)]; }

}  // namespace

std::string_view log_level_name(LogLevel level) { return info(level).name; }
std::string_view log_level_text(LogLevel level) { return info(level).text; }
std::string_view log_level_help(LogLevel level) { return info(level).help; }

std::optional<LogLevel> log_level_from_name(std::string_view name) {
  for (LogLevel level : kAllLogLevels) {
    if (log_level_name(level) == name) return level;
  }
  return std::nullopt;
}

// Converts by number, not by name, so both enums must give matching levels the same value.
log::Level to_log_level(LogLevel level) { return static_cast<log::Level>(level); }

}  // namespace tamso::config
