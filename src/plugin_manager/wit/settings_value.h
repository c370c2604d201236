#pragma once
// The settings as plug-ins read them through config.get-config.

#include "config/settings.h"
#include "plugin_manager/wit/types.h"
#include "support/error.h"

namespace tamso::plugin_manager::wit {

/// The packed Map {"log_level": "Trace".."Error", "home_dir"} plus, when set, "log_filters" (filter
/// name to level text), "output_dir", "plugin_dir" and "core_plugins" (List of Strings in order).
/// Nothing else of the settings reaches plug-ins, and no key carries null. Fails only when the value
/// does not fit a value tree.
Result<WitDataValue> settings_to_data_value(const config::Settings& settings);

}  // namespace tamso::plugin_manager::wit
