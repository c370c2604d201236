#pragma once
// The resolvers behind binding expressions ${namespace:name}: the environment, the operation itself,
// functions exported by Lua scripts, data sets and value plug-ins, and the ordered list that asks
// them in turn. A resolver that does not know a namespace declines (an empty answer) so that the
// next one is asked; an error answer stops the list.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/binding.h"
#include "models/operation.h"
#include "models/source_file.h"
#include "plugin_manager/plugin_operations.h"
#include "script_engine/script_engine.h"
#include "verifier/loaded_source.h"
#include "verifier/plugin_host.h"

namespace tamso::verifier {

using ResolveAnswer = Result<std::optional<models::DataValue>>;

/// Values a caller hands to a run for the namespace "env", ahead of the process environment, so
/// that a run inside a busy process needs no setenv.
using GivenEnvironment = std::map<std::string, std::string, std::less<>>;

/// The namespace "env": the given value of `name`, else the process environment variable `name`,
/// as a String.
class EnvResolver final : public models::DataResolver {
 public:
  explicit EnvResolver(std::shared_ptr<const GivenEnvironment> given = nullptr) : given_(std::move(given)) {}
  ResolveAnswer resolve_value(std::string_view namespace_, std::string_view name,
                              const std::optional<models::DataValue>& actual_value) override;

 private:
  std::shared_ptr<const GivenEnvironment> given_;
};

/// The empty namespace with the first segment of the dotted name "key", "target", "description",
/// "dataset", "parameters" or "expected" of a copy of the operation; further segments walk into
/// parameters and expected.
class OperationResolver final : public models::DataResolver {
 public:
  explicit OperationResolver(models::Operation operation) : operation_(std::move(operation)) {}
  ResolveAnswer resolve_value(std::string_view namespace_, std::string_view name,
                              const std::optional<models::DataValue>& actual_value) override;

 private:
  ResolveAnswer resolve(std::string_view name) const;
  models::Operation operation_;
};

/// A Lua script source: the namespace it was declared under and its directory ("" when unknown).
struct ScriptEntry {
  std::string namespace_;
  std::string directory;
  bool operator==(const ScriptEntry&) const = default;
};

/// The namespaces of Lua scripts: calls the script's exported function `name` with the actual value.
/// A function that raises an error answers an Error value, not a failure.
class LuaFunctionResolver final : public models::DataResolver {
 public:
  LuaFunctionResolver(std::vector<ScriptEntry> scripts, std::shared_ptr<script_engine::ScriptEngine> engine)
      : scripts_(std::move(scripts)), engine_(std::move(engine)) {}
  ResolveAnswer resolve_value(std::string_view namespace_, std::string_view name,
                              const std::optional<models::DataValue>& actual_value) override;

 private:
  std::vector<ScriptEntry> scripts_;
  std::shared_ptr<script_engine::ScriptEngine> engine_;
};

/// An operation's data set: the source that declares it, its name and the plug-in that loaded it.
struct DataSetRef {
  std::string source;
  std::string name;
  std::string plugin;
  bool operator==(const DataSetRef&) const = default;
};

/// Every namespace, through the data set plug-in's data-sets.resolve-value; "dataset" stands for the
/// operation's own data set. Declines when the plug-in does not run or its call fails.
class DataSetResolver final : public models::DataResolver {
 public:
  DataSetResolver(DataSetRef dataset, std::shared_ptr<PluginHost> host)
      : dataset_(std::move(dataset)), host_(std::move(host)) {}
  ResolveAnswer resolve_value(std::string_view namespace_, std::string_view name,
                              const std::optional<models::DataValue>& actual_value) override;

 private:
  DataSetRef dataset_;
  std::shared_ptr<PluginHost> host_;
};

/// Every namespace, through the values.resolve-value export of each "data-values" provider in turn;
/// the first value or plug-in error wins, failed calls are logged and skipped.
class ValuePluginsResolver final : public models::DataResolver {
 public:
  ValuePluginsResolver(std::optional<models::Operation> operation,
                       std::vector<plugin_manager::ProviderEntry> entries, std::shared_ptr<PluginHost> host)
      : operation_(std::move(operation)), entries_(std::move(entries)), host_(std::move(host)) {}
  ResolveAnswer resolve_value(std::string_view namespace_, std::string_view name,
                              const std::optional<models::DataValue>& actual_value) override;

 private:
  std::optional<models::Operation> operation_;
  std::vector<plugin_manager::ProviderEntry> entries_;
  std::shared_ptr<PluginHost> host_;
};

/// Asks its resolvers in order; the first answer (value or error) wins. Resolvers are shared, so one
/// object may sit in several lists.
class ResolverList final : public models::DataResolver {
 public:
  void add(std::shared_ptr<models::DataResolver> resolver) { resolvers_.push_back(std::move(resolver)); }
  std::size_t size() const { return resolvers_.size(); }
  ResolveAnswer resolve_value(std::string_view namespace_, std::string_view name,
                              const std::optional<models::DataValue>& actual_value) override;

 private:
  std::vector<std::shared_ptr<models::DataResolver>> resolvers_;
};

/// The script entry of a source whose path has the extension "lua" exactly; none otherwise.
std::optional<ScriptEntry> lua_script_source(const models::SourceFile& source);

/// The list for everything resolved at test case level (title, plug-ins, sources): the environment,
/// the document's Lua scripts and the value plug-ins. The empty namespace is not handled here.
ResolverList build_data_resolvers(const std::shared_ptr<PluginHost>& host,
                                  const std::shared_ptr<script_engine::ScriptEngine>& engine,
                                  std::span<const models::SourceFile> sources,
                                  std::shared_ptr<const GivenEnvironment> environment = nullptr);

/// The list for one operation: the environment, the operation, the loaded Lua scripts, the data set
/// when given, and the value plug-ins with the operation.
ResolverList resolve_data_values(const models::Operation& operation, std::span<const LoadedSource> sources,
                                 const std::optional<DataSetRef>& dataset, const std::shared_ptr<PluginHost>& host,
                                 const std::shared_ptr<script_engine::ScriptEngine>& engine,
                                 std::shared_ptr<const GivenEnvironment> environment = nullptr);

}  // namespace tamso::verifier
