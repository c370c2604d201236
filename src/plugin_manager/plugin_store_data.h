#pragma once
// The data of one plug-in's store: what its host functions read and change.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "models/data_value.h"
#include "plugin_manager/file_handle.h"
#include "wasm/wasi/context.h"
#include "web/http_client.h"

namespace tamso::plugin_manager {

struct PluginStoreData {
  /// The file handles lent to the plug-in during a load-file call.
  FileHandleTable resources;
  /// The store's own copy of the settings (get-config, the plug-in's configured values).
  config::Settings settings;
  /// The plug-in's WASI context.
  std::unique_ptr<wasm::wasi::WasiContext> wasi;
  /// The plug-in file's name until the manifest has been read, then the manifest name.
  std::string name;
  /// The 4-character instance id.
  std::string id;
  /// The program's version text.
  std::string host_version;
  /// The connections of the plug-ins' HTTP requests, shared by every plug-in of the manager.
  std::shared_ptr<web::ConnectionCache> connections;
  /// The configuration values set for the plug-in; absent until set.
  std::optional<models::DataValue> config;
  /// The event patterns of the manifest, decoded: the events the plug-in may not fire while it runs.
  std::vector<std::string> subscriptions;
};

}  // namespace tamso::plugin_manager
