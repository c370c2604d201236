/*
 * Lets a test drive code that takes a PluginHost. Events fired through the host are recorded first
 * and then sent over the bus, where handlers added with listen() can answer them. Resolution
 * requests go to two function members that the test fills in, and come back as errors while those
 * are empty. A plug-in passed to add() lands in both the catalogue and the directory, the two
 * members that services() hands out together with the callbacks.
 */
#pragma once
// A plug-in host over a real event bus and catalogue with scripted running plug-ins, and an event
// listener made of a function.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "models/event_bus.h"
#include "plugin_manager/fake_plugin.h"
#include "verifier/plugin_host.h"

namespace tamso::verifier::testing {

class FunctionListener : public models::EventListener {
 public:
  using Handler = std::function<std::optional<models::DataValue>(std::string_view, const models::DataValue&)>;
  explicit FunctionListener(Handler handler) : handler_(std::move(handler)) {}
  std::string name() const override { return "test listener"; }
  std::optional<models::DataValue> on_event(std::string_view event, const models::DataValue& data) override {
    return handler_(event, data);
  }

 private:
  Handler handler_;
};

class FakePluginHost : public PluginHost {
 public:
  using ResolveDataSet = std::function<Result<PluginResolveAnswer>(plugin_manager::RunningPlugin&, std::string_view,
                                                                    std::string_view)>;
  using ResolveValue = std::function<Result<PluginResolveAnswer>(plugin_manager::RunningPlugin&, std::string_view,
                                                                  std::string_view, const models::DataValue&)>;

  std::optional<models::DataValue> fire_event(std::string_view event, const models::DataValue& data) override {
    // Recorded before the bus runs, so an event is in `fired` even when no listener is registered,
    // and its data is what the caller passed, not a listener's reply.
    fired.emplace_back(std::string(event), data);
    return bus->fire(event, data);
  }
  plugin_manager::PluginServices services() override { return {catalogue, core_callbacks, directory}; }
  Result<PluginResolveAnswer> resolve_dataset_value(plugin_manager::RunningPlugin& plugin, std::string_view ns,
                                                    std::string_view name) override {
    // Calling an empty std::function throws, so an unscripted resolution is turned into an error
    // Result that the code under test can handle.
    if (!on_resolve_dataset) return fail("no data set resolution scripted");
    return on_resolve_dataset(plugin, ns, name);
  }
  Result<PluginResolveAnswer> resolve_value(plugin_manager::RunningPlugin& plugin, std::string_view ns,
                                            std::string_view name, const models::DataValue& operation) override {
    if (!on_resolve_value) return fail("no value resolution scripted");
    return on_resolve_value(plugin, ns, name, operation);
  }

  /// Runs `plugin` and files its capabilities in the catalogue.
  std::shared_ptr<plugin_manager::testing::FakePlugin> add(std::shared_ptr<plugin_manager::testing::FakePlugin> plugin) {
    // The manifest has to be read before the pointer is moved away in the next statement. A
    // rejected manifest marks the test as failed, but EXPECT does not stop it, so the plug-in
    // still reaches the directory.
    EXPECT_TRUE(catalogue.register_plugin(plugin->manifest()).has_value());
    return directory.add(std::move(plugin));
  }
  void listen(std::string pattern, FunctionListener::Handler handler) {
    bus->add_listener(std::move(pattern), std::make_unique<FunctionListener>(std::move(handler)));
  }
  /// Drops every listener.
  void clear_listeners() { bus = std::make_unique<models::EventBus>(); }
  /// The names of the events fired, in order.
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& [name, data] : fired) names.push_back(name);
    return names;
  }

  // Held by pointer so that clear_listeners() can put a fresh bus in its place; a raw pointer or
  // reference to the earlier bus is invalid after that.
  std::unique_ptr<models::EventBus> bus = std::make_unique<models::EventBus>();
  plugin_manager::Catalogue catalogue;
  plugin_manager::CoreCallbacks core_callbacks;
  plugin_manager::testing::FakeDirectory directory;
  // Grows for the life of the host: clear_listeners() leaves it alone, so event_names() also
  // covers what was fired before the listeners changed.
  std::vector<std::pair<std::string, models::DataValue>> fired;
  ResolveDataSet on_resolve_dataset;
  ResolveValue on_resolve_value;
};

/// A resolve-value answer carrying `value`.
inline PluginResolveAnswer plugin_value(const models::DataValue& value) {
  return PluginResolveAnswer(plugin_manager::testing::pack(value));
}

}  // namespace tamso::verifier::testing
