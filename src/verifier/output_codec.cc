/*
 * Turns an Output into MessagePack bytes and back. Encoding walks the record in a fixed order
 * through one Writer. Decoding pulls tokens from one Reader: the caller reads the token that
 * starts a value and hands it to the function for that value, which consumes the rest of it. A
 * function that left part of its value unread would make its caller take that part for the next
 * key or element. The first error ends the decoding, and the nesting depth is handed down as an
 * argument that containers check before they read their elements.
 */
#include "verifier/output_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include "support/try.h"

namespace tamso::verifier {

using models::DataValue;
using msgpack::Kind;
using msgpack::Reader;
using msgpack::Token;

// Recurses through Lists and Maps. Some kinds change on the way back through read_data_value: a
// non-finite Double returns as Null, a non-negative Integer as UInteger, and an Error as a Map
// with the single key "error".
void serialize_data_value(const DataValue& value, msgpack::Writer& writer) {
  switch (value.kind()) {
    case DataValue::Kind::Null: return writer.write_nil();
    case DataValue::Kind::Boolean: return writer.write_bool(*value.if_boolean());
    case DataValue::Kind::Integer: return writer.write_int(*value.if_integer());
    case DataValue::Kind::UInteger: return writer.write_uint(*value.if_uinteger());
    case DataValue::Kind::Double: return writer.write_double(*value.if_double());
    case DataValue::Kind::String: return writer.write_str(*value.if_string());
    case DataValue::Kind::Bytes: {
      const auto& bytes = value.if_bytes()->data();
      return writer.write_bin({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
    case DataValue::Kind::List: {
      writer.write_array_header(value.if_list()->size());
      for (const auto& item : *value.if_list()) serialize_data_value(item, writer);
      return;
    }
    case DataValue::Kind::Map: {
      // Pointers are sorted rather than pairs, so no key or value tree is copied. Keys "b", "ab"
      // and "a" are written as "a", "ab", "b", however the Map iterates.
      std::vector<const models::DataMap::value_type*> pairs;
      for (const auto& pair : *value.if_map()) pairs.push_back(&pair);
      // std::string compares as unsigned bytes, so this is byte order with prefixes first.
      std::sort(pairs.begin(), pairs.end(), [](auto* a, auto* b) { return a->first < b->first; });
      writer.write_map_header(pairs.size());
      for (const auto* pair : pairs) {
        writer.write_str(pair->first);
        serialize_data_value(pair->second, writer);
      }
      return;
    }
    case DataValue::Kind::Error: {
      writer.write_map_header(1);
      writer.write_str("error");
      return writer.write_str(value.if_error()->message);
    }
  }
}

void serialize_verification_stats(const VerificationStats& stats, msgpack::Writer& writer) {
  // The array form carries no names, so position is the meaning. A new count needs a larger header
  // here, a place in the loop, a name in kStatsFields and a pointer in read_stats, all at the same
  // position.
  writer.write_array_header(7);
  for (std::uint64_t count : {stats.testcases, stats.testcases_passed, stats.testcases_failed, stats.operations,
                              stats.operations_passed, stats.operations_failed, stats.operations_skipped}) {
    writer.write_uint(count);
  }
}

Result<std::string> encode_results_file(const Output& output) {
  msgpack::Writer writer;
  writer.write_uint(0);  // format number
  // The five elements follow the order of kOutputFields, because the reader takes element 0 as the
  // timestamp, element 1 as the suite, and so on.
  writer.write_array_header(5);
  writer.write_str(output.timestamp);
  serialize_verification_stats(output.suite, writer);
  writer.write_map_header(output.operations.size());
  // Test cases go out in the order held, not sorted like the keys of a data value's Map.
  for (const auto& [name, values] : output.operations) {
    writer.write_str(name);
    writer.write_array_header(values.size());
    for (const auto& value : values) serialize_data_value(value, writer);
  }
  writer.write_array_header(output.testcases.size());
  for (const auto& path : output.testcases) writer.write_str(path);
  writer.write_str(output.version);
  return std::move(writer).finish();
}

namespace {

// Containers announce their size before their elements arrive; reserve no more than this up front,
// so that a damaged count cannot ask for gigabytes.
constexpr std::size_t kReserveLimit = 1024;

// Bounds the recursion of the readers: a container at level kMaxDepth still passes, and one a
// level deeper fails before its elements are read.
Result<void> check_depth(std::size_t depth) {
  if (depth > msgpack::kMaxDepth) return std::unexpected(msgpack::depth_limit_exceeded());
  return {};
}

Error invalid_type(Reader& reader, const Token& token, std::string_view expected) {
  // Describing the token can itself fail, and then that error is returned in place of the type
  // mismatch.
  auto found = reader.describe(token);
  if (!found) return found.error();
  return msgpack::invalid_type(*found, expected);
}

// An unsigned number where only a number may stand: the format number or a count.
Result<std::uint64_t> read_number(Reader& reader, const Token& token, std::uint64_t max, std::string_view expected) {
  switch (token.kind) {
    case Kind::Unsigned:
      // The limit is inclusive: with a max of 65535, the number 65535 passes and 65536 fails.
      if (token.unsigned_value > max) {
        return fail("invalid value: integer `{}`, expected {}", token.unsigned_value, expected);
      }
      return token.unsigned_value;
    // A negative number has the right type but the wrong range, so the message shows its value
    // rather than its type.
    case Kind::Negative: return fail("invalid value: integer `{}`, expected {}", token.negative_value, expected);
    case Kind::Nil:
    case Kind::Boolean:
    case Kind::Float: return std::unexpected(invalid_type(reader, token, expected));
    // Other kinds, such as a string or an array, are reported by their marker alone, without
    // asking the reader to describe them.
    default: return fail("wrong msgpack marker {}", msgpack::marker_name(token.marker));
  }
}

Result<std::string> read_string(Reader& reader, const Token& token) {
  if (token.kind != Kind::String) return std::unexpected(invalid_type(reader, token, "a string"));
  return reader.read_text(token);
}

// The field a map key names: a field name or a position; nothing for a key of another field.
template <std::size_t N>
Result<std::optional<std::size_t>> read_field_key(Reader& reader, const Token& token,
                                                  const std::array<std::string_view, N>& names) {
  if (token.kind == Kind::Unsigned) {
    // A position past the last field is treated like an unknown name: read_record skips its value
    // instead of failing. Among the five output fields, key 1 means the suite and key 5 names
    // nothing.
    if (token.unsigned_value < N) return std::optional<std::size_t>(token.unsigned_value);
    return std::optional<std::size_t>();
  }
  if (token.kind != Kind::String) return std::unexpected(invalid_type(reader, token, "field identifier"));
  const std::string name = TRY(reader.read_text(token));
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return std::optional<std::size_t>(i);
  }
  return std::optional<std::size_t>();
}

// Reads a record in either form. `read_field(i, token)` reads field i from the token that starts it.
// Fields at or past `required` may be left out of either form.
template <std::size_t N, typename ReadField>
Result<void> read_record(Reader& reader, const Token& token, std::size_t depth, std::string_view record_name,
                         const std::array<std::string_view, N>& names, std::size_t required, ReadField read_field) {
  if (token.kind == Kind::Array) {
    TRY(check_depth(depth));
    // Fields are read before the count is judged, so a damaged field reports itself first.
    for (std::size_t i = 0; i < std::min<std::size_t>(token.length, N); ++i) TRY(read_field(i, TRY(reader.next())));
    // For the Output record N is 5 and required is 4: arrays of 4 or 5 elements pass, 3 are too
    // few, and 6 fail after the first five have been read.
    if (token.length < required) {
      return fail("invalid length {}, expected {} with {} elements", token.length, record_name, N);
    }
    if (token.length > N) return fail("array had incorrect length, expected {}", N);
    return {};
  }
  if (token.kind != Kind::Map) return std::unexpected(invalid_type(reader, token, record_name));
  TRY(check_depth(depth));
  // Indexed by field number, so a name and a position for the same field count as duplicates:
  // "suite" and 1 in one map fail.
  std::array<bool, N> seen{};
  for (std::uint32_t pair = 0; pair < token.length; ++pair) {
    const Token key = TRY(reader.next());
    const std::optional<std::size_t> field = TRY(read_field_key(reader, key, names));
    const Token value = TRY(reader.next());
    if (!field) {
      // The unknown value still has to be consumed, or its contents would be read as the next key.
      // It lies one level below the record, hence depth + 1.
      TRY(reader.skip(value, depth + 1));
      continue;
    }
    if (seen[*field]) return fail("duplicate field `{}`", names[*field]);
    seen[*field] = true;
    TRY(read_field(*field, value));
  }
  // Only the first `required` fields must be present. A later one that is absent is never passed
  // to read_field, so the caller's default for it stands.
  for (std::size_t i = 0; i < required; ++i) {
    if (!seen[i]) return fail("missing field `{}`", names[i]);
  }
  return {};
}

// The order here is the array order of the statistics and must match both
// serialize_verification_stats and the pointers in read_stats.
constexpr std::array<std::string_view, 7> kStatsFields = {"testcases",         "testcases_passed",  "testcases_failed",
                                                          "operations",        "operations_passed", "operations_failed",
                                                          "operations_skipped"};
// These indexes are the positions in the file and the case numbers in decode_results_file.
// Optional fields have to come last, since read_record counts the required ones from the front.
constexpr std::array<std::string_view, 5> kOutputFields = {"timestamp", "suite", "operations", "testcases", "version"};

Result<VerificationStats> read_stats(Reader& reader, const Token& token, std::size_t depth) {
  VerificationStats stats;
  // Turns the field number from read_record into the member to fill, so the pointers must keep the
  // order of kStatsFields.
  std::uint64_t* counts[] = {&stats.testcases,         &stats.testcases_passed,  &stats.testcases_failed,
                             &stats.operations,        &stats.operations_passed, &stats.operations_failed,
                             &stats.operations_skipped};
  TRY(read_record(reader, token, depth, "struct VerificationStats", kStatsFields, 7,
                  [&](std::size_t field, const Token& value) -> Result<void> {
                    *counts[field] = TRY(read_number(reader, value, std::numeric_limits<std::uint64_t>::max(),
                                                     "a count from 0 to 18446744073709551615"));
                    return {};
                  }));
  return stats;
}

Result<std::vector<std::string>> read_strings(Reader& reader, const Token& token, std::size_t depth) {
  if (token.kind != Kind::Array) return std::unexpected(invalid_type(reader, token, "a sequence"));
  TRY(check_depth(depth));
  std::vector<std::string> texts;
  // A count above the limit is still read in full; the vector just grows as elements really
  // arrive. An announced 1,000,000 reserves room for 1024.
  texts.reserve(std::min<std::size_t>(token.length, kReserveLimit));
  for (std::uint32_t i = 0; i < token.length; ++i) texts.push_back(TRY(read_string(reader, TRY(reader.next()))));
  return texts;
}

Result<models::DataList> read_value_list(Reader& reader, const Token& token, std::size_t depth) {
  if (token.kind != Kind::Array) return std::unexpected(invalid_type(reader, token, "a sequence"));
  TRY(check_depth(depth));
  models::DataList values;
  values.reserve(std::min<std::size_t>(token.length, kReserveLimit));
  for (std::uint32_t i = 0; i < token.length; ++i) {
    // Elements nest one level below the list, so a List among them is checked against the limit at
    // depth + 1.
    values.push_back(TRY(read_data_value(reader, TRY(reader.next()), depth + 1)));
  }
  return values;
}

Result<OperationsByTestCase> read_operations(Reader& reader, const Token& token, std::size_t depth) {
  if (token.kind != Kind::Map) return std::unexpected(invalid_type(reader, token, "a map"));
  TRY(check_depth(depth));
  OperationsByTestCase operations;
  // Name to index in `operations`. Indexes stay right when the vector reallocates, and the vector
  // keeps the file's order, which a hash map alone would lose.
  std::unordered_map<std::string, std::size_t> positions;
  for (std::uint32_t pair = 0; pair < token.length; ++pair) {
    std::string name = TRY(read_string(reader, TRY(reader.next())));
    models::DataList values = TRY(read_value_list(reader, TRY(reader.next()), depth + 1));
    // The size before the append is the index a new entry will get. The map copies the name, so it
    // can still be moved into the vector below. Names A, B, A give A with its later values, then
    // B.
    const auto [position, added] = positions.try_emplace(name, operations.size());
    if (added) {
      operations.emplace_back(std::move(name), std::move(values));
    } else {
      operations[position->second].second = std::move(values);  // a repeated key keeps the later value
    }
  }
  return operations;
}

}  // namespace

Result<DataValue> read_data_value(Reader& reader, const Token& token, std::size_t depth) {
  switch (token.kind) {
    case Kind::Nil: return DataValue::null();
    case Kind::Boolean: return DataValue::boolean(token.boolean);
    case Kind::Unsigned: return DataValue::uinteger(token.unsigned_value);
    case Kind::Negative: return DataValue::integer(token.negative_value);
    case Kind::Float: return std::isfinite(token.float_value) ? DataValue::real(token.float_value) : DataValue::null();
    case Kind::String: return DataValue::string(TRY(reader.read_text(token)));
    case Kind::Array: {
      TRY(check_depth(depth));
      models::DataList items;
      items.reserve(std::min<std::size_t>(token.length, kReserveLimit));
      for (std::uint32_t i = 0; i < token.length; ++i) {
        items.push_back(TRY(read_data_value(reader, TRY(reader.next()), depth + 1)));
      }
      return DataValue::list(std::move(items));
    }
    case Kind::Map: {
      TRY(check_depth(depth));
      models::DataMap entries;
      for (std::uint32_t pair = 0; pair < token.length; ++pair) {
        std::string key = TRY(read_string(reader, TRY(reader.next())));
        // A repeated key keeps its later value. std::move is only a cast here, so the key stays
        // intact while the value is being read, and a failure there leaves the entry out.
        entries.insert_or_assign(std::move(key), TRY(read_data_value(reader, TRY(reader.next()), depth + 1)));
      }
      return DataValue::map(std::move(entries));
    }
    default: return std::unexpected(invalid_type(reader, token, "any valid JSON value"));
  }
}

Result<Output> decode_results_file(msgpack::ByteSource& source) {
  Reader reader(source);
  // The format number is checked for type and range and then dropped; nothing read afterwards
  // depends on it.
  TRY(read_number(reader, TRY(reader.next()), 65535, "a format number from 0 to 65535"));
  Output output;
  const Token record = TRY(reader.next());
  // The record is level 1 and its containers level 2, which puts a test case's result list at
  // level 3 and the results in it at level 4. With 4 fields required, a record without version
  // leaves that string empty.
  TRY(read_record(reader, record, 1, "struct Output", kOutputFields, 4,
                  [&](std::size_t field, const Token& value) -> Result<void> {
                    // The cases are indexes into kOutputFields. read_record passes no index above
                    // 4, so the default case can only be the version.
                    switch (field) {
                      case 0: output.timestamp = TRY(read_string(reader, value)); break;
                      case 1: output.suite = TRY(read_stats(reader, value, 2)); break;
                      case 2: output.operations = TRY(read_operations(reader, value, 2)); break;
                      case 3: output.testcases = TRY(read_strings(reader, value, 2)); break;
                      default: output.version = TRY(read_string(reader, value)); break;
                    }
                    return {};
                  }));
  return output;
}

}  // namespace tamso::verifier
