#pragma once
// The verbosity a user chooses in settings and on command lines.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/log.h"

namespace tamso::config {

/// From the most to the least verbose; the order is the order of every listing of the names.
enum class LogLevel : std::uint8_t { Trace, Debug, Info, Warn, Error };

inline constexpr std::array<LogLevel, 5> kAllLogLevels = {LogLevel::Trace, LogLevel::Debug, LogLevel::Info,
                                                          LogLevel::Warn, LogLevel::Error};

/// "trace", "debug", "info", "warn", "error": the names in settings and on command lines.
std::string_view log_level_name(LogLevel level);
/// "Trace", "Debug", "Info", "Warn", "Error".
std::string_view log_level_text(LogLevel level);
/// The command line's help text for the level.
std::string_view log_level_help(LogLevel level);
/// The level whose name equals `name` byte for byte ("Info" is not a name).
std::optional<LogLevel> log_level_from_name(std::string_view name);
/// The logging facility's level of the same name.
log::Level to_log_level(LogLevel level);

}  // namespace tamso::config
