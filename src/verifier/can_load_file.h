#pragma once
// The host callback that tells the plug-in manager whether one of the program's own formats (test
// case files, Lua scripts) loads a file, so that no plug-in is asked for it.

#include <string_view>

#include "models/data_value.h"
#include "plugin_manager/plugin_manager.h"

namespace tamso::verifier {

/// Reads {"file_name": String, "ext": String, "file_header": Bytes} (a missing entry or one of
/// another kind counts as empty; a non-map argument as an empty map) and answers the Boolean of
/// can_load_core_file. Never fails.
models::DataValue can_load_file_callback(models::DataValue argument);

/// can_load_file_callback as a core callback, for registries other than a plug-in manager's.
plugin_manager::CoreCallback can_load_core_file_callback();

/// Registers can_load_file_callback under `name`, replacing a callback registered there before.
void register_can_load_file_callback(plugin_manager::PluginManager& manager, std::string_view name);

}  // namespace tamso::verifier
