#pragma once
// Every command loads the settings first, with the loader's own defaults.

#include "config/settings.h"
#include "support/error.h"

namespace tamso::auth_cli {

/// The settings with no home directory, output directory or log level given.
Result<config::Settings> load_command_settings();

}  // namespace tamso::auth_cli
