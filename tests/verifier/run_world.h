#pragma once
// What a verify run meets in the tests: a host standing in for the plug-in manager, two in-process
// plug-ins that serve the pets API's operations and data sets (the operations plug-in really sends
// its requests through the host http function), an event recorder and a log capture.
//
// Files the plug-ins read:
//   *.ops            one operation per line: "<id> <METHOD> <path> [description...]"; "{name}" in the
//                    path is filled from the request's "path" parameters
//   *.dataset.json   {"datasets": [{"name": ..., "data": ...}, ...]}; ${<set>:<a.b>} walks into data

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "models/event_bus.h"
#include "plugin_manager/catalogue.h"
#include "plugin_manager/core_callbacks.h"
#include "plugin_manager/plugin_directory.h"
#include "plugin_manager/running_plugin.h"
#include "support/logger.h"
#include "verifier/log_capture.h"
#include "verifier/verifier_host.h"

namespace tamso::verifier::testing {

/// Operations of *.ops files, sent to the server under test; validation compares the expected
/// "response" Map as a subset of the actual response and fails with {path: message}.
class PetsOperationsPlugin;
/// Data sets of *.dataset.json files.
class PetsDataPlugin;

std::shared_ptr<plugin_manager::RunningPlugin> make_pets_operations_plugin();
std::shared_ptr<plugin_manager::RunningPlugin> make_pets_data_plugin();

/// Stands in for the plug-in manager: plug-ins are "loaded" from the ones it was given.
class FakeHost final : public VerifierHost, public plugin_manager::PluginDirectory {
 public:
  explicit FakeHost(std::shared_ptr<models::EventBus> bus);

  /// Makes `plugin` loadable under its manifest name.
  void make_available(std::shared_ptr<plugin_manager::RunningPlugin> plugin);

  std::optional<models::DataValue> fire_event(std::string_view event, const models::DataValue& data) override;
  plugin_manager::PluginServices services() override;
  Result<PluginResolveAnswer> resolve_dataset_value(plugin_manager::RunningPlugin& plugin, std::string_view namespace_,
                                                    std::string_view name) override;
  Result<PluginResolveAnswer> resolve_value(plugin_manager::RunningPlugin& plugin, std::string_view namespace_,
                                            std::string_view name, const models::DataValue& operation) override;
  Result<std::vector<plugin_manager::wit::Manifest>> load_plugins_by_name(const std::vector<std::string>& names) override;
  Result<std::shared_ptr<plugin_manager::RunningPlugin>> get_or_load_plugin(
      const models::PluginDependency& dependency) override;
  Result<void> add_to_catalogue(const plugin_manager::wit::Manifest& manifest) override;
  Result<void> set_plugin_config_value(std::string_view name, std::string_view key,
                                       const models::DataValue& value) override;
  void set_config(plugin_manager::RunningPlugin& plugin, const models::DataValue& config) override;
  void set_config_value(plugin_manager::RunningPlugin& plugin, std::string_view key,
                        const models::DataValue& value) override;
  std::shared_ptr<plugin_manager::RunningPlugin> find_plugin(std::string_view owner) override;

  /// "load NAME", "config KEY <- VALUE" in call order.
  std::vector<std::string> calls;
  /// The configuration of each plug-in by key.
  std::map<std::string, models::DataValue> configs;

 private:
  std::shared_ptr<models::EventBus> bus_;
  plugin_manager::Catalogue catalogue_;
  plugin_manager::CoreCallbacks core_callbacks_;
  std::map<std::string, std::shared_ptr<plugin_manager::RunningPlugin>> available_;
  std::map<std::string, std::shared_ptr<plugin_manager::RunningPlugin>> running_;
};

/// Every event of two segments, with its data.
struct RecordedEvent {
  std::string name;
  models::DataValue data;
  /// Item `index` of the data List; Null when the data is no List or is shorter, so that a test
  /// whose events differ fails an assertion instead of crashing.
  models::DataValue item(std::size_t index) const {
    const auto* items = data.if_list();
    return items && index < items->size() ? (*items)[index] : models::DataValue();
  }
};
class EventRecorder {
 public:
  explicit EventRecorder(models::EventBus& bus);
  std::vector<RecordedEvent> events() const;
  std::vector<std::string> names() const;

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::vector<RecordedEvent> events;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

/// A capture window over the process's log records ("LEVEL target: message" lines); also keeps every
/// record of the test, with all levels enabled and the console silent.
class TestLogCapture final : public LogCapture {
 public:
  explicit TestLogCapture(log::Level level = log::Level::Info);
  ~TestLogCapture() override;
  void start_log_capture() override;
  std::string take_captured_logs() override;
  /// "LEVEL message" of the records of `target`.
  std::vector<std::string> lines(std::string_view target = "verifier::verify") const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
  log::SinkHandle handle_;
};

}  // namespace tamso::verifier::testing
