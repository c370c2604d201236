// The only file that compiles the TOML library.
#include <sstream>

#include <toml++/toml.h>

#include "config/detail/format_readers.h"

namespace tamso::config::detail {

namespace {

template <typename T>
std::string to_text(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

nlohmann::json to_json(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: {
      nlohmann::json object = nlohmann::json::object();
      for (const auto& [key, item] : *node.as_table()) object[std::string(key.str())] = to_json(item);
      return object;
    }
    case toml::node_type::array: {
      nlohmann::json array = nlohmann::json::array();
      for (const auto& item : *node.as_array()) array.push_back(to_json(item));
      return array;
    }
    case toml::node_type::string: return node.as_string()->get();
    case toml::node_type::integer: return node.as_integer()->get();
    case toml::node_type::floating_point: return node.as_floating_point()->get();
    case toml::node_type::boolean: return node.as_boolean()->get();
    // Dates and times have no counterpart in the value model; their TOML text is kept.
    case toml::node_type::date: return to_text(node.as_date()->get());
    case toml::node_type::time: return to_text(node.as_time()->get());
    case toml::node_type::date_time: return to_text(node.as_date_time()->get());
    default: return nullptr;
  }
}

}  // namespace

Result<nlohmann::json> parse_toml(std::string_view text) {
  try {
    const toml::table table = toml::parse(text);
    return to_json(table);
  } catch (const toml::parse_error& error) {
    const auto& begin = error.source().begin;
    return fail("line {}, column {}: {}", begin.line, begin.column, error.description());
  }
}

}  // namespace tamso::config::detail
