#include "result_view/yaml_view.h"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"
#include "yaml/scalar_writer.h"

namespace tamso::result_view {

namespace {

using models::DataValue;

constexpr std::string_view kBytesMessage = "serialization and deserialization of bytes in YAML is not implemented";

// Pending text past this size goes to the sink.
constexpr std::size_t kPieceBytes = 64 * 1024;

// Fails where conversion would, so that a failing record is found before any text is handed over.
Result<void> check_writable(const DataValue& value) {
  if (value.kind() == DataValue::Kind::Bytes) return fail(kBytesMessage);
  if (const auto* map = value.if_map()) {
    for (const auto& entry : *map) TRY(check_writable(entry.second));
  } else if (const auto* list = value.if_list()) {
    for (const auto& item : *list) TRY(check_writable(item));
  }
  return {};
}

// The document as the writer sees it: texts (styled when written), ready-made plain tokens
// (numbers, null, booleans), mappings in the order to write and sequences.
struct Node;
struct Text {
  std::string value;
};
struct Token {
  std::string value;
};
using Entries = std::vector<std::pair<std::string, Node>>;
using Items = std::vector<Node>;
struct Node {
  std::variant<Text, Token, Entries, Items> content;
};

Node text_node(std::string_view value) { return {Text{utf8::lossy(value)}}; }
Node token(std::string value) { return {Token{std::move(value)}}; }

// Shortest round-trip text; a whole value keeps ".0" (or has an exponent) so it reads back as a float.
std::string double_token(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value < 0 ? "-.inf" : ".inf";
  return models::format_double_number(value);
}

Result<Node> convert(const DataValue& value) {
  switch (value.kind()) {
    case DataValue::Kind::Null: return token("null");
    case DataValue::Kind::Map: {
      std::vector<const std::pair<const std::string, DataValue>*> sorted;
      for (const auto& entry : *value.if_map()) sorted.push_back(&entry);
      std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
      Entries entries;
      for (const auto* entry : sorted) {
        entries.emplace_back(utf8::lossy(entry->first), TRY(convert(entry->second)));
      }
      return Node{std::move(entries)};
    }
    case DataValue::Kind::List: {
      Items items;
      for (const auto& item : *value.if_list()) items.push_back(TRY(convert(item)));
      return Node{std::move(items)};
    }
    case DataValue::Kind::String: return text_node(*value.if_string());
    case DataValue::Kind::Integer: return token(std::to_string(*value.if_integer()));
    case DataValue::Kind::UInteger: return token(std::to_string(*value.if_uinteger()));
    case DataValue::Kind::Double: return token(double_token(*value.if_double()));
    case DataValue::Kind::Boolean: return token(*value.if_boolean() ? "true" : "false");
    case DataValue::Kind::Bytes: return fail(kBytesMessage);
    case DataValue::Kind::Error: return Node{Entries{{"error", text_node(value.if_error()->message)}}};
  }
  return token("null");
}

class Writer {
 public:
  explicit Writer(const TextSink& sink) : sink_(sink) {}

  // Hands over what is pending; called between values and once the text is complete.
  void flush(std::size_t at_least = 0) {
    if (out_.empty() || out_.size() < at_least) return;
    sink_(out_);
    out_.clear();
  }
  void raw(std::string_view text) { out_ += text; }

  // Writes a mapping or sequence whose first line starts with `lead` (its indentation, or the
  // "- " of the item holding it) and whose other lines are indented by `indent`.
  void block(const Node& node, std::size_t indent, std::string lead) {
    if (const auto* entries = std::get_if<Entries>(&node.content)) {
      for (const auto& [key, value] : *entries) {
        out_ += std::exchange(lead, std::string(indent, ' '));
        out_ += yaml::flow_scalar(key, yaml::key_style(key));
        out_ += ':';
        after_key(value, indent);
      }
    } else if (const auto* items = std::get_if<Items>(&node.content)) {
      for (const auto& item : *items) {
        const std::string item_lead = std::exchange(lead, std::string(indent, ' ')) + "- ";
        if (is_nonempty_collection(item)) {
          block(item, indent + 2, item_lead);
        } else {
          out_ += item_lead;
          inline_value(item, indent + 2);
        }
      }
    }
  }

 private:
  static bool is_nonempty_collection(const Node& node) {
    if (const auto* entries = std::get_if<Entries>(&node.content)) return !entries->empty();
    if (const auto* items = std::get_if<Items>(&node.content)) return !items->empty();
    return false;
  }

  // The value of a key at `indent`: nested mappings indented further, sequences at the key's own
  // indentation, everything else on the key's line.
  void after_key(const Node& value, std::size_t indent) {
    if (is_nonempty_collection(value)) {
      out_ += '\n';
      const std::size_t inner = std::holds_alternative<Entries>(value.content) ? indent + 2 : indent;
      block(value, inner, std::string(inner, ' '));
      return;
    }
    out_ += ' ';
    inline_value(value, indent + 2);
  }

  // A scalar or empty collection after "key: " or "- "; a literal block's lines go at `indent`.
  void inline_value(const Node& value, std::size_t indent) {
    if (const auto* text = std::get_if<Text>(&value.content)) {
      const auto style = yaml::value_style(text->value);
      if (style == yaml::ScalarStyle::Literal) {
        out_ += yaml::literal_block(text->value, indent);
        return;
      }
      out_ += yaml::flow_scalar(text->value, style);
    } else if (const auto* plain = std::get_if<Token>(&value.content)) {
      out_ += plain->value;
    } else {
      out_ += std::holds_alternative<Entries>(value.content) ? "{}" : "[]";
    }
    out_ += '\n';
  }

  const TextSink& sink_;
  std::string out_;
};

Node suite_node(const verifier::VerificationStats& suite) {
  const auto count = [](std::uint64_t n) { return token(std::to_string(n)); };
  return Node{Entries{{"testcases", count(suite.testcases)},
                      {"testcases_passed", count(suite.testcases_passed)},
                      {"testcases_failed", count(suite.testcases_failed)},
                      {"operations", count(suite.operations)},
                      {"operations_passed", count(suite.operations_passed)},
                      {"operations_failed", count(suite.operations_failed)},
                      {"operations_skipped", count(suite.operations_skipped)}}};
}

}  // namespace

Result<std::string> render_yaml(const verifier::Output& output) {
  std::string text;
  TRY(write_yaml(output, [&text](std::string_view piece) { text += piece; }));
  return text;
}

Result<void> write_yaml(const verifier::Output& output, const TextSink& sink) {
  for (const auto& [test_case, results] : output.operations) {
    for (const auto& value : results) TRY(check_writable(value));
  }
  Writer writer(sink);
  writer.block(Node{Entries{{"timestamp", text_node(output.timestamp)}, {"suite", suite_node(output.suite)}}}, 0, "");
  // The operations are converted and written one value at a time: a converted copy of the whole
  // record would cost several times its size.
  if (output.operations.empty()) writer.block(Node{Entries{{"operations", Node{Entries{}}}}}, 0, "");
  if (!output.operations.empty()) writer.raw("operations:\n");
  for (const auto& [test_case, results] : output.operations) {
    const std::string key = utf8::lossy(test_case);
    if (results.empty()) {
      writer.block(Node{Entries{{key, Node{Items{}}}}}, 2, "  ");
      continue;
    }
    writer.raw("  " + yaml::flow_scalar(key, yaml::key_style(key)) + ":\n");
    for (const auto& value : results) {
      writer.block(Node{Items{TRY(convert(value))}}, 2, "  ");
      writer.flush(kPieceBytes);
    }
  }
  Items testcases;
  for (const auto& path : output.testcases) testcases.push_back(text_node(path));
  writer.block(Node{Entries{{"testcases", Node{std::move(testcases)}}, {"version", text_node(output.version)}}}, 0, "");
  writer.flush();
  return {};
}

}  // namespace tamso::result_view
