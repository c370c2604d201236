#pragma once
// A plug-in on the event bus: one listener for each event pattern of its manifest, handing events to
// its event-callback handler.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "models/event_bus.h"
#include "plugin_manager/plugin_instance.h"

namespace tamso::plugin_manager {

/// Keeps the plug-in alive while the bus holds the listener.
class PluginEventListener final : public models::EventListener {
 public:
  explicit PluginEventListener(std::shared_ptr<PluginInstance> plugin) : plugin_(std::move(plugin)) {}

  /// The plug-in's instance id.
  std::string name() const override { return plugin_->id(); }
  /// The plug-in's answer; none on any failure (logged).
  std::optional<models::DataValue> on_event(std::string_view event, const models::DataValue& data) override {
    return plugin_->fire_event(event, data);
  }

 private:
  std::shared_ptr<PluginInstance> plugin_;
};

}  // namespace tamso::plugin_manager
