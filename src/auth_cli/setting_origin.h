#pragma once
// Where the [tenant] settings came from, so that login can say where it sends a token and refuse a
// tenant URL that only a settings file in the working directory (which a cloned repository can
// bring along) supplies.

#include <string>
#include <string_view>
#include <vector>

#include "config/environment.h"

namespace tamso::auth_cli {

enum class OriginKind {
  Environment,       ///< an environment variable
  UserSettingsFile,  ///< a settings file in the configuration directory or under ~/.tamso
  WorkingDirectory,  ///< the settings file in the working directory
};

struct SettingOrigin {
  OriginKind kind;
  /// The variable's name or the file's path.
  std::string where;
  /// The value this source gives.
  std::string value;

  /// "the environment variable MEROVANT_URL", "the settings file /h/.tamso/tamso.config.toml",
  /// "the settings file /w/tamso.config.toml in the working directory".
  std::string describe() const;
};

/// Every source that gives [tenant].`key` ("url" or "token"), in the loader's order, lowest first:
/// the last one decides. Files that cannot be read or parsed are skipped (loading the settings has
/// reported them already).
std::vector<SettingOrigin> tenant_setting_origins(std::string_view key,
                                                  const config::Environment& env = config::process_environment());

}  // namespace tamso::auth_cli
