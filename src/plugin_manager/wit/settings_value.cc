/*
 * Gathers a chosen few settings into an ordinary Map and packs that into the flat node form
 * plug-ins receive.
 */
#include "plugin_manager/wit/settings_value.h"

#include "plugin_manager/wit/value_tree.h"

namespace tamso::plugin_manager::wit {

using models::DataList;
using models::DataMap;
using models::DataValue;

Result<WitDataValue> settings_to_data_value(const config::Settings& settings) {
  DataMap value;
  value.emplace("log_level", DataValue::from_str_slice(config::log_level_text(settings.log_level)));
  // An unset option leaves its key out, while one that is set but empty still yields an empty Map
  // or List.
  if (settings.log_filters) {
    DataMap filters;
    for (const auto& [name, level] : *settings.log_filters) filters.emplace(name, DataValue::string(level));
    value.emplace("log_filters", DataValue::map(std::move(filters)));
  }
  value.emplace("home_dir", DataValue::string(settings.home_dir));
  if (settings.output_dir) value.emplace("output_dir", DataValue::string(*settings.output_dir));
  if (settings.plugin_dir) value.emplace("plugin_dir", DataValue::string(*settings.plugin_dir));
  if (settings.core_plugins) {
    DataList names;
    for (const std::string& name : *settings.core_plugins) names.push_back(DataValue::string(name));
    value.emplace("core_plugins", DataValue::list(std::move(names)));
  }
  // Packing sorts the keys, so the order of insertion above has no effect: "core_plugins" comes
  // first when present.
  return pack_data_value_owned(DataValue::map(std::move(value)));
}

}  // namespace tamso::plugin_manager::wit
