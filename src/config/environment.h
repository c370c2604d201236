#pragma once
// What the settings loader asks of the process: environment variables, the user's home, the working
// directory and the executable's path. Tests hand the loader a fake instead of the real process.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/error.h"

namespace tamso::config {

/// The process facts the loader reads. Values are raw bytes; callers decide what invalid text means.
class Environment {
 public:
  virtual ~Environment() = default;
  /// The value of one variable; none when it is unset.
  virtual std::optional<std::string> variable(const std::string& name) const = 0;
  /// Every variable as name and value, in no particular order.
  virtual std::vector<std::pair<std::string, std::string>> variables() const = 0;
  /// The current user's home directory from the system's user database, when it has one.
  virtual std::optional<std::filesystem::path> account_home() const = 0;
  /// The working directory, or the platform's error when it cannot be read.
  virtual Result<std::filesystem::path> current_dir() const = 0;
  /// The running executable's path, when it can be determined.
  virtual std::optional<std::filesystem::path> executable_path() const = 0;
};

/// The real process. Reads afresh on every call; nothing is cached.
const Environment& process_environment();

/// The user's home: HOME when it is set and not empty, else the user database's entry.
std::optional<std::filesystem::path> user_home_dir(const Environment& env);

/// The platform configuration directory: XDG_CONFIG_HOME when it is an absolute path, else ".config"
/// under the user's home.
std::optional<std::filesystem::path> user_config_dir(const Environment& env);

}  // namespace tamso::config
