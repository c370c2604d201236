#pragma once
// A running plug-in over the component runtime: its manifest, the file it came from, its instance and
// the store that instance lives in. Every export call takes the store lock for its whole duration,
// guest code and the host functions it calls included; a call that would re-enter a plug-in from
// inside its own call is refused (see StoreLock).
//
// Failure policies: the checks (can_load_file, can_load_contents, can_handle_content_type) and
// fire_event log every failure and answer no; every other member returns failures as errors.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/data_value.h"
#include "plugin_manager/plugin_store_data.h"
#include "plugin_manager/running_plugin.h"
#include "plugin_manager/store_lock.h"
#include "plugin_manager/wit/types.h"
#include "support/error.h"
#include "wasm/component/instance.h"
#include "wasm/component/store.h"

namespace tamso::plugin_manager {

/// The answer of a resolve export: none when the plug-in does not handle the name, else its value or
/// its error text as an error.
using ResolveAnswer = std::optional<Result<wit::WitDataValue>>;

class PluginInstance final : public RunningPlugin {
 public:
  /// Use get_manifest, which reads the manifest first.
  PluginInstance(wit::Manifest manifest, std::string path, std::unique_ptr<wasm::component::Store> store,
                 std::shared_ptr<PluginStoreData> data, wasm::component::InstancePtr instance);
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;
  ~PluginInstance() override;

  std::string key() const override { return key_; }
  const wit::Manifest& manifest() const override { return manifest_; }
  /// The manifest name, decoded.
  const std::string& name() const { return name_; }
  /// The file the plug-in was loaded from.
  const std::string& path() const { return path_; }
  /// The 4-character instance id.
  const std::string& id() const { return id_; }

  bool can_load_file(std::string_view file_name, std::string_view extension,
                     std::span<const std::uint8_t> header) override;
  bool can_load_contents(std::string_view content_type, std::span<const std::uint8_t> contents) override;
  bool can_handle_content_type(std::string_view content_type) override;

  Result<wit::TaskResult> prepare_operation(std::string_view source, std::string_view operation_id,
                                            const models::DataValue& parameters) override;
  Result<wit::TaskResult> invoke_operation(std::string_view source, std::string_view operation_id,
                                           std::string_view server_url, const models::DataValue& prepared) override;
  Result<wit::TaskResult> validate_operation(std::string_view source, std::string_view operation_id,
                                             wit::WitDataValue expected, wit::WitDataValue actual) override;
  Result<wit::TaskResult> continue_work(WorkOutcome outcome, wit::WitDataValue reference_data) override;
  Result<wit::TaskResult> data_format(DataFormatOperation operation, wit::WitDataValue input) override;
  Result<wit::OperationsFile> load_operation_file(const LentFile& file, std::optional<std::string> name) override;
  Result<std::vector<std::string>> load_data_set_file(const LentFile& file, std::optional<std::string> name) override;

  /// data-sets.resolve-value with the namespace and the value name.
  Result<ResolveAnswer> resolve_dataset_value(std::string_view namespace_, std::string_view name);
  /// values.resolve-value with the namespace, the value name and the current operation (Null for none).
  Result<ResolveAnswer> resolve_value(std::string_view namespace_, std::string_view name,
                                      const models::DataValue& operation);

  /// event-callback.handler with the event: the plug-in's answer, unpacked. Never fails: problems are
  /// logged and answer none.
  std::optional<models::DataValue> fire_event(std::string_view event, const models::DataValue& data);

  /// Replaces the configuration with a copy of `config`; Null removes it.
  void set_config(const models::DataValue& config);
  /// Sets one key of the configuration. Without a configuration, or with a Null or a value that is no
  /// Map, the configuration becomes the Map {key: value}.
  void set_config_value(std::string_view key, const models::DataValue& value);
  /// A copy of the configuration.
  std::optional<models::DataValue> config();

 private:
  struct ExportCall;
  struct CallFailure;
  /// With `result`, the call's one result goes to it and the answer holds no values.
  std::expected<std::vector<wasm::component::Value>, CallFailure> call_export(
      const ExportCall& call, const std::function<Result<std::vector<wasm::component::Value>>()>& arguments,
      wasm::component::Lifting* result = nullptr);
  bool checked_call(const ExportCall& call,
                    const std::function<Result<std::vector<wasm::component::Value>>()>& arguments);
  Result<wit::TaskResult> task_call(const ExportCall& call,
                                    const std::function<Result<std::vector<wasm::component::Value>>()>& arguments);
  /// The export `function` of `interface`, checked against `type` on its first successful lookup only.
  wasm::component::FuncPtr checked_export(std::string_view interface, std::string_view function,
                                          const wasm::component::FuncTypePtr& type, bool lends_handles) const;
  Result<wasm::component::FuncPtr> typed_export(std::string_view interface, std::string_view function,
                                                const wasm::component::FuncTypePtr& type, bool lends_handles);
  template <typename T>
  Result<T> load_file_call(const ExportCall& call, const LentFile& file, std::optional<std::string> name,
                           const std::function<Result<T>(const wasm::component::Value&)>& convert);
  Result<ResolveAnswer> resolve_call(const ExportCall& call,
                                     const std::function<Result<std::vector<wasm::component::Value>>()>& arguments);

  wit::Manifest manifest_;
  std::string name_;
  std::string key_;
  std::string path_;
  std::string id_;
  std::shared_ptr<PluginStoreData> data_;
  // The store outlives the instance that lives in it.
  std::unique_ptr<wasm::component::Store> store_;
  wasm::component::InstancePtr instance_;
  // Exports whose type matched, so that each call skips the lookup and the type check.
  struct CheckedExport {
    std::string interface;
    std::string function;
    const wasm::component::FuncType* type;
    bool lends_handles;
    wasm::component::FuncPtr func;
  };
  std::vector<CheckedExport> checked_exports_;
  StoreLock lock_;
};

/// "{name}:{version}" of the decoded manifest name and version.
std::string plugin_key(const wit::Manifest& manifest);

/// Reads the manifest of a just-instantiated plug-in and builds its PluginInstance, which then owns
/// the store. Fails with "Failed to get the export for tamso:plugins/plugin-manifest", "Failed to get
/// the get-manifest export for tamso:plugins/plugin-manifest", or the runtime's type or call error.
/// The store data's name becomes the manifest name.
Result<std::shared_ptr<PluginInstance>> get_manifest(wasm::component::InstancePtr instance,
                                                     std::unique_ptr<wasm::component::Store> store,
                                                     std::shared_ptr<PluginStoreData> data, std::string path);

/// The id aliases of an operation: the "idAlias" entry of its metadata Map, a List giving each
/// element's text and any other value its text; none without a Map or without the key.
std::optional<std::vector<std::string>> operation_display_name(const models::DataValue& metadata);

}  // namespace tamso::plugin_manager
