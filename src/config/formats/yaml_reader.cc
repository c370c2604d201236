// YAML settings through the project's YAML reader, plain scalars typed by the YAML 1.2 core schema.

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "config/detail/format_readers.h"
#include "support/try.h"
#include "yaml/reader.h"

namespace tamso::config::detail {

namespace {

// An empty text gives false, so a lone sign or a bare "0x" is no integer.
bool all_of(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// Reads a decimal, 0x or 0o integer, or returns none so that plain_scalar tries the next type. A
// base prefix counts only without a sign: "0x1F" is 31, while "-0x1F" keeps base 10, fails on the
// x and ends up as a string. A leading zero does not change the base, so "010" is 10.
std::optional<nlohmann::json> integer(std::string_view text) {
  bool negative = false;
  std::string_view digits = text;
  if (digits.starts_with('-') || digits.starts_with('+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.starts_with("0x") && !negative && text.front() != '+') {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.starts_with("0o") && !negative && text.front() != '+') {
    base = 8;
    digits.remove_prefix(2);
  }
  const std::string_view allowed = base == 16 ? "0123456789abcdefABCDEF" : base == 8 ? "01234567" : "0123456789";
  if (!all_of(digits, allowed)) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec != std::errc()) return std::nullopt;  // beyond 64 bits: read as a float below
  if (!negative) return nlohmann::json(magnitude);
  // The limit is 2^63, one more than the largest int64_t. That magnitude has its own branch below
  // because it cannot be held as a positive int64_t before negating: "-9223372036854775808" gives
  // the minimum, and "-9223372036854775809" is left for real() to read as a float.
  constexpr auto kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  if (magnitude > kLimit) return std::nullopt;
  if (magnitude == kLimit) return nlohmann::json(std::numeric_limits<std::int64_t>::min());
  return nlohmann::json(-static_cast<std::int64_t>(magnitude));
}

// The character filter runs before from_chars because that function also accepts words such as
// "inf" and "nan", which stay strings here. Only the dotted spellings give the special values.
std::optional<nlohmann::json> real(std::string_view text) {
  std::string_view body = text;
  const bool negative = body.starts_with('-');
  if (body.starts_with('-') || body.starts_with('+')) body.remove_prefix(1);
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    return nlohmann::json(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
  }
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return nlohmann::json(std::numeric_limits<double>::quiet_NaN());
  // [0-9]+(.[0-9]*)? or .[0-9]+, then an optional exponent.
  if (body.empty() || body.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return std::nullopt;
  const std::string normal = body.starts_with('.') ? "0" + std::string(body) : std::string(body);
  double value = 0;
  const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  // A number must use up the whole text: "1.2.3" stops at the second dot and stays a string.
  if (end != normal.data() + normal.size() || ec == std::errc::invalid_argument) return std::nullopt;
  // "1e999" does not fit a double and stays a string as well.
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  return nlohmann::json(negative ? -value : value);
}

// integer() goes before real(), which would also accept plain digits: "10" becomes an integer,
// "10.0" a float. What no rule matches, such as "yes", stays text.
nlohmann::json plain_scalar(std::string_view text) {
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return nullptr;
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  if (auto value = integer(text)) return *value;
  if (auto value = real(text)) return *value;
  return std::string(text);
}

std::string too_deep_message() { return fmt::format("values are nested deeper than {} levels", kMaxNesting); }

// The first collection of `node` that lies inside more than kMaxNesting collections (`depth`
// counts `node` itself when it is one). The reader bounds the tree, so the recursion is bounded.
const yaml::Node* too_deep(const yaml::Node& node, std::size_t depth) {
  // A tag is a wrapper and not a level, so the depth stays as it is.
  if (const auto* tagged = node.if_tagged()) return too_deep(tagged->inner, depth);
  const bool collection = node.if_sequence() != nullptr || node.if_mapping() != nullptr;
  if (collection && depth > static_cast<std::size_t>(kMaxNesting)) return &node;
  if (const auto* items = node.if_sequence()) {
    for (const auto& item : *items) {
      if (const auto* found = too_deep(item, depth + 1)) return found;
    }
  } else if (const auto* mapping = node.if_mapping()) {
    for (const auto& entry : mapping->entries()) {
      // Keys are searched too, since a collection can stand as a key; convert() refuses such keys
      // only later.
      if (const auto* found = too_deep(entry.key, depth + 1)) return found;
      if (const auto* found = too_deep(entry.value, depth + 1)) return found;
    }
  }
  return nullptr;
}

Result<nlohmann::json> convert(const yaml::Node& node);

// Turns a typed key into an object name, so true becomes "true" and ~ becomes "null". Arrays and
// objects give none, which convert() reports as an error.
std::optional<std::string> key_name(const nlohmann::json& key) {
  switch (key.type()) {
    case nlohmann::json::value_t::string: return key.get<std::string>();
    case nlohmann::json::value_t::null: return std::string("null");
    case nlohmann::json::value_t::boolean:
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return key.dump();
    default: return std::nullopt;
  }
}

nlohmann::json scalar(const yaml::Scalar& value) {
  return std::visit(
      [](const auto& v) -> nlohmann::json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return nullptr;
        else return v;
      },
      value);
}

Error located(const yaml::Node& node, std::string_view message) {
  return Error(fmt::format("line {}, column {}: {}", node.span().start.line, node.span().start.column, message));
}

// The reader has bounded the tree's depth, so the recursion is bounded.
Result<nlohmann::json> convert(const yaml::Node& node) {
  // Only nodes that carry their source text go through plain_scalar; a node with a ready value
  // keeps that value's type.
  if (const std::string* text = node.if_representation()) return plain_scalar(*text);
  if (const yaml::Scalar* value = node.if_value()) return scalar(*value);
  if (const yaml::Tagged* tagged = node.if_tagged()) return convert(tagged->inner);
  if (const auto* items = node.if_sequence()) {
    nlohmann::json array = nlohmann::json::array();
    for (const yaml::Node& item : *items) array.push_back(TRY(convert(item)));
    return array;
  }
  if (const yaml::Mapping* mapping = node.if_mapping()) {
    nlohmann::json object = nlohmann::json::object();
    for (const yaml::MappingEntry& entry : mapping->entries()) {
      // The key is typed first and named second, so the duplicate check below compares typed
      // names: 16 and 0x10 both become "16" and clash.
      const auto key = key_name(TRY(convert(entry.key)));
      if (!key) return std::unexpected(located(entry.key, "mapping keys must be scalars"));
      // Plain and quoted keys are different nodes to the reader, the same name here.
      if (object.contains(*key)) return std::unexpected(located(entry.key, fmt::format("Duplicate mapping key '{}'", *key)));
      object[*key] = TRY(convert(entry.value));
    }
    return object;
  }
  return std::unexpected(located(node, "the value does not fit its tag"));
}

}  // namespace

// Reads with keep_plain_text so that plain scalars arrive as text for plain_scalar to type. The
// depth check covers the document before convert() starts, so a nesting error is reported ahead of
// a bad key. Only the first document of the stream is converted.
Result<nlohmann::json> parse_yaml(std::string_view text) {
  const auto documents = yaml::read_documents(text, yaml::ReadOptions{.keep_plain_text = true});
  if (!documents) {
    const yaml::ReadError& error = documents.error();
    return fail("line {}, column {}: {}", error.mark.line, error.mark.column, error.message);
  }
  if (documents->empty()) return nlohmann::json(nullptr);  // a stream without a document: nothing is set
  const yaml::Node& document = documents->front();
  // The depth starts at 1 because the document's own collection counts as the first level.
  if (const auto* deep = too_deep(document, 1)) return std::unexpected(located(*deep, too_deep_message()));
  return convert(document);
}

}  // namespace tamso::config::detail
