/*
 * Turns DataValue trees into plain text, debug text and JSON, reads them back from JSON, and
 * merges and compares them. The writers and converters switch on the value's kind and recurse into
 * maps and lists, so their stack use grows with nesting; parse_json refuses over-deep documents
 * before from_json walks the result. Doubles in text are first split into shortest digits plus a
 * point position, and the formatters then only lay those out. The conversions lose type
 * information: JSON output turns bytes into a number array, and plain text shows a string and an
 * error message alike.
 */
#include "models/data_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "support/secrets.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::models {

// Each char is converted to an unsigned byte in a new vector, so the value does not depend on the
// viewed memory afterwards.
DataValue DataValue::from_byte_slice(std::string_view bytes) {
  return DataValue::bytes(Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
}

// Gives a pointer into this value's own map, usable only while that entry exists. A value that is
// not a map and a map without the key both give nullptr.
const DataValue* DataValue::find(std::string_view key) const {
  const DataMap* entries = if_map();
  if (entries == nullptr) return nullptr;
  const auto it = entries->find(std::string(key));
  return it == entries->end() ? nullptr : &it->second;
}

// Copies the entry found. A key that is present with a Null value gives an optional holding Null,
// which differs from the nullopt of a missing key.
std::optional<DataValue> DataValue::get(std::string_view key) const {
  const DataValue* found = find(key);
  if (found == nullptr) return std::nullopt;
  return *found;
}

std::optional<DataMap> DataValue::as_map() const {
  if (const DataMap* entries = if_map()) return *entries;
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> DataValue::as_bytes() const {
  if (const Bytes* b = if_bytes()) return b->data();
  return std::nullopt;
}

bool DataValue::operator==(const DataValue& other) const {
  // Variant equality already gives the rules wanted: same variant, maps by key set (unordered_map
  // equality ignores order), doubles as IEEE numbers.
  return storage_ == other.storage_;
}

namespace {

// The shortest decimal digits that read back as `value` (finite), with the position of the decimal
// point counted from the first digit: value = 0.digits * 10^point.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int point = 0;
};

// Example: 1250.0 is written as "1.25e+03", which gives digits "125" and point 4, that is 0.125 *
// 10^4. Zero gives digits "0" and point 1. The sign is kept apart, so -0.0 stays negative.
ShortestDigits shortest_digits(double value) {
  // Scientific notation without a precision gives the shortest round-trip digits; fixed notation
  // would spell out every binary digit of a large value instead.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, ec == std::errc{} ? end : buffer);  // 64 bytes hold any double
  ShortestDigits shortest;
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  if (mantissa.starts_with('-')) {
    shortest.negative = true;
    mantissa.remove_prefix(1);
  }
  for (char c : mantissa) {
    if (c != '.') shortest.digits += c;
  }
  int exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view rest = text.substr(e + 1);
    // std::from_chars accepts a leading "-" but not a "+"; with the plus left in place it would
    // fail and the exponent would stay 0.
    if (rest.starts_with('+')) rest.remove_prefix(1);
    std::from_chars(rest.data(), rest.data() + rest.size(), exponent);
  }
  // Scientific notation puts the point after the first digit, while ShortestDigits counts it from
  // before that digit, hence one more.
  shortest.point = exponent + 1;
  return shortest;
}

// The digits as a positional number: "0.000ddd", "dd.dd" or "ddd000" (no fractional part).
std::string positional(const ShortestDigits& s) {
  // With digits "125", point -1 gives "0.0125", point 2 gives "12.5" and point 5 gives "12500".
  // The unsigned casts rely on the branch conditions, which keep each count from being negative.
  const int count = static_cast<int>(s.digits.size());
  std::string out = s.negative ? "-" : "";
  if (s.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-s.point), '0');
    out += s.digits;
  } else if (s.point >= count) {
    out += s.digits;
    out.append(static_cast<std::size_t>(s.point - count), '0');
  } else {
    out.append(s.digits, 0, static_cast<std::size_t>(s.point));
    out += '.';
    out.append(s.digits, static_cast<std::size_t>(s.point));
  }
  return out;
}

}  // namespace

// Never uses an exponent, and a whole number gets no fraction: 3.0 gives "3" and 1e20 gives a 1
// with twenty zeros. NaN and the infinities are answered first because shortest_digits needs a
// finite value.
std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return positional(shortest_digits(value));
}

// Expects a finite value. Unlike format_double, it marks whole numbers with ".0" and changes to an
// exponent for very large and very small magnitudes.
std::string format_double_number(double value) {
  const ShortestDigits s = shortest_digits(value);
  const int count = static_cast<int>(s.digits.size());
  // Positional form covers magnitudes from 1e-5 up to but not including 1e16, and zero. 1e-5 has
  // point -4 and gives "0.00001"; 1.5e-6 has point -5 and gives "1.5e-6"; 1e16 has point 17 and
  // gives "1e16".
  if (s.point > -5 && s.point <= 16) {
    std::string out = positional(s);
    // At this point positional wrote no decimal point, so adding ".0" cannot produce a second one:
    // 3.0 gives "3.0".
    if (s.point >= count) out += ".0";
    return out;
  }
  std::string out = s.negative ? "-" : "";
  out += s.digits.front();
  if (count > 1) {
    out += '.';
    out.append(s.digits, 1);
  }
  return out + "e" + std::to_string(s.point - 1);
}

namespace {

// Appends to `out`, so nested values share one buffer. Null adds nothing, even inside a list,
// where [null, 1] becomes "[, 1]". Strings and keys are neither quoted nor escaped, and map
// entries follow the map's own iteration order.
void write_text(const DataValue& value, std::string& out) {
  switch (value.kind()) {
    case DataValue::Kind::Null: return;
    case DataValue::Kind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [key, entry] : *value.if_map()) {
        if (!first) out += ", ";
        first = false;
        out += key;
        out += ": ";
        write_text(entry, out);
      }
      out += '}';
      return;
    }
    case DataValue::Kind::List: {
      out += '[';
      bool first = true;
      for (const auto& item : *value.if_list()) {
        if (!first) out += ", ";
        first = false;
        write_text(item, out);
      }
      out += ']';
      return;
    }
    case DataValue::Kind::String: out += *value.if_string(); return;
    case DataValue::Kind::Integer: out += std::to_string(*value.if_integer()); return;
    case DataValue::Kind::UInteger: out += std::to_string(*value.if_uinteger()); return;
    case DataValue::Kind::Double: out += format_double(*value.if_double()); return;
    case DataValue::Kind::Boolean: out += *value.if_boolean() ? "true" : "false"; return;
    case DataValue::Kind::Bytes: {
      const auto& data = value.if_bytes()->data();
      out += utf8::lossy(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
      return;
    }
    case DataValue::Kind::Error: out += value.if_error()->message; return;
  }
}

// Printable ASCII stays as it is, and a byte without a short escape becomes two hex digits: 0x41
// 0x00 0xff gives b"A\0\xff".
void write_debug_bytes(const std::vector<std::uint8_t>& data, std::string& out) {
  out += "b\"";
  for (std::uint8_t b : data) {
    switch (b) {
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (b >= 0x20 && b < 0x7f) {
          out += static_cast<char>(b);
        } else {
          fmt::format_to(std::back_inserter(out), "\\x{:02x}", b);
        }
    }
  }
  out += '"';
}

// Declared ahead of its definition because the two-argument overload, which never redacts,
// forwards to it.
void write_debug(const DataValue& value, std::string& out, bool redact);

void write_debug(const DataValue& value, std::string& out) { write_debug(value, out, false); }

void write_debug(const DataValue& value, std::string& out, bool redact) {
  // Indexed by the numeric value of Kind, so the order must match the enum; a kind added or moved
  // there needs the same change here and in kind_name.
  static constexpr std::string_view kNames[] = {"Null",   "Map",    "List",    "String", "Integer",
                                                "UInteger", "Double", "Boolean", "Bytes",  "Error"};
  out += kNames[static_cast<std::size_t>(value.kind())];
  if (value.is_null()) return;
  out += '(';
  switch (value.kind()) {
    case DataValue::Kind::Null: break;
    case DataValue::Kind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [key, entry] : *value.if_map()) {
        if (!first) out += ", ";
        first = false;
        text::append_quoted(out, key);
        out += ": ";
        // A matching key hides its whole entry, nested maps and lists included. Null is still
        // written, which shows that the setting has no value. Only map keys are tested, so the
        // flag is passed down to reach maps at deeper levels.
        if (redact && is_secret_name(key) && !entry.is_null()) {
          out += kRedactedText;
        } else {
          write_debug(entry, out, redact);
        }
      }
      out += '}';
      break;
    }
    case DataValue::Kind::List: {
      out += '[';
      bool first = true;
      for (const auto& item : *value.if_list()) {
        if (!first) out += ", ";
        first = false;
        write_debug(item, out, redact);
      }
      out += ']';
      break;
    }
    case DataValue::Kind::String: text::append_quoted(out, *value.if_string()); break;
    case DataValue::Kind::Integer: out += std::to_string(*value.if_integer()); break;
    case DataValue::Kind::UInteger: out += std::to_string(*value.if_uinteger()); break;
    case DataValue::Kind::Double: {
      const double d = *value.if_double();
      std::string text = format_double(d);
      // Keeps a whole double distinct from an integer, as in "Double(3.0)"; "NaN" and "inf" are
      // left without a suffix.
      if (std::isfinite(d) && text.find('.') == std::string::npos) text += ".0";
      out += text;
      break;
    }
    case DataValue::Kind::Boolean: out += *value.if_boolean() ? "true" : "false"; break;
    case DataValue::Kind::Bytes: write_debug_bytes(value.if_bytes()->data(), out); break;
    case DataValue::Kind::Error: text::append_quoted(out, value.if_error()->message); break;
  }
  out += ')';
}

}  // namespace

std::string DataValue::to_string() const {
  std::string out;
  write_text(*this, out);
  return out;
}

std::string DataValue::kind_name() const {
  // Same index rule as the table in write_debug, but the texts differ: this one says
  // "Unsigned-Integer" where the debug form says "UInteger".
  static constexpr std::string_view kNames[] = {"Null",   "Map",     "List",    "String", "Integer", "Unsigned-Integer",
                                                "Double", "Boolean", "Bytes",   "Error"};
  return std::string(kNames[static_cast<std::size_t>(kind())]);
}

// The tracing in data_path.cc cuts seven characters from the front and one from the end to strip
// "String(" and ")", so changing that wrapper breaks its output.
std::string DataValue::to_debug_string() const {
  std::string out;
  write_debug(*this, out);
  return out;
}

std::string DataValue::to_redacted_debug_string() const {
  std::string out;
  write_debug(*this, out, true);
  return out;
}

// One text per list element, with a nested list flattened into a single text. An empty list gives
// no texts, whereas Null gives one empty text.
std::vector<std::string> DataValue::to_string_list() const {
  if (const DataList* items = if_list()) {
    std::vector<std::string> texts;
    texts.reserve(items->size());
    for (const auto& item : *items) texts.push_back(item.to_string());
    return texts;
  }
  return {to_string()};
}

namespace {

// Only a pair of maps is merged in depth; in other cases the source value replaces the target's,
// even when it is Null or both are lists. {a: {x: 1}, b: [1]} with {a: {y: 2}, b: [2]} gives {a:
// {x: 1, y: 2}, b: [2]}.
void merge_maps_into(DataMap& target, const DataMap& source) {
  for (const auto& [key, value] : source) {
    auto it = target.find(key);
    if (it == target.end()) {
      target.emplace(key, value);
    } else if (it->second.is_map() && value.is_map()) {
      merge_maps_into(*it->second.if_map(), *value.if_map());
    } else {
      it->second = value;
    }
  }
}

}  // namespace

// Null on either side gives the other value unchanged. Two maps merge by key with `other` winning;
// any other pair is joined into a list, this value first: 1 with [2, 3] gives [1, 2, 3], and a map
// with a scalar gives a two-element list.
DataValue DataValue::merge(const DataValue& other) const {
  if (is_null()) return other;
  if (other.is_null()) return *this;
  if (is_map() && other.is_map()) {
    DataMap merged = *if_map();
    merge_maps_into(merged, *other.if_map());
    return map(std::move(merged));
  }
  DataList joined;
  if (const DataList* mine = if_list()) {
    joined = *mine;
  } else {
    joined.push_back(*this);
  }
  if (const DataList* theirs = other.if_list()) {
    joined.insert(joined.end(), theirs->begin(), theirs->end());
  } else {
    joined.push_back(other);
  }
  return list(std::move(joined));
}

nlohmann::json DataValue::to_json() const {
  switch (kind()) {
    case Kind::Null: return nullptr;
    case Kind::Map: {
      // nlohmann::json objects are ordered maps, so keys come out in ascending byte order.
      nlohmann::json object = nlohmann::json::object();
      for (const auto& [key, value] : *if_map()) object[key] = value.to_json();
      return object;
    }
    case Kind::List: {
      nlohmann::json array = nlohmann::json::array();
      for (const auto& item : *if_list()) array.push_back(item.to_json());
      return array;
    }
    case Kind::String: return *if_string();
    case Kind::Integer: {
      // Non-negative values are stored as unsigned, so Integer 5 and UInteger 5 give the same JSON
      // number type. Read back through from_json, both become UInteger.
      const std::int64_t n = *if_integer();
      if (n < 0) return nlohmann::json(n);
      return nlohmann::json(static_cast<std::uint64_t>(n));
    }
    case Kind::UInteger: return nlohmann::json(*if_uinteger());
    case Kind::Double: {
      const double d = *if_double();
      // JSON has no spelling for NaN or the infinities, so they become null.
      if (!std::isfinite(d)) return nullptr;
      return nlohmann::json(d);
    }
    case Kind::Boolean: return nlohmann::json(*if_boolean());
    case Kind::Bytes: {
      nlohmann::json array = nlohmann::json::array();
      for (std::uint8_t b : if_bytes()->data()) array.push_back(static_cast<std::uint64_t>(b));
      return array;
    }
    case Kind::Error: return nlohmann::json{{"error", if_error()->message}};
  }
  return nullptr;
}

DataValue DataValue::from_json(const nlohmann::json& json) {
  using Type = nlohmann::json::value_t;
  switch (json.type()) {
    case Type::null:
    case Type::discarded: return null();
    case Type::boolean: return boolean(json.get<bool>());
    case Type::number_unsigned: return uinteger(json.get<std::uint64_t>());
    case Type::number_integer: {
      // nlohmann stores a parsed non-negative integer as unsigned; one built in code as signed.
      const std::int64_t n = json.get<std::int64_t>();
      if (n >= 0) return uinteger(static_cast<std::uint64_t>(n));
      return integer(n);
    }
    case Type::number_float: return real(json.get<double>());
    case Type::string: return string(json.get<std::string>());
    case Type::array: {
      DataList items;
      items.reserve(json.size());
      for (const auto& item : json) items.push_back(from_json(item));
      return list(std::move(items));
    }
    case Type::object: {
      DataMap entries;
      for (const auto& [key, value] : json.items()) entries.emplace(key, from_json(value));
      return map(std::move(entries));
    }
    // JSON text has no binary type; this case serves json values that were built in code or read
    // from a binary format.
    case Type::binary: {
      const auto& binary = json.get_binary();
      return bytes(Bytes(std::vector<std::uint8_t>(binary.begin(), binary.end())));
    }
  }
  return null();
}

// Takes the reference by value so that its three strings can be moved into the map.
DataValue ref_to_data_value(DataReference reference) {
  DataMap entries;
  entries.emplace("namespace", DataValue::string(std::move(reference.namespace_)));
  entries.emplace("name", DataValue::string(std::move(reference.name)));
  entries.emplace("plugin", DataValue::string(std::move(reference.plugin)));
  return DataValue::map(std::move(entries));
}

Result<DataValue> parse_json(std::string_view text) {
  // Once set, the flag makes the callback refuse whatever follows, so the remainder of an
  // over-deep document is not kept.
  bool too_deep = false;
  const nlohmann::json::parser_callback_t guard = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (static_cast<std::size_t>(depth) > kMaxDataDepth) too_deep = true;
    return !too_deep;
  };
  try {
    nlohmann::json json = nlohmann::json::parse(text, guard);
    // Refused parts are dropped without an exception, so parse can return normally with an
    // incomplete document; this test must come before the conversion.
    if (too_deep) return fail("JSON document is nested deeper than {} levels", kMaxDataDepth);
    return DataValue::from_json(json);
  } catch (const nlohmann::json::exception& e) {
    // A document that is both too deep and malformed is reported as too deep.
    if (too_deep) return fail("JSON document is nested deeper than {} levels", kMaxDataDepth);
    return fail("Invalid JSON: {}", e.what());
  }
}

}  // namespace tamso::models
