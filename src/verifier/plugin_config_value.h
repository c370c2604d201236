#pragma once
// One "--plugin-value NAME:KEY=VALUE" argument: a configuration key of the plug-in of that name.

#include <string>
#include <string_view>

#include "models/data_value.h"
#include "support/error.h"

namespace tamso::verifier {

struct PluginConfigValue {
  std::string name;         ///< everything before the first ":"
  std::string key;          ///< between that ":" and the first "=" after it
  models::DataValue value;  ///< the literal after that "="
  bool operator==(const PluginConfigValue&) const = default;
};

/// Splits at the first ":" and the first "=" after it, trimming nothing, and reads the value with
/// the literal grammar (whose error comes back unchanged). A missing or empty part fails with a
/// message naming the expected form <NAME>:<KEY>=<VALUE>.
Result<PluginConfigValue> parse_plugin_config_value(std::string_view argument);

}  // namespace tamso::verifier
