/*
 * Parses JSON into a document that also remembers which object members were repeated, and reads
 * typed members from it with readable errors. JsonDocument::parse drives JsonDomBuilder, which
 * receives the library's parse events, builds the tree under the document's root and records
 * repeats by object address and member name. The typed getters of JsonObjectReader go through
 * member, which turns a recorded repeat into an error. Because repeats are keyed by address, a
 * reader needs an object inside the document's own tree, not a copy of it.
 */
#include "auth/json_reader.h"

#include <limits>
#include <vector>

#include "support/try.h"

namespace tamso::auth {

using nlohmann::json;

// Builds the document like the library's own DOM parser and notes every repeated member of an
// object. Objects are identified by the address of their member map, which stays put while the
// enclosing containers grow.
class JsonDomBuilder : public nlohmann::json_sax<json> {
 public:
  explicit JsonDomBuilder(JsonDocument& document) : document_(document) {}

  bool null() override { return add(json(nullptr)); }
  bool boolean(bool value) override { return add(json(value)); }
  bool number_integer(number_integer_t value) override { return add(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return add(json(value)); }
  bool string(string_t& value) override { return add(json(std::move(value))); }
  bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }

  bool start_object(std::size_t) override {
    json* node = add_container(json::object());
    stack_.push_back(node);
    return true;
  }
  // Runs before the member's value arrives: for {"a":1,"a":2} the first "a" is not yet in the map,
  // while the second is and gets recorded. emplace copies the name, so it has to come before the
  // move into pending_key_.
  bool key(string_t& name) override {
    json& object = *stack_.back();
    const auto& members = object.get_ref<const json::object_t&>();
    if (members.contains(name)) document_.repeated_.emplace(&members, name);
    pending_key_ = std::move(name);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    json* node = add_container(json::array());
    stack_.push_back(node);
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  // Returning false stops the parser; the text is copied because the exception belongs to the
  // caller.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Returns the node in its final place in the tree, which add has left in last_; the argument
  // itself is gone after the call.
  json* add_container(json value) {
    add(std::move(value));
    return last_;
  }
  // Places a value as the root, as the next array element or under pending_key_, depending on the
  // innermost open container. For [{"a":1}] the array becomes the root, the object its element and
  // 1 the value in slot "a".
  bool add(json value) {
    if (stack_.empty()) {
      *document_.root_ = std::move(value);
      last_ = document_.root_.get();
    } else if (stack_.back()->is_array()) {
      stack_.back()->push_back(std::move(value));
      last_ = &stack_.back()->back();
    } else {
      // A repeated member keeps the last value, as the plain parser does.
      json& slot = (*stack_.back())[pending_key_];
      slot = std::move(value);
      last_ = &slot;
    }
    return true;
  }

  JsonDocument& document_;
  // The open containers, outermost first. A parent gains elements only after its open child has
  // been popped, so the growth of an array cannot invalidate a pointer held here.
  std::vector<json*> stack_;
  std::string pending_key_;
  json* last_ = nullptr;
  std::string error_;
};

namespace {

// The library prefixes its messages with "[json.exception.parse_error.101] "; users need only
// the rest, which names line and column.
std::string strip_exception_id(std::string_view message) {
  if (message.starts_with("[json.exception.")) {
    auto end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return std::string(message);
}

}  // namespace

Result<JsonDocument> JsonDocument::parse(std::string_view text) {
  JsonDocument document;
  JsonDomBuilder builder(document);
  bool ok = false;
  try {
    // Syntax errors come back as false with their text kept in the builder; strict makes anything
    // but white space after the first value an error.
    ok = json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true);
  } catch (const std::exception& error) {
    return fail("{}", strip_exception_id(error.what()));
  }
  if (!ok) return fail("{}", strip_exception_id(builder.error()));
  return document;
}

bool JsonDocument::repeated(const json& object, std::string_view key) const {
  if (!object.is_object()) return false;
  const void* id = &object.get_ref<const json::object_t&>();
  return repeated_.contains(std::pair<const void*, std::string>(id, std::string(key)));
}

std::string describe_json(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::object: return "a map";
    case json::value_t::array: return "a sequence";
    case json::value_t::string: return fmt::format("string {}", value.dump());
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    default: return "an unsupported value";
  }
}

Result<JsonObjectReader> JsonObjectReader::of(const JsonDocument& document, const json& value,
                                              std::string_view what) {
  if (!value.is_object()) return fail("invalid type: {}, expected {}", describe_json(value), what);
  return JsonObjectReader(document, value);
}

// An absent member is a success holding a null pointer, so that each getter decides whether it is
// required. Repeats of a member that is not asked for go unreported.
Result<const json*> JsonObjectReader::member(std::string_view key) const {
  auto found = object_->find(key);
  if (found == object_->end()) return nullptr;
  if (document_->repeated(*object_, key)) return fail("duplicate field `{}`", key);
  return &*found;
}

Result<std::string> JsonObjectReader::required_string(std::string_view key) const {
  const json* value = TRY(member(key));
  if (value == nullptr) return fail("missing field `{}`", key);
  if (!value->is_string())
    return fail("invalid type for field `{}`: {}, expected a string", key, describe_json(*value));
  return value->get<std::string>();
}

Result<std::optional<std::string>> JsonObjectReader::optional_string(std::string_view key) const {
  const json* value = TRY(member(key));
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string())
    return fail("invalid type for field `{}`: {}, expected a string", key, describe_json(*value));
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::int64_t> JsonObjectReader::required_i64(std::string_view key) const {
  const json* value = TRY(member(key));
  if (value == nullptr) return fail("missing field `{}`", key);
  // The parser stores non-negative integers as unsigned, and is_number_integer is true for both
  // forms, so parsed values that take this branch are negative.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  // The range is tested before the conversion: 9223372036854775807 is accepted,
  // 9223372036854775808 is an error.
  if (value->is_number_unsigned() &&
      value->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return value->get<std::int64_t>();
  return fail("invalid type for field `{}`: {}, expected i64", key, describe_json(*value));
}

Result<std::uint32_t> JsonObjectReader::required_u32(std::string_view key) const {
  const json* value = TRY(member(key));
  if (value == nullptr) return fail("missing field `{}`", key);
  // Parsed negative numbers are stored as signed and fail the first test, as do fractions;
  // 4294967295 passes and 4294967296 does not.
  if (value->is_number_unsigned() &&
      value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return value->get<std::uint32_t>();
  return fail("invalid value for field `{}`: {}, expected u32", key, describe_json(*value));
}

}  // namespace tamso::auth
