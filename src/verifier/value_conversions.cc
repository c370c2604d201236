/*
 * Turns a data value tree into JSON text or MessagePack. The three JSON entry points share one
 * recursive writer that appends to a single string, carrying the indent width and the current
 * depth down the tree. Scalars are written in place, while lists, bytes and maps go through one
 * container routine that handles brackets, commas and line breaks. The MessagePack functions hand
 * the tree to the results file's serializer and add only the buffer handling.
 */
#include "verifier/value_conversions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "support/text.h"
#include "support/try.h"
#include "verifier/output_codec.h"

namespace tamso::verifier {

using models::DataValue;

namespace {

void json_double(double value, std::string& out) {
  // Must come before the formatting: fmt writes infinity as "inf", which has no '.', 'e' or 'E'
  // and would leave here as "inf.0", which is not JSON.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::string text = fmt::format("{}", value);
  // Keep a Double recognisable as a float when it reads back: 1.0, not 1.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  out += text;
}

void newline(std::string& out, std::size_t indent, std::size_t depth) {
  out.push_back('\n');
  // With indent 2 and depth 3 the next text starts after 6 spaces; with indent 0 the line break
  // remains.
  out.append(indent * depth, ' ');
}

void json_value(const DataValue& value, std::size_t indent, std::size_t depth, std::string& out);

// The caller has already placed the cursor, so the opening bracket gets no indentation. Items sit
// at depth + 1 and the closing bracket returns to `depth`; a write_item that nests must therefore
// pass depth + 1 on. The list 1, 2 at depth 0 with indent 2 gives "[", "  1,", "  2" and "]" on
// four lines.
template <typename Items, typename WriteItem>
void json_container(const Items& items, char open, char close, std::size_t indent, std::size_t depth,
                    std::string& out, WriteItem write_item) {
  out.push_back(open);
  if (items.empty()) {
    out.push_back(close);
    return;
  }
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(',');
    first = false;
    newline(out, indent, depth + 1);
    write_item(item);
  }
  newline(out, indent, depth);
  out.push_back(close);
}

void json_value(const DataValue& value, std::size_t indent, std::size_t depth, std::string& out) {
  // Each case dereferences the accessor of its own kind, so label and accessor must stay paired.
  // There is no default: a kind without a case would write nothing.
  switch (value.kind()) {
    case DataValue::Kind::Null: out += "null"; return;
    case DataValue::Kind::Boolean: out += *value.if_boolean() ? "true" : "false"; return;
    case DataValue::Kind::Integer: out += fmt::format("{}", *value.if_integer()); return;
    case DataValue::Kind::UInteger: out += fmt::format("{}", *value.if_uinteger()); return;
    case DataValue::Kind::Double: json_double(*value.if_double(), out); return;
    case DataValue::Kind::String: text::append_json_string(out, *value.if_string()); return;
    case DataValue::Kind::Bytes:
      json_container(value.if_bytes()->data(), '[', ']', indent, depth, out,
                     [&](std::uint8_t byte) { out += fmt::format("{}", byte); });
      return;
    case DataValue::Kind::List:
      json_container(*value.if_list(), '[', ']', indent, depth, out,
                     [&](const DataValue& item) { json_value(item, indent, depth + 1, out); });
      return;
    case DataValue::Kind::Map: {
      std::vector<const models::DataMap::value_type*> entries;
      entries.reserve(value.if_map()->size());
      for (const auto& entry : *value.if_map()) entries.push_back(&entry);
      // Sorts pointers, so no key or subtree is copied. Keys are unique within a map, so the
      // unstable sort still gives one fixed order.
      std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
      json_container(entries, '{', '}', indent, depth, out, [&](const models::DataMap::value_type* entry) {
        text::append_json_string(out, entry->first);
        out += ": ";
        json_value(entry->second, indent, depth + 1, out);
      });
      return;
    }
    case DataValue::Kind::Error:
      out.push_back('{');
      newline(out, indent, depth + 1);
      text::append_json_string(out, "error");
      out += ": ";
      text::append_json_string(out, value.if_error()->message);
      newline(out, indent, depth);
      out.push_back('}');
      return;
  }
}

}  // namespace

DataValue clone_data_value_tree(const DataValue& value) {
  // Copying a DataValue copies its whole tree; Bytes share storage that nothing ever changes.
  return value;
}

std::string value_to_json(const DataValue& value, std::size_t indent) {
  std::string out;
  json_value(value, indent, 0, out);
  return out;
}

void append_value_json(const DataValue& value, std::string& out, std::size_t indent) {
  json_value(value, indent, 0, out);
}

Result<void> value_to_json(const DataValue& value, std::ostream& out, std::size_t indent) {
  const std::string text = value_to_json(value, indent);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) return fail("Failed to write the JSON form of a value");
  return {};
}

void value_to_msgpack(const DataValue& value, msgpack::Writer& writer) { serialize_data_value(value, writer); }

Result<void> value_to_msgpack(const DataValue& value, std::string& buffer) {
  msgpack::Writer writer;
  serialize_data_value(value, writer);
  // finish() is checked before anything is appended, which is what leaves `buffer` untouched on
  // failure.
  buffer += TRY(std::move(writer).finish());
  return {};
}

}  // namespace tamso::verifier
