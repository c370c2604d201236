#pragma once
// Loading a program's Settings from defaults, settings files, the environment and the command line.

#include <optional>
#include <string>

#include "config/environment.h"
#include "config/log_level.h"
#include "config/settings.h"
#include "support/error.h"

namespace tamso::config {

/// The command-line values a program hands to the loader; each may be absent.
struct LoadArguments {
  std::optional<std::string> home_dir;
  std::optional<std::string> output_dir;
  std::optional<LogLevel> log_level;
};

/// Loads the settings, lowest layer first: defaults (home_dir, output_dir, log_level "info"), the
/// files "tamso.config" in the user's configuration directory, in ".tamso" under the user's home and
/// in the home directory argument, the variables MEROVANT_URL / KELM_BROKER_BASE_URL and
/// MEROVANT_TOKEN / KELM_BROKER_TOKEN (tenant.url, tenant.token), every TAMSO_ variable ("_"
/// separating key levels), the working directory's "tamso.config", and last the log level argument.
/// Reads the environment and the files at the call; keeps nothing. A settings file that exists but
/// does not parse fails the load with an error naming the file, the format and the line.
Result<Settings> load_settings(const LoadArguments& arguments, const Environment& env = process_environment());

/// load_settings with the three arguments spelled out.
Result<Settings> load_settings(std::optional<std::string> home_dir, std::optional<std::string> output_dir,
                               std::optional<LogLevel> log_level);

/// Runs load_settings with an interim console logger as the calling thread's logger: standard
/// output, up to the given level (info when none), coloured unless NO_COLOR is set to a non-empty
/// value. The previous logger is back when the call returns, whatever the outcome.
Result<Settings> load_settings_with_bootstrap_logging(const LoadArguments& arguments,
                                                      const Environment& env = process_environment());

/// load_settings_with_bootstrap_logging with the three arguments spelled out.
Result<Settings> load_settings_with_bootstrap_logging(std::optional<std::string> home_dir,
                                                      std::optional<std::string> output_dir,
                                                      std::optional<LogLevel> log_level);

/// Makes a path absolute without touching the file system beyond reading the working directory:
/// joins a relative path to it, drops "." components and repeated separators, keeps "..".
/// An empty path fails with "cannot make an empty path absolute".
Result<std::string> absolute_path_text(const std::string& path, const Environment& env);

}  // namespace tamso::config
