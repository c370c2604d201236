/*
 * Forwards to the configuration loader with its three optional arguments left empty and returns
 * its result unchanged.
 */
#include "auth_cli/settings_loading.h"

#include "config/loader.h"

namespace tamso::auth_cli {

Result<config::Settings> load_command_settings() {
  return config::load_settings_with_bootstrap_logging(std::nullopt, std::nullopt, std::nullopt);
}

}  // namespace tamso::auth_cli
