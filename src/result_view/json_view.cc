#include "result_view/json_view.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "support/text.h"
#include "support/utf8.h"

namespace tamso::result_view {

namespace {

using models::DataValue;

// Pending text past this size goes to the sink.
constexpr std::size_t kPieceBytes = 64 * 1024;

// Written straight into the text, which goes to the sink in pieces: a document tree of a large file,
// or its whole text, would cost several times the file's size.
class PrettyWriter {
 public:
  explicit PrettyWriter(const TextSink& sink) : sink_(sink) {}

  // Hands over what is pending; called as the pending text fills up and once it is complete.
  void flush() {
    if (!out_.empty()) sink_(out_);
    out_.clear();
  }

  void string(std::string_view value) {
    if (!utf8::is_valid(value)) return text::append_json_string(out_, utf8::lossy(value));
    text::append_json_string(out_, value);
  }

  void raw(std::string_view token) { out_ += token; }

  // Members (or elements) are opened one by one between open() and close().
  void open(char bracket) {
    out_ += bracket;
    first_.push_back(true);
  }
  void close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline();
    out_ += bracket;
  }
  void element() {
    if (out_.size() >= kPieceBytes) flush();
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    newline();
  }
  void member(std::string_view name) {
    element();
    string(name);
    out_ += ": ";
  }

  void value(const DataValue& value) {
    switch (value.kind()) {
      case DataValue::Kind::Null: return raw("null");
      case DataValue::Kind::Map: {
        std::vector<const std::pair<const std::string, DataValue>*> sorted;
        sorted.reserve(value.if_map()->size());
        for (const auto& entry : *value.if_map()) sorted.push_back(&entry);
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
        open('{');
        for (const auto* entry : sorted) {
          member(entry->first);
          this->value(entry->second);
        }
        return close('}');
      }
      case DataValue::Kind::List:
        open('[');
        for (const auto& item : *value.if_list()) {
          element();
          this->value(item);
        }
        return close(']');
      case DataValue::Kind::String: return string(*value.if_string());
      case DataValue::Kind::Integer: return raw(std::to_string(*value.if_integer()));
      case DataValue::Kind::UInteger: return raw(std::to_string(*value.if_uinteger()));
      case DataValue::Kind::Double: {
        const double d = *value.if_double();
        return raw(std::isfinite(d) ? models::format_double_number(d) : "null");
      }
      case DataValue::Kind::Boolean: return raw(*value.if_boolean() ? "true" : "false");
      case DataValue::Kind::Bytes:
        open('[');
        for (std::uint8_t byte : value.if_bytes()->data()) {
          element();
          raw(std::to_string(byte));
        }
        return close(']');
      case DataValue::Kind::Error:
        open('{');
        member("error");
        string(value.if_error()->message);
        return close('}');
    }
  }

 private:
  void newline() {
    out_ += '\n';
    out_.append(2 * first_.size(), ' ');
  }

  const TextSink& sink_;
  std::string out_;
  std::vector<bool> first_;  // per open object or array: nothing written in it yet
};

}  // namespace

Result<std::string> render_json(const verifier::Output& output) {
  std::string text;
  write_json(output, [&text](std::string_view piece) { text += piece; });
  return text;
}

void write_json(const verifier::Output& output, const TextSink& sink) {
  const auto& suite = output.suite;
  PrettyWriter writer(sink);
  // Members in byte order of their names, at every level.
  writer.open('{');
  writer.member("operations");
  std::vector<const std::pair<std::string, models::DataList>*> keys;
  keys.reserve(output.operations.size());
  for (const auto& entry : output.operations) keys.push_back(&entry);
  std::stable_sort(keys.begin(), keys.end(), [](auto* a, auto* b) { return a->first < b->first; });
  writer.open('{');
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // A key given twice keeps its last list, as an object member assigned twice would.
    if (i + 1 < keys.size() && keys[i + 1]->first == keys[i]->first) continue;
    writer.member(keys[i]->first);
    writer.open('[');
    for (const auto& value : keys[i]->second) {
      writer.element();
      writer.value(value);
    }
    writer.close(']');
  }
  writer.close('}');
  writer.member("suite");
  writer.open('{');
  const std::pair<std::string_view, std::uint64_t> counters[] = {
      {"operations", suite.operations},
      {"operations_failed", suite.operations_failed},
      {"operations_passed", suite.operations_passed},
      {"operations_skipped", suite.operations_skipped},
      {"testcases", suite.testcases},
      {"testcases_failed", suite.testcases_failed},
      {"testcases_passed", suite.testcases_passed},
  };
  for (const auto& [name, count] : counters) {
    writer.member(name);
    writer.raw(std::to_string(count));
  }
  writer.close('}');
  writer.member("testcases");
  writer.open('[');
  for (const auto& name : output.testcases) {
    writer.element();
    writer.string(name);
  }
  writer.close(']');
  writer.member("timestamp");
  writer.string(output.timestamp);
  writer.member("version");
  writer.string(output.version);
  writer.close('}');
  writer.flush();
}

}  // namespace tamso::result_view
