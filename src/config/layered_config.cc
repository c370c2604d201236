/*
 * Builds one JSON document from layers: the defaults, then the sources in their order, then the
 * overrides, so a later layer wins. A source is a settings file or a set of environment variables,
 * whose names are split into key paths. Tables merge key by key, while other values are replaced
 * whole. During a build an optional map records which file or variable last supplied each
 * top-level key. The textual description of the layers passes their values through redaction.
 */
#include "config/layered_config.h"

#include <algorithm>
#include <charconv>
#include <variant>

#include <fmt/format.h>

#include "config/detail/format_readers.h"
#include "config/redact.h"
#include "support/secrets.h"
#include "config/settings_file.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"

namespace tamso::config {

namespace {

// Always returns at least one part, which set_path relies on. Empty parts are kept: with the
// separator "__", "a____b" gives "a", "" and "b".
std::vector<std::string> split_key(std::string_view key, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = key.find(separator, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(key.substr(start));
      return parts;
    }
    parts.emplace_back(key.substr(start, at - start));
    start = at + separator.size();
  }
}

// Needs a non-empty path. A value that stands where a table is needed gives way to an empty table,
// so after "a" is set to 1, setting "a", "b" to 2 leaves {"a":{"b":2}}.
void set_path(nlohmann::json& root, const std::vector<std::string>& path, nlohmann::json value) {
  nlohmann::json* table = &root;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    nlohmann::json& next = (*table)[path[i]];
    if (!next.is_object()) next = nlohmann::json::object();
    table = &next;
  }
  (*table)[path.back()] = std::move(value);
}

// A variable's name for a message: the first 40 characters of a long one.
std::string short_name(const std::string& name) {
  constexpr std::size_t kShown = 40;
  if (name.size() <= kShown) return name;
  return utf8::lossy(name.substr(0, kShown)) + "…";
}

Result<nlohmann::json> read_environment(const EnvironmentSource& source, const Environment& env,
                                        std::map<std::string, std::string>* origins) {
  auto variables = source.table ? *source.table : env.variables();
  // Sorted so that two names for the same key (TAMSO_X and tamso_x) resolve the same way every run.
  std::sort(variables.begin(), variables.end());
  // With an empty prefix the separator is dropped too, and names are not filtered. With prefix
  // TAMSO, prefix separator "_" and key separator "__", TAMSO_SERVER__PORT sets "port" in the
  // table "server".
  const std::string lead = text::to_lower_ascii(source.prefix.empty() ? "" : source.prefix + source.prefix_separator);
  nlohmann::json root = nlohmann::json::object();
  for (const auto& [name, value] : variables) {
    if (!utf8::is_valid(name) || !utf8::is_valid(value)) continue;
    const std::string lower = text::to_lower_ascii(name);
    if (!lower.starts_with(lead) || lower.size() == lead.size()) continue;
    const auto path = split_key(std::string_view(lower).substr(lead.size()), source.key_separator);
    // Each key level but the last is a table inside the document's own.
    if (path.size() > static_cast<std::size_t>(detail::kMaxNesting)) {
      return fail("Environment variable \"{}\" names a key nested deeper than {} levels", short_name(name),
                  detail::kMaxNesting);
    }
    // Secrets stay text whatever they look like: parsing would turn "0123" into the number 123.
    const bool keep_text = !source.parse_values || is_secret_name(path.back());
    // Upper case sorts before lower case, so tamso_x is applied after TAMSO_X and its value stays.
    set_path(root, path, keep_text ? nlohmann::json(value) : parse_environment_value(value));
    if (origins) (*origins)[path.front()] = fmt::format("the environment variable {}", name);
  }
  return root;
}

std::string describe_source(const std::variant<std::filesystem::path, EnvironmentSource>& source) {
  if (const auto* path = std::get_if<std::filesystem::path>(&source)) {
    return fmt::format("File {{ name: \"{}\" }}", utf8::lossy(path->string()));
  }
  const auto& env = std::get<EnvironmentSource>(source);
  std::string description = fmt::format("Environment {{ prefix: \"{}\", prefix_separator: \"{}\", separator: \"{}\", "
                                        "parse_values: {}",
                                        env.prefix, env.prefix_separator, env.key_separator, env.parse_values);
  if (env.table) {
    nlohmann::json table = nlohmann::json::object();
    for (const auto& [name, value] : *env.table) table[utf8::lossy(name)] = utf8::lossy(value);
    description += fmt::format(", source: {}", render_redacted(table));
  }
  return description + " }";
}

}  // namespace

void merge_into(nlohmann::json& base, const nlohmann::json& top) {
  // Iterative, so that the depth of the layers cannot exhaust the stack.
  std::vector<std::pair<nlohmann::json*, const nlohmann::json*>> todo{{&base, &top}};
  while (!todo.empty()) {
    const auto [into, from] = todo.back();
    todo.pop_back();
    // Anything but a pair of tables is replaced whole, arrays included: [3] over [1,2] gives [3].
    if (!into->is_object() || !from->is_object()) {
      *into = *from;
      continue;
    }
    for (const auto& [key, value] : from->items()) {
      auto found = into->find(key);
      if (found == into->end()) {
        (*into)[key] = value;
      } else {
        // Pointers kept here stay valid while other keys are inserted, because nlohmann::json
        // keeps objects in a std::map, whose nodes do not move.
        todo.emplace_back(&*found, &value);
      }
    }
  }
}

nlohmann::json parse_environment_value(std::string_view value) {
  const std::string lower = text::to_lower_ascii(value);
  if (lower == "true") return true;
  if (lower == "false") return false;
  std::string_view number = value;
  if (number.starts_with('+')) number.remove_prefix(1);
  // from_chars takes no leading plus, so it is removed above; this check keeps "+-5" from passing
  // as -5.
  if (number.empty() || (number.size() < value.size() && number.starts_with('-'))) return std::string(value);
  const char* first = number.data();
  const char* last = number.data() + number.size();
  std::int64_t integer = 0;
  // The whole text must be used, so "10s" stays text. A whole number beyond int64_t falls through
  // and is read as a double.
  if (auto [end, ec] = std::from_chars(first, last, integer); ec == std::errc() && end == last) return integer;
  double real = 0;
  if (auto [end, ec] = std::from_chars(first, last, real); ec == std::errc() && end == last) return real;
  return std::string(value);
}

std::string LayeredConfig::describe() const {
  std::vector<std::string> sources;
  for (const auto& source : sources_) sources.push_back(describe_source(source));
  return fmt::format("Layers {{ defaults: {}, overrides: {}, sources: [{}] }}", render_redacted(defaults_),
                     render_redacted(overrides_), fmt::join(sources, ", "));
}

Result<nlohmann::json> LayeredConfig::build(const Environment& env, std::map<std::string, std::string>* origins) const {
  nlohmann::json merged = defaults_;
  for (const auto& source : sources_) {
    if (const auto* name = std::get_if<std::filesystem::path>(&source)) {
      std::filesystem::path path = *name;
      // A relative name is resolved against the directory that env reports, so a fake environment
      // also decides where files are looked for.
      if (path.is_relative()) path = TRY(env.current_dir()) / path;
      const auto file = find_settings_file(path);
      if (!file) continue;
      const auto value = TRY(read_settings_file(*file));
      if (!value) continue;
      merge_into(merged, *value);
      if (origins && value->is_object()) {
        for (const auto& [key, ignored] : value->items()) {
          (*origins)[key] = fmt::format("the settings file '{}'", utf8::lossy(file->path.string()));
        }
      }
    } else {
      merge_into(merged, TRY(read_environment(std::get<EnvironmentSource>(source), env, origins)));
    }
  }
  // Overrides are merged last and leave origins alone, so that map names only files and variables.
  merge_into(merged, overrides_);
  return merged;
}

}  // namespace tamso::config
