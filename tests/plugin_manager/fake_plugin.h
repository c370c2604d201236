#pragma once
// A scripted running plug-in and a directory of them, standing in for component instances.

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "plugin_manager/plugin_directory.h"
#include "plugin_manager/running_plugin.h"
#include "plugin_manager/wit/string_value.h"
#include "plugin_manager/wit/value_tree.h"

namespace tamso::plugin_manager::testing {

inline wit::WitDataValue pack(const models::DataValue& value) { return *wit::pack_data_value(value); }
inline models::DataValue unpack(const wit::WitDataValue& tree) { return *wit::unpack_data_value(tree); }
inline models::DataValue str(std::string text) { return models::DataValue::string(std::move(text)); }
inline models::DataValue map_of(std::initializer_list<std::pair<const std::string, models::DataValue>> entries) {
  return models::DataValue::map(models::DataMap(entries));
}

inline wit::TaskResult completed_ok(const models::DataValue& value) {
  return {wit::CompletedResult(std::tuple<wit::WitDataValue>(pack(value)))};
}
inline wit::TaskResult completed_err(const models::DataValue& value) {
  return {wit::CompletedResult(std::unexpect, pack(value))};
}
inline wit::TaskResult forward_to(std::string capability, std::string key, std::string operation,
                                  const models::DataValue& data = {}) {
  return {wit::ForwardParams{std::move(capability), std::move(key), std::move(operation), pack(data)}};
}
inline wit::TaskResult yield_to(std::string capability, std::string key, std::string operation,
                                const models::DataValue& data, const models::DataValue& reference) {
  return {wit::YieldParams{std::move(capability), std::move(key), std::move(operation), pack(data), pack(reference)}};
}

/// A capability entry with string metadata pairs.
inline wit::CapabilityEntry capability(std::uint16_t code, std::string key,
                                       std::vector<std::pair<std::string, models::DataValue>> metadata = {}) {
  wit::CapabilityEntry entry{wit::string_value_from_str(key), code, {}};
  for (auto& [name, value] : metadata) entry.metadata.emplace_back(wit::string_value_from_str(name), pack(value));
  return entry;
}

inline wit::Manifest manifest(std::string name, std::string version, std::vector<wit::CapabilityEntry> capabilities = {}) {
  wit::Manifest result;
  result.name = wit::string_value_from_str(name);
  result.version = wit::string_value_from_str(version);
  result.capabilities = std::move(capabilities);
  return result;
}

/// What a continue-work call received.
struct ContinueCall {
  WorkOutcome outcome;
  models::DataValue reference;
};

class FakePlugin : public RunningPlugin {
 public:
  FakePlugin(std::string name, std::string version, std::vector<wit::CapabilityEntry> capabilities = {})
      : manifest_(testing::manifest(std::move(name), std::move(version), std::move(capabilities))) {}

  std::string key() const override {
    return fmt::format("{}:{}", wit::decode_string_value(manifest_.name), wit::decode_string_value(manifest_.version));
  }
  const wit::Manifest& manifest() const override { return manifest_; }

  bool can_load_file(std::string_view file_name, std::string_view extension,
                     std::span<const std::uint8_t> header) override {
    calls.push_back(fmt::format("can_load_file({}, {}, {} bytes)", file_name, extension, header.size()));
    return on_can_load_file && on_can_load_file(file_name, extension);
  }
  bool can_load_contents(std::string_view content_type, std::span<const std::uint8_t> contents) override {
    calls.push_back(fmt::format("can_load_contents({}, {} bytes)", content_type, contents.size()));
    return on_can_load_contents && on_can_load_contents(content_type);
  }
  bool can_handle_content_type(std::string_view content_type) override {
    calls.push_back(fmt::format("supports({})", content_type));
    return on_supports && on_supports(content_type);
  }
  Result<wit::TaskResult> prepare_operation(std::string_view source, std::string_view operation_id,
                                            const models::DataValue& parameters) override {
    calls.push_back(fmt::format("prepare({}, {}, {})", source, operation_id, parameters.to_string()));
    return on_operation();
  }
  Result<wit::TaskResult> invoke_operation(std::string_view source, std::string_view operation_id,
                                           std::string_view server_url, const models::DataValue& prepared) override {
    calls.push_back(fmt::format("invoke({}, {}, {}, {})", source, operation_id, server_url, prepared.to_string()));
    return on_operation();
  }
  Result<wit::TaskResult> validate_operation(std::string_view source, std::string_view operation_id,
                                             wit::WitDataValue expected, wit::WitDataValue actual) override {
    calls.push_back(fmt::format("validate({}, {}, {}, {})", source, operation_id, unpack(expected).to_string(),
                                unpack(actual).to_string()));
    return on_operation();
  }
  Result<wit::TaskResult> continue_work(WorkOutcome outcome, wit::WitDataValue reference_data) override {
    calls.push_back("continue_work");
    continued.push_back({outcome, unpack(reference_data)});
    if (!on_continue) return fail("no continue-work scripted");
    return on_continue(continued.back());
  }
  Result<wit::TaskResult> data_format(DataFormatOperation operation, wit::WitDataValue input) override {
    static constexpr const char* kNames[] = {"parse", "validate", "construct"};
    calls.push_back(fmt::format("{}({})", kNames[static_cast<int>(operation)], unpack(input).to_string()));
    if (!on_data_format) return fail("no data-format work scripted");
    return on_data_format(operation, unpack(input));
  }
  Result<wit::OperationsFile> load_operation_file(const LentFile& file, std::optional<std::string> name) override {
    lent.push_back(file);
    calls.push_back(fmt::format("load_operation_file({})", name.value_or("-")));
    if (!on_load_operations) return fail("no operation file scripted");
    return on_load_operations();
  }
  Result<std::vector<std::string>> load_data_set_file(const LentFile& file, std::optional<std::string> name) override {
    lent.push_back(file);
    calls.push_back(fmt::format("load_data_set_file({})", name.value_or("-")));
    if (!on_load_data_sets) return fail("no data set file scripted");
    return on_load_data_sets();
  }

  std::function<bool(std::string_view, std::string_view)> on_can_load_file;
  std::function<bool(std::string_view)> on_can_load_contents;
  std::function<bool(std::string_view)> on_supports;
  std::function<Result<wit::TaskResult>()> on_operation = [] { return completed_ok(models::DataValue()); };
  std::function<Result<wit::TaskResult>(const ContinueCall&)> on_continue;
  std::function<Result<wit::TaskResult>(DataFormatOperation, const models::DataValue&)> on_data_format;
  std::function<Result<wit::OperationsFile>()> on_load_operations;
  std::function<Result<std::vector<std::string>>()> on_load_data_sets;

  std::vector<std::string> calls;
  std::vector<ContinueCall> continued;
  std::vector<LentFile> lent;

 private:
  wit::Manifest manifest_;
};

/// Running plug-ins by key; an owner without a version finds the plug-in of that name.
class FakeDirectory : public PluginDirectory {
 public:
  std::shared_ptr<FakePlugin> add(std::shared_ptr<FakePlugin> plugin) {
    plugins_[plugin->key()] = plugin;
    return plugin;
  }
  std::shared_ptr<RunningPlugin> find_plugin(std::string_view owner) override {
    lookups.emplace_back(owner);
    if (auto found = plugins_.find(std::string(owner)); found != plugins_.end()) return found->second;
    if (owner.find(':') != std::string_view::npos) return nullptr;
    for (const auto& [key, plugin] : plugins_) {
      if (key.starts_with(fmt::format("{}:", owner))) return plugin;
    }
    return nullptr;
  }

  std::vector<std::string> lookups;

 private:
  std::map<std::string, std::shared_ptr<FakePlugin>> plugins_;
};

}  // namespace tamso::plugin_manager::testing
