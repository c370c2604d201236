#pragma once
// What the verification engine asks of the plug-in manager: firing lifecycle events, the catalogue
// with the running plug-ins for loader searches and file loading, and the two resolve-value exports
// that data resolvers call. The plug-in manager implements it; tests use fakes.

#include <optional>
#include <string_view>
#include <utility>

#include "models/data_value.h"
#include "plugin_manager/plugin_services.h"
#include "plugin_manager/running_plugin.h"
#include "plugin_manager/wit/types.h"
#include "support/error.h"

namespace tamso::verifier {

/// What a resolve-value export answered: none (the plug-in has no value), a value tree, or the
/// plug-in's own error (its message is the plug-in's decoded text).
using PluginResolveAnswer = std::optional<Result<plugin_manager::wit::WitDataValue>>;

class PluginHost {
 public:
  virtual ~PluginHost() = default;

  /// Runs the listeners of `event` on the event bus with `data`; their merged answer, or none
  /// (always none without an event bus).
  virtual std::optional<models::DataValue> fire_event(std::string_view event, const models::DataValue& data) = 0;

  /// False when firing `event` would reach nothing (no listener, no trace record), so that its data
  /// need not be built; true when unsure.
  virtual bool hears_event(std::string_view /*event*/) { return true; }

  /// The catalogue, the core callbacks and the running plug-ins, valid while the host lives.
  virtual plugin_manager::PluginServices services() = 0;

  /// data-sets.resolve-value of `plugin` with the namespace and the name. The error is a failure of
  /// the call itself (missing export, trap).
  virtual Result<PluginResolveAnswer> resolve_dataset_value(plugin_manager::RunningPlugin& plugin,
                                                            std::string_view namespace_, std::string_view name) = 0;

  /// values.resolve-value of `plugin` with the namespace, the name and the operation (Null when there
  /// is none). Errors as for resolve_dataset_value.
  virtual Result<PluginResolveAnswer> resolve_value(plugin_manager::RunningPlugin& plugin,
                                                    std::string_view namespace_, std::string_view name,
                                                    const models::DataValue& operation) = 0;
};

/// Fires `event` with the data `build()` makes, built only when something would see it.
template <class Build>
std::optional<models::DataValue> fire_heard_event(PluginHost& host, std::string_view event, Build&& build) {
  if (!host.hears_event(event)) return std::nullopt;
  return host.fire_event(event, std::forward<Build>(build)());
}

}  // namespace tamso::verifier
