#pragma once
// The settings record every program runs with, and its reading from the merged configuration value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/log_level.h"
#include "models/data_value.h"
#include "support/error.h"

namespace tamso::config {

// Values the hosted service and the release host are reached with when no settings source names
// others. They are operator-supplied: a settings file may replace any of them.

/// Host name of the release download host (https, default port); the build names it.
inline constexpr std::string_view kDefaultReleaseDownloadHost = TAMSO_RELEASE_DOWNLOAD_HOST;
/// The domain under which the hosted service names its tenant hosts.
inline constexpr std::string_view kDefaultHostedServiceDomain = "merovant.com";

/// Credentials for remote fetches whose URL falls under `url`.
struct Server {
  std::string url;
  std::optional<std::string> scheme;
  std::optional<std::string> header;
  std::optional<std::string> username;
  std::string secret;

  bool operator==(const Server&) const = default;
};

/// The tenant of the hosted service.
struct Tenant {
  std::optional<std::string> url;
  std::optional<std::string> token;

  bool operator==(const Tenant&) const = default;
};

/// The resolved settings of one program run. Default-constructed: level info, home ".", nothing else.
struct Settings {
  LogLevel log_level = LogLevel::Info;
  /// Log target to level name, added to the program's log filter after the overall level.
  std::optional<std::map<std::string, std::string>> log_filters;
  std::string home_dir = ".";
  std::optional<std::string> output_dir;
  /// Where ".plugin" files live; absent means the folder "plugins" of `home_dir`.
  std::optional<std::string> plugin_dir;
  std::optional<std::vector<std::string>> core_plugins;
  /// Plug-in name to its configuration (as a rule a Map).
  std::optional<std::map<std::string, models::DataValue>> plugin_config;
  /// Ordered by entry number; the number only orders the entries.
  std::optional<std::map<std::uint64_t, Server>> servers;
  /// Path of the encrypted token store; absent means the default path.
  std::optional<std::string> token_store;
  std::optional<Tenant> tenant;

  // Service endpoints and keys; a settings file may set them, absent keys keep these defaults.
  /// The 64 characters the token store key is derived from; empty means "not configured", and the
  /// token store then keeps a per-user key of its own beside the store. No key is built in.
  std::string token_store_key_material;
  /// Where usage events go, and the key sent with them. Neither is built in: unset, the events go to
  /// a local address where no connection succeeds, so nothing leaves the machine.
  std::string metrics_endpoint_url;
  std::string metrics_api_key;
  std::string hosted_service_domain{kDefaultHostedServiceDomain};
  std::string release_download_host{kDefaultReleaseDownloadHost};
  /// The host (with its port) of the hosted service's web application, where users make API tokens;
  /// absent means the host of the base URL the user typed.
  std::optional<std::string> token_page_host;

  bool operator==(const Settings&) const = default;
};

/// Reads the merged configuration value (a JSON object) into Settings. Keys that name no field are
/// ignored; the first problem ends the reading with a message that carries the key path, such as
/// "missing configuration field \"log_level\"" or
/// "invalid type: boolean `true`, expected a sequence for key `core_plugins`".
Result<Settings> read_settings(const nlohmann::json& merged);

}  // namespace tamso::config
