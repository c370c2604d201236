/*
 * Holds a version 1 document and gives it out as a data value or as a diagnostic string. The data
 * value is built from the bottom up: small helpers turn sources, plug-ins and operations into
 * JSON, which is converted once at the end. Operations and global entries share the helper for
 * their common fields. Absent optional fields leave their key out, except inside a source's
 * credentials, where they become null. Source spans are not carried into the data value.
 */
#include "models/test_case_document.h"

#include <algorithm>

#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "models/debug_text.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::models {

namespace {

using Json = nlohmann::json;

// The document form is written as JSON first and read back, so that every value takes the shape
// the JSON conversion gives it (a sequence of 3 becomes UInteger, Bytes a list of numbers).
void put_data(Json& out, const OperationData& data) {
  if (data.dataset) out["dataset"] = data.dataset->value;
  if (data.parameters) out["parameters"] = data.parameters->value.to_json();
  if (data.ignore) out["ignore"] = data.ignore->value.to_json();
  if (data.expected) out["expected"] = data.expected->value.to_json();
  // Options given without followRedirects still appear, as an empty object, which keeps them apart
  // from options that are absent.
  if (data.options) {
    Json options = Json::object();
    if (data.options->follow_redirects) options["followRedirects"] = *data.options->follow_redirects;
    out["options"] = std::move(options);
  }
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Fails only on a path that is not valid UTF-8. A file system path can hold arbitrary bytes,
// whereas JSON text has to be UTF-8.
Result<Json> source_json(const SourceFile& source) {
  Json out = {{"name", source.name}};
  if (source.path) {
    const std::string path = source.path->string();
    if (!utf8::is_valid(path)) return fail("path contains invalid UTF-8 characters");
    out["path"] = path;
  }
  if (source.uri) out["uri"] = *source.uri;
  if (source.auth) {
    // A list of pairs that each start with a string becomes a JSON object, here with all four keys
    // even when a field is absent.
    out["auth"] = {{"scheme", optional_text(source.auth->scheme)},
                   {"header", optional_text(source.auth->header)},
                   {"username", optional_text(source.auth->username)},
                   {"secret", source.auth->secret}};
  }
  return out;
}

Json plugin_json(const PluginDependency& plugin) {
  Json out = {{"name", plugin.name}};
  if (plugin.version) out["version"] = *plugin.version;
  if (plugin.config) out["config"] = plugin.config->to_json();
  return out;
}

Json operation_json(const Operation& operation) {
  Json out = {{"target", operation.target}};
  if (operation.description) out["description"] = *operation.description;
  put_data(out, operation.data);
  if (!operation.include.empty()) out["include"] = operation.include;
  if (!operation.exclude.empty()) out["exclude"] = operation.exclude;
  if (!operation.tags.empty()) out["tags"] = std::vector<std::string>(operation.tags.begin(), operation.tags.end());
  if (operation.sequence) {
    // The sign is checked before the cast: 3 goes out as an unsigned number and -2 stays signed,
    // whereas -2 cast to 64 bits would become 18446744073709551614.
    if (*operation.sequence < 0) out["sequence"] = *operation.sequence;
    else out["sequence"] = static_cast<std::uint64_t>(*operation.sequence);
  }
  return out;
}

std::string debug_sequence(const auto& items) {
  std::vector<std::string> shown;
  for (const auto& item : items) shown.push_back(item.to_debug_string());
  return fmt::format("[{}]", fmt::join(shown, ", "));
}

}  // namespace

V1TestCaseDocument::V1TestCaseDocument(std::string tamso_testcase_file, std::optional<std::string> title,
                                       std::vector<SourceFile> sources, std::optional<GlobalMap> global,
                                       OperationMap operations, std::vector<PluginDependency> plugins)
    : tamso_testcase_file_(std::move(tamso_testcase_file)),
      title_(std::move(title)),
      sources_(std::move(sources)),
      global_(std::move(global)),
      operations_(std::move(operations)),
      plugins_(std::move(plugins)) {}

bool V1TestCaseDocument::operator==(const V1TestCaseDocument& other) const {
  // Global entries compare equal whatever their iteration order. The header is compared as
  // written, so documents headed "v1" and "v1.0" differ even if all else matches.
  return tamso_testcase_file_ == other.tamso_testcase_file_ && title_ == other.title_ && sources_ == other.sources_ &&
         global_ == other.global_ && operations_ == other.operations_ && plugins_ == other.plugins_;
}

std::vector<Operation> V1TestCaseDocument::operations() const {
  std::vector<Operation> all;
  all.reserve(operations_.size());
  // The map key is dropped here, but the order of the result still follows it.
  for (const auto& [key, operation] : operations_) all.push_back(operation);
  return all;
}

DataValue V1TestCaseDocument::to_data_value() const {
  // A fixed text: a document headed "v1.2" also says "v1" here, while tamso_testcase_file() has
  // the value as written.
  Json out = {{"tamso-testcase-file", "v1"}};
  if (title_) out["title"] = *title_;
  // Empty sources and plug-ins leave their key out, whereas an empty operation map and a present
  // but empty global map are written as {}.
  if (!sources_.empty()) {
    Json sources = Json::array();
    for (const SourceFile& source : sources_) {
      auto json = source_json(source);
      if (!json) return DataValue::error(json.error().full());
      sources.push_back(std::move(*json));
    }
    out["sources"] = std::move(sources);
  }
  if (!plugins_.empty()) {
    Json plugins = Json::array();
    for (const PluginDependency& plugin : plugins_) plugins.push_back(plugin_json(plugin));
    out["plugins"] = std::move(plugins);
  }
  if (global_) {
    Json global = Json::object();
    for (const auto& [name, entry] : *global_) {
      Json json = {{"apply", entry.apply}};
      put_data(json, entry.data);
      global[name] = std::move(json);
    }
    out["global"] = std::move(global);
  }
  Json operations = Json::object();
  for (const auto& [key, operation] : operations_) operations[key] = operation_json(operation);
  out["operations"] = std::move(operations);
  return DataValue::from_json(out);
}

std::string V1TestCaseDocument::to_debug_string() const {
  std::string global = "None";
  if (global_) {
    // Sorted, so that the form is the same from run to run.
    std::vector<std::string> names;
    for (const auto& [name, entry] : *global_) names.push_back(name);
    std::sort(names.begin(), names.end());
    std::vector<std::string> shown;
    // Each name was taken from this same map, so at() cannot throw.
    for (const std::string& name : names) shown.push_back(detail::debug_quote(name) + ": " + global_->at(name).to_debug_string());
    global = fmt::format("Some({{{}}})", fmt::join(shown, ", "));
  }
  std::vector<std::string> operations;
  // OperationMap is already ordered by key, so these need no sort.
  for (const auto& [key, operation] : operations_) operations.push_back(detail::debug_quote(key) + ": " + operation.to_debug_string());
  // In the format string {{ and }} print single braces, so {{{}}} puts the joined operations
  // between one pair of them.
  return fmt::format(
      "V1TestCaseDocument {{ tamso_testcase_file: {}, title: {}, sources: {}, global: {}, operations: {{{}}}, plugins: {} }}",
      detail::debug_quote(tamso_testcase_file_), detail::debug_optional(title_), debug_sequence(sources_), global,
      fmt::join(operations, ", "), debug_sequence(plugins_));
}

}  // namespace tamso::models
