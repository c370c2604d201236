/*
 * Builds a version 1 document from the root YAML node, going down through sources, global entries,
 * operations and plug-ins, and stops at the first fault. Two styles of reading meet here: strict
 * fields fail on a node of the wrong kind, while fields read through text_of are simply absent
 * when they give no text. Operations and global entries share parse_operation_data. The YAML tree
 * has to outlive the parse, since helpers pass pointers into it, but the finished document holds
 * values of its own.
 */
#include "models/testcases/v1_parser.h"

#include <unicode/uchar.h>

#include "models/testcases/report.h"
#include "models/testcases/yaml_nodes.h"
#include "models/yaml_conversion.h"
#include "support/try.h"
#include "support/utf8.h"

namespace tamso::models::testcases {

namespace {

// A report labelled at `node`, with the message as label text.
template <typename... Args>
std::unexpected<Error> fail_at(const yaml::Node& node, const DiagnosticSource& source, fmt::format_string<Args...> format,
                               Args&&... args) {
  const std::string message = fmt::format(format, std::forward<Args>(args)...);
  return std::unexpected(Error(render_report(message, span_of(node), source)));
}

std::unexpected<Error> fail_at_span(SourceSpan span, const DiagnosticSource& source, std::string_view message) {
  return std::unexpected(Error(render_report(message, span, source)));
}

// Gives a null pointer both for a missing key and when `mapping` is not a mapping. A key written
// with a null value still gives its node, so callers that treat null as absent must check is_null
// as well.
const yaml::Node* find(const yaml::Node& mapping, std::string_view key) {
  const yaml::Mapping* entries = mapping.if_mapping();
  const yaml::MappingEntry* entry = entries == nullptr ? nullptr : entries->find(key);
  return entry == nullptr ? nullptr : &entry->value;
}

bool is_null(const yaml::Node& node) {
  const yaml::Scalar* scalar = node.if_value();
  return scalar != nullptr && std::holds_alternative<std::monostate>(*scalar);
}

bool is_string(const yaml::Node& node) {
  const yaml::Scalar* scalar = node.if_value();
  return scalar != nullptr && std::holds_alternative<std::string>(*scalar);
}

// A string, absent or null: "path" and "uri" of a source.
Result<std::optional<std::string>> optional_string(const yaml::Node& mapping, std::string_view key,
                                                   std::string_view what, const DiagnosticSource& source) {
  const yaml::Node* value = find(mapping, key);
  if (value == nullptr || is_null(*value)) return std::optional<std::string>{};
  if (!is_string(*value)) return fail_at(*value, source, "Source '{}' must be a String, got {}", what, node_kind_name(*value));
  return std::optional<std::string>(std::get<std::string>(*value->if_value()));
}

// None stands for a missing key as well as for a value that gives no text, and neither is
// reported. Title, description, source name and the optional credentials are read this way, so a
// mistake in them does not stop the parse.
std::optional<std::string> text_of(const yaml::Node& mapping, std::string_view key) {
  auto found = mapping_scalar_text(mapping, key);
  return found ? std::optional(std::move(found->text)) : std::nullopt;
}

// The secret is the one required field and the one whose wrong kind is reported; scheme, header
// and username end up absent instead.
Result<ServerAuth> parse_server_auth(const yaml::Node& auth, const DiagnosticSource& source) {
  if (!auth.if_mapping()) return fail_at(auth, source, "Server Auth must be defined with a Mapping, got {}", node_kind_name(auth));
  const yaml::Node* secret = find(auth, "secret");
  if (secret == nullptr) return fail_at(auth, source, "Server Auth 'secret' is required");
  auto secret_text = scalar_to_text(*secret);
  if (!secret_text) return fail_at(*secret, source, "Server Auth 'secret' must be a String, got {}", node_kind_name(*secret));
  return ServerAuth{text_of(auth, "scheme"), text_of(auth, "header"), text_of(auth, "username"), std::move(*secret_text)};
}

// "include", "exclude" and "tags": a scalar or a sequence of scalars. Each text comes with the node
// that a later check labels: the value for a single scalar, the element in a sequence.
Result<std::vector<std::pair<std::string, const yaml::Node*>>> string_list(const yaml::Node& mapping, std::string_view key,
                                                                           std::string_view what, const DiagnosticSource& source) {
  std::vector<std::pair<std::string, const yaml::Node*>> texts;
  const yaml::Node* value = find(mapping, key);
  if (value == nullptr) return texts;
  // A single scalar acts like a list of one: `tags: smoke` gives "smoke" paired with the value
  // node itself.
  if (auto text = scalar_to_text(*value)) {
    texts.emplace_back(std::move(*text), value);
    return texts;
  }
  const auto* elements = value->if_sequence();
  if (elements == nullptr) {
    return fail_at(*value, source, "Operation {} must be a String or a Sequence of Strings, got {}", what, node_kind_name(*value));
  }
  for (const yaml::Node& element : *elements) {
    auto text = scalar_to_text(element);
    if (!text) {
      return fail_at(element, source, "Operation {} must be a String or a Sequence of Strings, got {}", what, node_kind_name(element));
    }
    // The loop variable is a reference, so this address points into the YAML tree and stays valid
    // after the loop, as long as the tree does.
    texts.emplace_back(std::move(*text), &element);
  }
  return texts;
}

Result<std::vector<std::string>> names(const yaml::Node& mapping, std::string_view key, std::string_view what,
                                       const DiagnosticSource& source) {
  std::vector<std::string> result;
  // Order and duplicates are kept. The nodes are dropped, as include and exclude entries get no
  // further check.
  for (auto& [text, node] : TRY(string_list(mapping, key, what, source))) result.push_back(std::move(text));
  return result;
}

// Letters and digits in the Unicode sense, "-" and "_".
bool is_valid_tag(std::string_view tag) {
  // Steps by whole characters, not bytes: in "é-1" the first character takes two bytes, so i goes
  // 0, 2, 3 and ends at 4. Invalid UTF-8 fails the tag, and an empty text passes because the loop
  // never runs.
  for (std::size_t i = 0; i < tag.size();) {
    const utf8::Decoded decoded = utf8::decode_at(tag, i);
    if (!decoded.valid) return false;
    i += decoded.length;
    const auto c = static_cast<UChar32>(decoded.code);
    if (c == '-' || c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) continue;
    // Digits are not alphabetic, so they need a test by category: "7" is a decimal digit and "²"
    // an other number, and both pass. A space or "." is in none of the three groups and fails.
    const auto category = u_charType(c);
    if (category != U_DECIMAL_DIGIT_NUMBER && category != U_LETTER_NUMBER && category != U_OTHER_NUMBER) return false;
  }
  return true;
}

// Each text is checked before it is moved into the set, and a report labels the one bad element
// rather than the list. Repeated tags collapse into one.
Result<std::set<std::string>> parse_tags(const yaml::Node& operation, const DiagnosticSource& source) {
  std::set<std::string> tags;
  for (auto& [text, node] : TRY(string_list(operation, "tags", "tags", source))) {
    if (!is_valid_tag(text)) {
      return fail_at(*node, source, "Operation tags must only include alphanumeric characters or a dash or underscore");
    }
    tags.insert(std::move(text));
  }
  return tags;
}

Result<std::optional<std::int64_t>> parse_sequence(const yaml::Node& operation, const DiagnosticSource& source) {
  const yaml::Node* value = find(operation, "sequence");
  if (value == nullptr) return std::optional<std::int64_t>{};
  const yaml::Scalar* scalar = value->if_value();
  // A null value fails here, as it is not held as an integer; only a missing key means no
  // sequence. Negative numbers are accepted.
  if (scalar == nullptr || !std::holds_alternative<std::int64_t>(*scalar)) {
    return fail_at(*value, source, "Operation 'sequence' must be an Integer, got {}", node_kind_name(*value));
  }
  return std::optional(std::get<std::int64_t>(*scalar));
}

// Checks run in a fixed order: key, body, target, then the remaining fields. With several faults,
// the first in this order is reported, wherever they stand in the file.
Result<Operation> parse_operation(const yaml::MappingEntry& entry, const DiagnosticSource& source) {
  auto key = scalar_to_text(entry.key);
  if (!key) return fail_at(entry.key, source, "Operation entries must have a String key, got {}", node_kind_name(entry.key));
  const yaml::Node& body = entry.value;
  if (!body.if_mapping()) return fail_at(body, source, "Each operation must be defined with a Mapping, got {}", node_kind_name(body));
  const yaml::Node* target = find(body, "target");
  if (target == nullptr) return fail_at(body, source, "Operation target is required");
  auto target_text = scalar_to_text(*target);
  if (!target_text) return fail_at(*target, source, "Operation target must be a String, got {}", node_kind_name(*target));

  Operation operation;
  operation.target = std::move(*target_text);
  operation.target_span = span_of(*target);
  operation.include = TRY(names(body, "include", "includes", source));
  operation.exclude = TRY(names(body, "exclude", "excludes", source));
  operation.tags = TRY(parse_tags(body, source));
  operation.sequence = TRY(parse_sequence(body, source));
  operation.key = std::move(*key);
  operation.description = text_of(body, "description");
  operation.data = TRY(parse_operation_data(body, source));
  // Covers the key as well as the body: a key at 10..14 with a body at 20..60 gives 10..60.
  operation.span = SourceSpan{span_of(entry.key).start, span_of(body).end};
  return operation;
}

// "sources" and "plugins": absent or null, one mapping, or a sequence of mappings.
template <typename Entry, typename ReadEntry>
Result<std::vector<Entry>> entry_list(const yaml::Node& root, std::string_view key, std::string_view what,
                                      const DiagnosticSource& source, ReadEntry read_entry) {
  // read_entry gets a position counted from 1 and a node already known to be a mapping. A single
  // mapping has position 1, like the first element of a sequence.
  std::vector<Entry> entries;
  const yaml::Node* value = find(root, key);
  if (value == nullptr || is_null(*value)) return entries;
  if (value->if_mapping()) {
    entries.push_back(TRY(read_entry(1, *value)));
    return entries;
  }
  const auto* elements = value->if_sequence();
  if (elements == nullptr) {
    return fail_at(*value, source, "{} must be either a Sequence or a single Mapping, got {}", what, node_kind_name(*value));
  }
  for (std::size_t i = 0; i < elements->size(); ++i) {
    const yaml::Node& element = (*elements)[i];
    // Null means an empty list only in place of the whole value; as an element it fails like any
    // other node that is not a mapping.
    if (!element.if_mapping()) return fail_at(element, source, "{} must be a Mapping, got {}", what, node_kind_name(element));
    entries.push_back(TRY(read_entry(i + 1, element)));
  }
  return entries;
}

Result<std::optional<GlobalMap>> parse_global(const yaml::Node& root, const DiagnosticSource& source) {
  const yaml::Node* value = find(root, "global");
  // A missing key gives none, but an explicit null fails the mapping check below, unlike for
  // sources and plug-ins. An empty mapping gives a present, empty map.
  if (value == nullptr) return std::optional<GlobalMap>{};
  if (!value->if_mapping()) return fail_at(*value, source, "Global values must be a Mapping, got {}", node_kind_name(*value));
  GlobalMap global;
  for (const yaml::MappingEntry& entry : value->if_mapping()->entries()) {
    auto name = scalar_to_text(entry.key);
    if (!name) return fail_at(entry.key, source, "Global entries must have a String key, got {}", node_kind_name(entry.key));
    if (!entry.value.if_mapping()) {
      return fail_at(entry.value, source, "Global value entries must be a Mapping, got {}", node_kind_name(entry.value));
    }
    GlobalData data;
    data.data = TRY(parse_operation_data(entry.value, source));
    const yaml::Node* apply = find(entry.value, "apply");
    const yaml::Scalar* flag = apply != nullptr ? apply->if_value() : nullptr;
    // Set only by a boolean true. A missing flag, a false one or a quoted "true" all leave it off
    // without a report.
    data.apply = flag != nullptr && std::holds_alternative<bool>(*flag) && std::get<bool>(*flag);
    // If two keys give the same text, the later entry replaces the earlier one.
    global.insert_or_assign(std::move(*name), std::move(data));
  }
  return std::optional(std::move(global));
}

Result<OperationMap> parse_operations(const yaml::Node& root, const DiagnosticSource& source) {
  OperationMap operations;
  const yaml::Node* value = find(root, "operations");
  if (value == nullptr) return operations;
  if (!value->if_mapping()) return fail_at(*value, source, "Operations must be defined with a Mapping, got {}", node_kind_name(*value));
  for (const yaml::MappingEntry& entry : value->if_mapping()->entries()) {
    Operation operation = TRY(parse_operation(entry, source));
    // Copied rather than moved out, because the stored operation must still carry its key:
    // operations() hands operations out without the map keys.
    std::string key = operation.key;
    operations.insert_or_assign(std::move(key), std::move(operation));
  }
  return operations;
}

// "parameters", "expected" and "ignore": free-form values; absent gives none, null a present Null.
std::expected<std::optional<WithSpan<DataValue>>, YamlConversionError> free_value(const yaml::Node& mapping, std::string_view key) {
  const yaml::Node* value = find(mapping, key);
  if (value == nullptr) return std::optional<WithSpan<DataValue>>{};
  auto converted = data_value_from_yaml_with_span(*value);
  // Passed on as it is, since parse_operation_data needs the nested cause and its span to place a
  // label.
  if (!converted) return std::unexpected(std::move(converted.error()));
  return std::optional(std::move(*converted));
}

// Keys other than followRedirects are ignored. A mapping without it gives present options with the
// redirect choice unset.
Result<std::optional<OperationOptions>> parse_options(const yaml::Node& mapping, const DiagnosticSource& source) {
  const yaml::Node* value = find(mapping, "options");
  if (value == nullptr) return std::optional<OperationOptions>{};
  if (!value->if_mapping()) {
    return fail_at(*value, source, "Operation options must be defined with a Mapping, got {}", node_kind_name(*value));
  }
  OperationOptions options;
  if (const yaml::Node* follow = find(*value, "followRedirects")) {
    const yaml::Scalar* scalar = follow->if_value();
    if (scalar == nullptr || !std::holds_alternative<bool>(*scalar)) {
      return fail_at(*follow, source, "Operation followRedirects must be a Boolean, got {}", node_kind_name(*follow));
    }
    options.follow_redirects = std::get<bool>(*scalar);
  }
  return std::optional(options);
}

}  // namespace

// Serves operations and global entries alike, so a change here affects both. Parameters are read
// first, then expected, ignore, options and the data set, and the first failure ends the read.
Result<OperationData> parse_operation_data(const yaml::Node& mapping, const DiagnosticSource& source) {
  OperationData data;
  auto parameters = free_value(mapping, "parameters");
  if (!parameters) {
    // Labelled where the conversion really failed, which may lie deep inside the parameters.
    const YamlConversionError& innermost = parameters.error().innermost();
    // value_or evaluates its argument even when the error has a span, so find must not return null
    // here. It does not, because free_value fails only for a key that exists.
    const SourceSpan span = innermost.span.value_or(span_of(*find(mapping, "parameters")));
    const std::string message = "Failed to parse operation parameters - " + parameters.error().message;
    return std::unexpected(Error(render_labelled_report(message, innermost.message, span, source)));
  }
  data.parameters = std::move(*parameters);
  auto expected = free_value(mapping, "expected");
  if (!expected) return fail("Failed to parse operation 'expected' - {}", expected.error().message);
  data.expected = std::move(*expected);
  auto ignore = free_value(mapping, "ignore");
  if (!ignore) return fail("Failed to parse operation 'ignore' - {}", ignore.error().message);
  data.ignore = std::move(*ignore);
  data.options = TRY(parse_options(mapping, source));
  // A data set that gives no text is left absent without a report. The marks are reduced to
  // character offsets to fit SourceSpan.
  if (auto dataset = mapping_scalar_text(mapping, "dataset")) {
    data.dataset = WithSpan<std::string>{std::move(dataset->text), SourceSpan{dataset->span.start.index, dataset->span.end.index}};
  }
  return data;
}

Result<SourceFile> parse_source_file(std::size_t position, const yaml::Node& entry, SourceSpan entry_span,
                                     const DiagnosticSource& source) {
  SourceFile file;
  // A source without a name is called after its place in the list: the second entry becomes
  // "source-2".
  file.name = text_of(entry, "name").value_or(fmt::format("source-{}", position));
  const auto path = TRY(optional_string(entry, "path", "path", source));
  if (path) file.path = std::filesystem::path(*path);
  file.uri = TRY(optional_string(entry, "uri", "uri", source));
  // Comes after both reads, so a null path and a null uri count as missing and fail here. Having
  // both is allowed.
  if (!file.path && !file.uri) return fail_at_span(entry_span, source, "Sources must contain either a 'path' or an 'uri' field");
  // A null `auth` is not treated as absent: parse_server_auth rejects it because it is not a
  // mapping.
  if (const yaml::Node* auth = find(entry, "auth")) file.auth = TRY(parse_server_auth(*auth, source));
  return file;
}

Result<PluginDependency> parse_plugin_dependency(const yaml::Node& entry, SourceSpan entry_span, const DiagnosticSource& source) {
  PluginDependency plugin;
  const yaml::Node* name = find(entry, "name");
  if (name == nullptr) return fail_at_span(entry_span, source, "Plugin dependency name is required");
  auto name_text = scalar_to_text(*name);
  if (!name_text) return fail_at(*name, source, "Plugin dependency name must be a String, got {}", node_kind_name(*name));
  plugin.name = std::move(*name_text);
  // Null means the same as a missing key: no version is set, which stands for any.
  if (const yaml::Node* version = find(entry, "version"); version != nullptr && !is_null(*version)) {
    auto version_text = scalar_to_text(*version);
    if (!version_text) {
      return fail_at(*version, source, "Plugin dependency 'version' must be a String, got {}", node_kind_name(*version));
    }
    plugin.version = std::move(*version_text);
  }
  // A null config is dropped, while an empty mapping is still converted and kept as a present
  // configuration.
  if (const yaml::Node* config = find(entry, "config"); config != nullptr && !is_null(*config)) {
    auto value = data_value_from_yaml(*config);
    if (!value) return fail_at(*config, source, "Failed to parse Plugin dependency 'config': {}", value.error().message);
    plugin.config = std::move(*value);
  }
  return plugin;
}

Result<V1TestCaseDocument> parse_v1_document(std::string header, const yaml::Node& root, const DiagnosticSource& source) {
  // Checked here as well, so this function does not depend on parse_test_case_file having done it.
  if (!root.if_mapping()) return fail_at(root, source, "Expected a YAML mapping but got {}", node_kind_name(root));
  std::optional<std::string> title = text_of(root, "title");
  // Sources are read first, then global, operations and plug-ins, which decides whose fault is
  // reported when several sections have one.
  auto sources = TRY((entry_list<SourceFile>(root, "sources", "Sources", source, [&](std::size_t position, const yaml::Node& entry) {
    return parse_source_file(position, entry, span_of(entry), source);
  })));
  auto global = TRY(parse_global(root, source));
  auto operations = TRY(parse_operations(root, source));
  auto plugins = TRY((entry_list<PluginDependency>(root, "plugins", "Plugins", source, [&](std::size_t, const yaml::Node& entry) {
    return parse_plugin_dependency(entry, span_of(entry), source);
  })));
  return V1TestCaseDocument(std::move(header), std::move(title), std::move(sources), std::move(global), std::move(operations),
                            std::move(plugins));
}

Result<std::unique_ptr<TestCaseDocument>> parse_v1(std::string header, const yaml::Node& root, const DiagnosticSource& source) {
  // The concrete document is moved into the heap object that callers see through the interface.
  auto document = TRY(parse_v1_document(std::move(header), root, source));
  return std::unique_ptr<TestCaseDocument>(std::make_unique<V1TestCaseDocument>(std::move(document)));
}

}  // namespace tamso::models::testcases
