/*
 * Converts the merged JSON object into a typed Settings and stops at the first value that does not
 * fit, with an error that names its key path. Each record type has a table of FieldReader entries;
 * read_record looks up the entry for each key, lets it store the value, and then checks that
 * required fields were seen. Readers for nested values receive the path extended by their key or
 * index. Record keys without an entry are ignored.
 */
#include "config/settings.h"

#include <charconv>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "config/redact.h"
#include "support/secrets.h"
#include "support/text.h"
#include "support/try.h"

namespace tamso::config {

namespace {

using Json = nlohmann::json;

// Key paths: keys joined by ".", array positions as "[i]" right after their key.
std::string child_path(std::string_view parent, std::string_view key) {
  // The empty root path adds no dot, so a top-level key reads "servers" and its entry "servers.3".
  return parent.empty() ? std::string(key) : fmt::format("{}.{}", parent, key);
}
std::string element_path(std::string_view parent, std::size_t index) { return fmt::format("{}[{}]", parent, index); }

// Texts under these keys may be credentials, so a message describing them names only the kind.
bool sensitive_path(std::string_view path) {
  // Everything below "servers" and "tenant" is treated as sensitive, whatever the key. Elsewhere
  // the last key decides, without its index: for "a.token[2]" the name tested is "token".
  const std::string_view top = path.substr(0, path.find_first_of(".["));
  if (top == "servers" || top == "tenant") return true;
  const auto last_dot = path.rfind('.');
  std::string_view last = last_dot == std::string_view::npos ? path : path.substr(last_dot + 1);
  return is_secret_name(last.substr(0, last.find('[')));
}

std::string describe(const Json& value, std::string_view path) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      if (sensitive_path(path)) return "a string";
      // dump adds the quotes and escapes; the replace handler keeps invalid UTF-8 from throwing
      // while an error is being described.
      return fmt::format("string {}", value.dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Error invalid_type(const Json& value, std::string_view expected, std::string_view path) {
  return Error(fmt::format("invalid type: {}, expected {} for key `{}`", describe(value, path), expected, path));
}

Error missing_field(std::string_view path) { return Error(fmt::format("missing configuration field \"{}\"", path)); }

// Booleans and numbers are accepted as text because an environment source may already have typed
// the value: a directory named 123 can arrive as an integer and becomes "123" again. Null, lists
// and objects are errors.
Result<std::string> read_text(const Json& value, std::string_view path) {
  switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::boolean: return std::string(value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer: return fmt::format("{}", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("{}", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("{}", value.get<double>());
    default: return std::unexpected(invalid_type(value, "a string", path));
  }
}

Result<std::optional<std::string>> read_optional_text(const Json& value, std::string_view path) {
  if (value.is_null()) return std::optional<std::string>();
  return TRY(read_text(value, path));
}

Result<LogLevel> read_log_level(const Json& value, std::string_view path) {
  std::string name;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1) {
    name = value.begin().key();
  } else {
    return fail("value of enum LogLevel should be represented by either string or table with exactly one key for "
                "key `{}`",
                path);
  }
  if (auto level = log_level_from_name(name)) return *level;
  return fail("enum LogLevel does not have variant constructor {} for key `{}`", name, path);
}

Result<std::vector<std::string>> read_text_list(const Json& value, std::string_view path) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence", path));
  std::vector<std::string> items;
  // Errors name the position, for example core_plugins[1], and one bad element fails the whole
  // list.
  for (std::size_t i = 0; i < value.size(); ++i) items.push_back(TRY(read_text(value[i], element_path(path, i))));
  return items;
}

Result<std::map<std::string, std::string>> read_text_map(const Json& value, std::string_view path) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map", path));
  std::map<std::string, std::string> entries;
  for (const auto& [key, item] : value.items()) entries[key] = TRY(read_text(item, child_path(path, key)));
  return entries;
}

// The same mapping as the JSON conversion of data values, except that a float that is not finite
// (TOML and RON can write one) becomes Null.
models::DataValue to_data_value(const Json& value) {
  // Lists and objects are walked here rather than handed to from_json, so that floats at any depth
  // get the finite check. The recursion goes as deep as the value nests.
  switch (value.type()) {
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      return std::isfinite(d) ? models::DataValue::real(d) : models::DataValue::null();
    }
    case Json::value_t::array: {
      models::DataList items;
      for (const auto& item : value) items.push_back(to_data_value(item));
      return models::DataValue::list(std::move(items));
    }
    case Json::value_t::object: {
      models::DataMap entries;
      for (const auto& [key, item] : value.items()) entries.emplace(key, to_data_value(item));
      return models::DataValue::map(std::move(entries));
    }
    default: return models::DataValue::from_json(value);
  }
}

// Values under a plug-in's key are free-form, so only the outermost shape is checked and nothing
// below it can fail.
Result<std::map<std::string, models::DataValue>> read_plugin_config(const Json& value, std::string_view path) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map", path));
  std::map<std::string, models::DataValue> entries;
  for (const auto& [key, item] : value.items()) entries.emplace(key, to_data_value(item));
  return entries;
}

// Entry numbers: the words a boolean reader accepts, else a decimal u64 with an optional "+".
std::optional<std::uint64_t> entry_number(std::string_view key) {
  // "on" gives 1, "+7" gives 7 and "007" gives 7. An empty key, "-1", "7a" and numbers beyond 64
  // bits give none.
  const std::string lower = text::to_lower_ascii(key);
  if (lower == "true" || lower == "on" || lower == "yes") return 1;
  if (lower == "false" || lower == "off" || lower == "no") return 0;
  std::string_view digits = key;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// One field of a record: how to read it into the record, and whether it must be present.
template <typename Record>
struct FieldReader {
  std::string_view name;
  bool required;
  // The path passed in is that of the value itself, ready for use in messages.
  std::function<Result<void>(Record&, const Json&, std::string_view path)> read;
};

// Reads a record either from an object, by field name, or from a list, by position in the order of
// the field table. A value that fails its reader is reported before any missing field.
template <typename Record>
Result<Record> read_record(const Json& value, std::string_view path, std::string_view struct_name,
                           const std::vector<FieldReader<Record>>& fields) {
  // Value initialisation leaves fields that are never read at the defaults their type declares.
  Record record{};
  std::vector<bool> seen(fields.size(), false);
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != key) continue;
        TRY(fields[i].read(record, item, child_path(path, key)));
        seen[i] = true;
      }
    }
  } else if (value.is_array()) {
    // A list needs a place for each field, optional ones included: a Server takes five elements,
    // with null for an absent scheme, header or username. Elements beyond the table are not read.
    if (value.size() < fields.size()) {
      return fail("invalid length {}, expected struct {} with {} elements for key `{}`", value.size(), struct_name,
                  fields.size(), path);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      TRY(fields[i].read(record, value[i], element_path(path, i)));
      seen[i] = true;
    }
  } else {
    return std::unexpected(invalid_type(value, fmt::format("struct {}", struct_name), path));
  }
  // Missing fields are found in table order, and the message carries the full path, such as
  // "servers.1.secret".
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) return std::unexpected(missing_field(child_path(path, fields[i].name)));
  }
  return record;
}

// Required texts reject null; optional ones read it as absent.
template <typename Record>
FieldReader<Record> text_field(std::string_view name, std::string Record::* member) {
  // The member pointer is captured by value, so the reader stays usable after this function has
  // returned.
  return {name, true, [member](Record& record, const Json& value, std::string_view path) -> Result<void> {
            record.*member = TRY(read_text(value, path));
            return {};
          }};
}
template <typename Record>
FieldReader<Record> optional_text_field(std::string_view name, std::optional<std::string> Record::* member) {
  return {name, false, [member](Record& record, const Json& value, std::string_view path) -> Result<void> {
            record.*member = TRY(read_optional_text(value, path));
            return {};
          }};
}

const std::vector<FieldReader<Server>>& server_fields() {
  // Built once, at the first call. The order of the entries is also the order of a server written
  // as a list, so new fields in the middle would shift the meaning of existing lists.
  static const std::vector<FieldReader<Server>> fields = {
      text_field<Server>("url", &Server::url),
      optional_text_field<Server>("scheme", &Server::scheme),
      optional_text_field<Server>("header", &Server::header),
      optional_text_field<Server>("username", &Server::username),
      text_field<Server>("secret", &Server::secret),
  };
  return fields;
}

const std::vector<FieldReader<Tenant>>& tenant_fields() {
  static const std::vector<FieldReader<Tenant>> fields = {
      optional_text_field<Tenant>("url", &Tenant::url),
      optional_text_field<Tenant>("token", &Tenant::token),
  };
  return fields;
}

Result<std::map<std::uint64_t, Server>> read_servers(const Json& value, std::string_view path) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map", path));
  std::map<std::uint64_t, Server> servers;
  for (const auto& [key, item] : value.items()) {
    // Different spellings can name the same entry: "+1", "1" and "true" all give 1. The JSON
    // object iterates in sorted key order, so the last of them, "true", replaces the whole record
    // of the others without merging.
    const auto number = entry_number(key);
    if (!number) return fail("invalid type: string \"{}\", expected an integer for key `{}`", key, path);
    servers[*number] = TRY(read_record<Server>(item, child_path(path, key), "Server", server_fields()));
  }
  return servers;
}

Result<std::optional<Tenant>> read_tenant(const Json& value, std::string_view path) {
  // Null means no tenant at all, while an empty object gives a tenant with neither url nor token.
  if (value.is_null()) return std::optional<Tenant>();
  return TRY(read_record<Tenant>(value, path, "Tenant", tenant_fields()));
}

// An optional field of Settings: null leaves it absent.
template <typename T, typename Reader>
FieldReader<Settings> optional_field(std::string_view name, std::optional<T> Settings::* member, Reader reader) {
  return {name, false, [member, reader](Settings& settings, const Json& value, std::string_view path) -> Result<void> {
            // Handled before the reader runs, because the list and map readers passed in reject
            // null.
            if (value.is_null()) {
              (settings.*member).reset();
              return {};
            }
            settings.*member = TRY(reader(value, path));
            return {};
          }};
}

// A service setting: null or absence keeps the built-in default.
FieldReader<Settings> defaulted_text_field(std::string_view name, std::string Settings::* member) {
  return {name, false, [member](Settings& settings, const Json& value, std::string_view path) -> Result<void> {
            // Returning without touching the member is what keeps the default that read_record's
            // fresh Settings holds.
            if (value.is_null()) return {};
            settings.*member = TRY(read_text(value, path));
            return {};
          }};
}

const std::vector<FieldReader<Settings>>& settings_fields() {
  // log_level and home_dir are the required entries here; load_settings supplies a default layer
  // value for both. A key in the merged object takes effect only if its name stands in this table.
  static const std::vector<FieldReader<Settings>> fields = {
      {"log_level", true,
       [](Settings& settings, const Json& value, std::string_view path) -> Result<void> {
         settings.log_level = TRY(read_log_level(value, path));
         return {};
       }},
      optional_field("log_filters", &Settings::log_filters, read_text_map),
      text_field<Settings>("home_dir", &Settings::home_dir),
      optional_text_field<Settings>("output_dir", &Settings::output_dir),
      optional_text_field<Settings>("plugin_dir", &Settings::plugin_dir),
      optional_field("core_plugins", &Settings::core_plugins, read_text_list),
      optional_field("plugin_config", &Settings::plugin_config, read_plugin_config),
      optional_field("servers", &Settings::servers, read_servers),
      optional_text_field<Settings>("token_store", &Settings::token_store),
      {"tenant", false,
       [](Settings& settings, const Json& value, std::string_view path) -> Result<void> {
         // Needs no null check of its own, since read_tenant already turns null into an absent
         // tenant.
         settings.tenant = TRY(read_tenant(value, path));
         return {};
       }},
      defaulted_text_field("token_store_key_material", &Settings::token_store_key_material),
      defaulted_text_field("metrics_endpoint_url", &Settings::metrics_endpoint_url),
      defaulted_text_field("metrics_api_key", &Settings::metrics_api_key),
      defaulted_text_field("hosted_service_domain", &Settings::hosted_service_domain),
      defaulted_text_field("release_download_host", &Settings::release_download_host),
      optional_text_field<Settings>("token_page_host", &Settings::token_page_host),
  };
  return fields;
}

}  // namespace

Result<Settings> read_settings(const nlohmann::json& merged) {
  // read_record would also accept a list, so this test restricts the top level to an object. The
  // empty path makes messages name top-level fields without a leading dot.
  if (!merged.is_object()) return std::unexpected(invalid_type(merged, "struct Settings", ""));
  return read_record<Settings>(merged, "", "Settings", settings_fields());
}

}  // namespace tamso::config
