/*
 * Answers requests for a value by namespace and name through a chain of resolvers. Each resolver
 * returns a value, an error, or an empty optional to decline; ResolverList asks them in the order
 * they were added and stops at the first value or error. That order is therefore the priority, and
 * it is set by the two builder functions at the end: build_data_resolvers works without an
 * operation, resolve_data_values for one operation and perhaps its data set. The resolvers that
 * need the plug-in host or the script engine share it by pointer.
 */
#include "verifier/data_resolvers.h"

#include <cstdlib>
#include <variant>

#include <fmt/format.h>

#include "models/data_path.h"
#include "plugin_manager/wit/string_value.h"
#include "plugin_manager/wit/value_tree.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"
#include "verifier/run_helpers.h"

namespace tamso::verifier {

using models::DataValue;

namespace {

constexpr std::string_view kTarget = "verifier::data_resolvers";

// An empty optional is not an error: it tells ResolverList to ask the next resolver.
ResolveAnswer declined() { return std::optional<DataValue>(); }
ResolveAnswer answer(DataValue value) { return std::optional<DataValue>(std::move(value)); }

/// The raw bytes quoted, with every byte that is not printable ASCII escaped as \xNN.
std::string quoted_raw(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Quotes and backslashes are escaped too, so the result can be read back without doubt: the
    // bytes a, " and 0xFF become "a\"\xFF" with the outer quotes.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += fmt::format("\\x{:02X}", byte);
    }
  }
  return out + "\"";
}

// A known field without a value is answered with null rather than declined, so later resolvers are
// not asked for it.
DataValue optional_text(const std::optional<std::string>& text) {
  return text ? DataValue::string(*text) : DataValue::null();
}

/// A plug-in's resolve-value answer as the resolver's answer: a value unpacked, none declined, the
/// plug-in's error passed on.
ResolveAnswer from_plugin_answer(PluginResolveAnswer plugin_answer) {
  if (!plugin_answer) return declined();
  if (!*plugin_answer) return std::unexpected(std::move(plugin_answer->error()));
  // A value that cannot be unpacked leaves here as an error, which ends the search like the
  // plug-in's own error does.
  return answer(TRY(plugin_manager::wit::unpack_data_value(**plugin_answer)));
}

}  // namespace

ResolveAnswer EnvResolver::resolve_value(std::string_view namespace_, std::string_view name,
                                         const std::optional<DataValue>&) {
  if (namespace_ != "env") return declined();
  if (given_) {
    // The given environment wins; the process's own is read just for names it lacks.
    if (const auto found = given_->find(name); found != given_->end()) return answer(DataValue::string(found->second));
  }
  const std::string variable(name);
  // getenv reads its argument up to the first NUL, so a name such as "A\0B" would fetch the
  // variable A. It is treated as not found instead.
  const char* value = variable.find('\0') == std::string::npos ? std::getenv(variable.c_str()) : nullptr;
  // Inside "env" a missing variable is an error, not a refusal, so no later resolver gets to
  // supply it.
  if (value == nullptr) return fail("Did not find env variable '{}': environment variable not found", name);
  if (!utf8::is_valid(value)) {
    return fail("Did not find env variable '{}': environment variable was not valid unicode: {}", name,
                quoted_raw(value));
  }
  return answer(DataValue::string(value));
}

ResolveAnswer OperationResolver::resolve_value(std::string_view namespace_, std::string_view name,
                                               const std::optional<DataValue>& actual_value) {
  if (!namespace_.empty()) return declined();
  // Asked once and kept, so that the entry and return lines appear together, and the debug texts
  // are not built when tracing is off.
  const bool traced = log::enabled(log::Level::Trace, kTarget);
  if (traced)
    log::write(log::Level::Trace, kTarget,
               {{"namespace", std::string(namespace_)},
                {"name", std::string(name)},
                {"_actual_value", actual_value ? actual_value->to_debug_string() : "None"}},
               "resolve_value");
  ResolveAnswer result = resolve(name);
  if (traced) {
    std::string shown = !result ? fmt::format("Err({:#})", result.error())
                        : *result ? fmt::format("Some({})", (*result)->to_debug_string())
                                  : std::string("None");
    log::write(log::Level::Trace, kTarget, {{"return", shown}}, "resolve_value");
  }
  return result;
}

ResolveAnswer OperationResolver::resolve(std::string_view name) const {
  const std::vector<std::string> segments = resolve_value_helper(name);
  // The code below takes the first segment unchecked, so it relies on resolve_value_helper
  // returning at least one.
  const std::string& first = segments.front();
  if (first == "key") return answer(DataValue::string(operation_.key));
  if (first == "target") return answer(DataValue::string(operation_.target));
  if (first == "description") return answer(optional_text(operation_.description));
  if (first == "dataset") {
    return answer(operation_.data.dataset ? DataValue::string(operation_.data.dataset->value) : DataValue::null());
  }
  // Two levels of absence: a null pointer means the name is no part of the operation and is
  // declined, while an empty optional means the part was left out and is answered with null.
  const std::optional<models::WithSpan<DataValue>>* part = nullptr;
  if (first == "parameters") part = &operation_.data.parameters;
  if (first == "expected") part = &operation_.data.expected;
  if (part == nullptr) return declined();
  const DataValue value = *part ? (*part)->value : DataValue::null();
  // A bare name gives the whole value. A path into a null part gives null as well, without
  // evaluating the path.
  if (segments.size() == 1 || value.is_null()) return answer(value);
  // The first segment chose the part and the rest lead into it: "expected", "a", "b" evaluates the
  // path "a", "b" in the expected value. The views point into `segments`, which lives until the
  // return.
  std::vector<std::string_view> path(segments.begin() + 1, segments.end());
  return answer(TRY(models::evaluate_data_expression(value, path)));
}

ResolveAnswer LuaFunctionResolver::resolve_value(std::string_view namespace_, std::string_view name,
                                                 const std::optional<DataValue>& actual_value) {
  const bool known = std::any_of(scripts_.begin(), scripts_.end(),
                                 [&](const ScriptEntry& script) { return script.namespace_ == namespace_; });
  // A namespace is a script's name here; without a matching script or an engine the request passes
  // to the next resolver.
  if (!known || !engine_) return declined();
  script_engine::ExportedCallOutcome outcome = engine_->call_exported_function(namespace_, name, actual_value);
  if (auto* value = std::get_if<script_engine::ExportedCallOutcome::Value>(&outcome.result)) {
    return answer(std::move(value->value));
  }
  if (auto* raised = std::get_if<script_engine::ExportedCallOutcome::ScriptError>(&outcome.result)) {
    // An error raised by the script becomes a value of the error kind, so the caller receives an
    // answer. A call that could not be carried out is returned as a failure below.
    return answer(DataValue::error(std::move(raised->message)));
  }
  // std::get throws for any other kind, so a new kind of outcome needs its own branch above this
  // line.
  const auto& failure = std::get<script_engine::ExportedCallOutcome::Failure>(outcome.result);
  return fail("Failed to execute script function '{}:{}': {}", namespace_, name, failure.error.message());
}

ResolveAnswer DataSetResolver::resolve_value(std::string_view namespace_, std::string_view name,
                                             const std::optional<DataValue>&) {
  std::shared_ptr<plugin_manager::RunningPlugin> plugin = host_->services().plugins.find_plugin(dataset_.plugin);
  // A missing plug-in and a failed call are logged and declined, which leaves later resolvers
  // their turn. An error that the plug-in itself answers with goes through from_plugin_answer and
  // ends the search.
  if (!plugin) {
    log::debug(kTarget, "Failed to locate plugin with name '{}'", dataset_.plugin);
    return declined();
  }
  // "dataset" stands for the current data set, whatever its name; any other namespace is passed to
  // the plug-in as it is.
  const std::string_view asked = namespace_ == "dataset" ? std::string_view(dataset_.name) : namespace_;
  auto plugin_answer = host_->resolve_dataset_value(*plugin, asked, name);
  if (!plugin_answer) {
    log::warn(kTarget, "Failed to call plugin {}: {}", dataset_.plugin, plugin_answer.error().message());
    return declined();
  }
  return from_plugin_answer(std::move(*plugin_answer));
}

ResolveAnswer ValuePluginsResolver::resolve_value(std::string_view namespace_, std::string_view name,
                                                  const std::optional<DataValue>&) {
  for (const auto& [plugin, entry] : entries_) {
    if (!plugin) continue;
    const DataValue operation = operation_ ? operation_->to_data_value() : DataValue::null();
    auto plugin_answer = host_->resolve_value(*plugin, namespace_, name, operation);
    // Two results are nested here: the outer one tells whether the call worked, the inner one what
    // the plug-in answered. A failed call or an empty answer moves on to the next plug-in; the
    // first value or error is final.
    if (!plugin_answer) {
      log::warn(kTarget, "Plugin '{}' failed to resolve value: {}",
                plugin_manager::wit::decode_string_value(plugin->manifest().name), plugin_answer.error().message());
      continue;
    }
    if (!*plugin_answer) continue;
    return from_plugin_answer(std::move(*plugin_answer));
  }
  return declined();
}

ResolveAnswer ResolverList::resolve_value(std::string_view namespace_, std::string_view name,
                                          const std::optional<DataValue>& actual_value) {
  for (const auto& resolver : resolvers_) {
    ResolveAnswer result = resolver->resolve_value(namespace_, name, actual_value);
    // `!result` is an error and `*result` a present value. A null DataValue is present too, so it
    // also ends the search.
    if (!result || *result) return result;
  }
  return declined();
}

std::optional<ScriptEntry> lua_script_source(const models::SourceFile& source) {
  // The extension is compared exactly, so "a.LUA" does not count as a script.
  if (!source.path || source.path->extension() != ".lua") return std::nullopt;
  // A native path need not be valid UTF-8, hence the lossy conversion of the directory.
  return ScriptEntry{source.name, utf8::lossy(source.path->parent_path().native())};
}

namespace {

void add_value_plugins(ResolverList& list, const std::optional<models::Operation>& operation,
                       const std::shared_ptr<PluginHost>& host) {
  if (!host) return;
  auto entries = plugin_manager::entries_with_capability(host->services(), "data-values");
  // Without a plug-in that offers values, no resolver is added.
  if (entries.empty()) return;
  list.add(std::make_shared<ValuePluginsResolver>(operation, std::move(entries), host));
}

}  // namespace

ResolverList build_data_resolvers(const std::shared_ptr<PluginHost>& host,
                                  const std::shared_ptr<script_engine::ScriptEngine>& engine,
                                  std::span<const models::SourceFile> sources,
                                  std::shared_ptr<const GivenEnvironment> environment) {
  ResolverList list;
  // EnvResolver claims the namespace "env" entirely, so a script or plug-in of that name is never
  // asked in this chain.
  list.add(std::make_shared<EnvResolver>(std::move(environment)));
  std::vector<ScriptEntry> scripts;
  for (const auto& source : sources) {
    if (auto entry = lua_script_source(source)) scripts.push_back(std::move(*entry));
  }
  if (!scripts.empty()) list.add(std::make_shared<LuaFunctionResolver>(std::move(scripts), engine));
  // No operation exists at this point, so the plug-ins are passed null in its place.
  add_value_plugins(list, std::nullopt, host);
  return list;
}

ResolverList resolve_data_values(const models::Operation& operation, std::span<const LoadedSource> sources,
                                 const std::optional<DataSetRef>& dataset, const std::shared_ptr<PluginHost>& host,
                                 const std::shared_ptr<script_engine::ScriptEngine>& engine,
                                 std::shared_ptr<const GivenEnvironment> environment) {
  ResolverList list;
  list.add(std::make_shared<EnvResolver>(std::move(environment)));
  list.add(std::make_shared<OperationResolver>(operation));
  std::vector<ScriptEntry> scripts;
  for (const auto& source : sources) {
    // Scripts are recognised by how the source was loaded, not by its file extension as in
    // build_data_resolvers.
    if (std::holds_alternative<plugin_manager::LuaScriptDetails>(source.loaded.details)) {
      // The resolver matches on the script's name alone, so the directory is left empty.
      scripts.push_back(ScriptEntry{source.name, ""});
    }
  }
  if (!scripts.empty()) list.add(std::make_shared<LuaFunctionResolver>(std::move(scripts), engine));
  // Added ahead of the general value plug-ins, so the operation's own data set answers first.
  if (dataset && host) list.add(std::make_shared<DataSetResolver>(*dataset, host));
  add_value_plugins(list, operation, host);
  return list;
}

}  // namespace tamso::verifier
