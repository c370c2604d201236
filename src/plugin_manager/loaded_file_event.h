#pragma once
// The data of the event "file:loaded" for a loaded source file.

#include "models/data_value.h"
#include "plugin_manager/loaded_file.h"

namespace tamso::plugin_manager {

/// {"file_type": String, "details": Map, "plugin": String (only with a plug-in key)}. The details are
/// {"type": "operation-file", "file", "operations": [{"id", "description", "metadata"}...]},
/// {"type": "dataset-file", "file", "datasets": [String...]} or {"type": "lua-script", "namespace"}.
models::DataValue loaded_file_event_data(const LoadedFile& file);

}  // namespace tamso::plugin_manager
