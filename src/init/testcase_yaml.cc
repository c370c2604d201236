/*
 * Builds a YamlNode tree from a test case or data set document and passes it to write_yaml, which
 * turns the tree into text. Small helpers each make the node for one part, and the two public
 * functions join the parts in the order in which the keys appear in the file. Nothing is written
 * until the whole tree stands, so a source path that fails its check yields an error and no
 * partial text. Data values from hash maps are sorted on the way, while JSON data keeps the order
 * it came in.
 */
#include "init/testcase_yaml.h"

#include <algorithm>

#include "init/yaml_writer.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"

namespace tamso::init {

namespace {

using models::DataValue;

YamlNode text_node(std::string text) { return {std::move(text)}; }

// Recurses through lists and maps, so the tree is as deep as the value. The switch names its kinds
// without a default; a kind outside those cases falls through to the null node at the end.
YamlNode data_node(const DataValue& value) {
  switch (value.kind()) {
    case DataValue::Kind::Null:
      return {};
    case DataValue::Kind::Map: {
      const auto& map = *value.if_map();
      // Sorting pointers leaves the map untouched and copies no values. std::string compares as
      // unsigned bytes, so "Z" comes before "a" and non-ASCII keys come after ASCII ones.
      std::vector<const std::pair<const std::string, DataValue>*> entries;
      for (const auto& entry : map) entries.push_back(&entry);
      std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
      YamlNode node = YamlNode::map();
      for (const auto* entry : entries) node.add(entry->first, data_node(entry->second));
      return node;
    }
    case DataValue::Kind::List: {
      YamlNode::Items items;
      for (const DataValue& item : *value.if_list()) items.push_back(data_node(item));
      return {std::move(items)};
    }
    case DataValue::Kind::String:
      return text_node(*value.if_string());
    case DataValue::Kind::Integer:
      return {*value.if_integer()};
    case DataValue::Kind::UInteger:
      return {*value.if_uinteger()};
    case DataValue::Kind::Double:
      return {*value.if_double()};
    case DataValue::Kind::Boolean:
      return {*value.if_boolean()};
    case DataValue::Kind::Bytes:
      return {YamlNode::Binary{value.if_bytes()->data()}};
    case DataValue::Kind::Error:
      // An error has no scalar form here, so it becomes a map with the single key "error" holding
      // its message.
      return YamlNode::map().add("error", text_node(value.if_error()->message));
  }
  return {};
}

// Unlike data_node, this does not sort: ordered_json iterates its members in insertion order, and
// that order reaches the file.
YamlNode json_node(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::boolean:
      return {value.get<bool>()};
    case nlohmann::ordered_json::value_t::number_integer:
      return {value.get<std::int64_t>()};
    // Signed and unsigned stay apart because a value such as 18446744073709551615 does not fit
    // std::int64_t and would change if read through it.
    case nlohmann::ordered_json::value_t::number_unsigned:
      return {value.get<std::uint64_t>()};
    case nlohmann::ordered_json::value_t::number_float:
      return {value.get<double>()};
    case nlohmann::ordered_json::value_t::string:
      return text_node(value.get<std::string>());
    case nlohmann::ordered_json::value_t::array: {
      YamlNode::Items items;
      for (const auto& item : value) items.push_back(json_node(item));
      return {std::move(items)};
    }
    case nlohmann::ordered_json::value_t::object: {
      YamlNode node = YamlNode::map();
      for (const auto& [key, item] : value.items()) node.add(key, json_node(item));
      return node;
    }
    // Covers null as well as the two types YAML data has no case for here, binary and discarded;
    // each becomes null.
    default:
      return {};
  }
}

// An absent text gives a null node, so the key is still written, as in "header: null". Callers
// that want the key left out test the optional themselves.
YamlNode optional_text(const std::optional<std::string>& text) { return text ? text_node(*text) : YamlNode{}; }

// The keys of operation data go into the enclosing map.
void add_operation_data(YamlNode& map, const models::OperationData& data) {
  // Absent fields add no key at all. The order of these lines is the order in the file.
  if (data.dataset) map.add("dataset", text_node(data.dataset->value));
  if (data.parameters) map.add("parameters", data_node(data.parameters->value));
  if (data.ignore) map.add("ignore", data_node(data.ignore->value));
  if (data.expected) map.add("expected", data_node(data.expected->value));
  if (data.options) {
    // The map is added even when no option inside it is set, so options that are present but empty
    // come out as "{}" and stay distinct from absent ones.
    YamlNode options = YamlNode::map();
    if (data.options->follow_redirects) options.add("followRedirects", {*data.options->follow_redirects});
    map.add("options", std::move(options));
  }
}

YamlNode text_list(const auto& texts) {
  YamlNode::Items items;
  for (const std::string& text : texts) items.push_back(text_node(text));
  return {std::move(items)};
}

// The one helper that can fail.
Result<YamlNode> source_node(const models::SourceFile& source) {
  YamlNode node = YamlNode::map().add("name", text_node(source.name));
  if (source.path) {
    const std::string& path = source.path->native();
    // A native path is raw bytes, while the writer decodes all text as UTF-8, so the check has to
    // come before the path becomes a node.
    if (!utf8::is_valid(path)) return fail("path contains invalid UTF-8 characters");
    node.add("path", text_node(path));
  }
  if (source.uri) node.add("uri", text_node(*source.uri));
  if (source.auth) {
    // Once there is an auth block its four keys are all written, the unset ones as null. The
    // secret is copied as it stands in the document, so a value that must not reach the file has
    // to be replaced by a binding before this point.
    node.add("auth", YamlNode::map()
                         .add("scheme", optional_text(source.auth->scheme))
                         .add("header", optional_text(source.auth->header))
                         .add("username", optional_text(source.auth->username))
                         .add("secret", text_node(source.auth->secret)));
  }
  return node;
}

YamlNode operation_node(const models::Operation& operation) {
  YamlNode node = YamlNode::map().add("target", text_node(operation.target));
  if (operation.description) node.add("description", text_node(*operation.description));
  // Puts the data keys beside "target" in the same map rather than under a key of their own.
  add_operation_data(node, operation.data);
  // Empty lists are left out here, so an empty include list and one that was never given produce
  // the same text.
  if (!operation.include.empty()) node.add("include", text_list(operation.include));
  if (!operation.exclude.empty()) node.add("exclude", text_list(operation.exclude));
  if (!operation.tags.empty()) node.add("tags", text_list(operation.tags));
  if (operation.sequence) node.add("sequence", {*operation.sequence});
  return node;
}

}  // namespace

Result<std::string> test_case_to_yaml(const models::V1TestCaseDocument& document) {
  YamlNode root = YamlNode::map().add("tamso-testcase-file", text_node("v1"));
  if (const auto title = document.title()) root.add("title", text_node(*title));
  if (const auto sources = document.sources(); !sources.empty()) {
    YamlNode::Items items;
    // TRY leaves the function with the first source's error, and the nodes built so far are
    // dropped.
    for (const auto& source : sources) items.push_back(TRY(source_node(source)));
    root.add("sources", {std::move(items)});
  }
  if (const auto plugins = document.plugins(); !plugins.empty()) {
    YamlNode::Items items;
    for (const auto& plugin : plugins) {
      YamlNode entry = YamlNode::map().add("name", text_node(plugin.name));
      if (plugin.version) entry.add("version", text_node(*plugin.version));
      if (plugin.config) entry.add("config", data_node(*plugin.config));
      items.push_back(std::move(entry));
    }
    root.add("plugins", {std::move(items)});
  }
  if (const auto global = document.global()) {
    // A hash map: written in byte order of the names, so that the same document gives the same text.
    std::vector<const std::pair<const std::string, models::GlobalData>*> entries;
    for (const auto& entry : *global) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    YamlNode node = YamlNode::map();
    for (const auto* entry : entries) {
      // "apply" is written for both true and false, ahead of the data keys that share its map.
      YamlNode data = YamlNode::map().add("apply", {entry->second.apply});
      add_operation_data(data, entry->second.data);
      node.add(entry->first, std::move(data));
    }
    root.add("global", std::move(node));
  }
  // Present even without operations, where it reads "operations: {}". The entries follow the
  // iteration order of operation_map(); unlike the global data they are not sorted here.
  YamlNode operations = YamlNode::map();
  for (const auto& [key, operation] : document.operation_map()) operations.add(key, operation_node(operation));
  root.add("operations", std::move(operations));
  return write_yaml(root);
}

Result<std::string> dataset_to_yaml(const DataSetDocument& document) {
  YamlNode::Items entries;
  for (const DataSetEntry& entry : document.datasets) {
    // Data that is not a JSON object, null included, is replaced by an empty map, so "data" is a
    // mapping in each entry.
    YamlNode data = entry.data.is_object() ? json_node(entry.data) : YamlNode::map();
    entries.push_back(YamlNode::map().add("name", text_node(entry.name)).add("data", std::move(data)));
  }
  return write_yaml(YamlNode::map()
                        .add("tamso-dataset-file", text_node(document.file_version))
                        .add("datasets", {std::move(entries)}));
}

}  // namespace tamso::init
