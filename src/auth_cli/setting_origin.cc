/*
 * Rebuilds the list of places that supply a [tenant] value, each with its name and the value it
 * gives. tenant_setting_origins calls the helpers from lowest to highest precedence and they
 * append to one vector, so the order of the calls settles which origin ends up last and decides.
 * Login compares the recorded values and prints the descriptions, so a change to the loader's
 * order has to be made here too.
 */
#include "auth_cli/setting_origin.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "config/settings_file.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::auth_cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileName = "tamso.config";

// A string is taken as it is and null counts as not given; other values become their JSON text, so
// the number 42 gives "42".
std::optional<std::string> text_of(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return std::nullopt;
  return value.dump();
}

void add_file(std::vector<SettingOrigin>& origins, OriginKind kind, const fs::path& name, std::string_view key) {
  auto file = config::find_settings_file(name);
  if (!file) return;
  auto value = config::read_settings_file(*file);
  if (!value || !*value) return;
  const nlohmann::json& root = **value;
  auto tenant = root.find("tenant");
  if (tenant == root.end() || !tenant->is_object()) return;
  auto entry = tenant->find(std::string(key));
  if (entry == tenant->end()) return;
  if (auto text = text_of(*entry)) origins.push_back({kind, file->path.string(), *text});
}

// The first of the variables that is set, valid text and not empty, as the loader takes them.
void add_first_variable(std::vector<SettingOrigin>& origins, const config::Environment& env,
                        std::initializer_list<const char*> names) {
  // With MEROVANT_URL set to an empty string and KELM_BROKER_BASE_URL to a URL, only the second is
  // recorded; with both filled in, only the first is.
  for (const char* name : names) {
    auto value = env.variable(name);
    if (value && !value->empty() && utf8::is_valid(*value)) {
      origins.push_back({OriginKind::Environment, name, *value});
      return;
    }
  }
}

// TAMSO_TENANT_<KEY> in any letter case; of several spellings the last in byte order wins.
void add_prefixed_variable(std::vector<SettingOrigin>& origins, const config::Environment& env, std::string_view key) {
  const std::string wanted = fmt::format("tamso_tenant_{}", key);
  auto variables = env.variables();
  // Capitals sort before small letters, so TAMSO_TENANT_URL comes before tamso_tenant_url; both
  // are appended, and the lower-case one outranks the other.
  std::sort(variables.begin(), variables.end());
  for (const auto& [name, value] : variables) {
    if (!utf8::is_valid(name) || !utf8::is_valid(value)) continue;
    if (text::to_lower_ascii(name) == wanted) origins.push_back({OriginKind::Environment, name, value});
  }
}

}  // namespace

std::string SettingOrigin::describe() const {
  switch (kind) {
    case OriginKind::Environment: return fmt::format("the environment variable {}", where);
    case OriginKind::UserSettingsFile: return fmt::format("the settings file {}", where);
    case OriginKind::WorkingDirectory: return fmt::format("the settings file {} in the working directory", where);
  }
  return where;
}

std::vector<SettingOrigin> tenant_setting_origins(std::string_view key, const config::Environment& env) {
  std::vector<SettingOrigin> origins;
  if (auto dir = config::user_config_dir(env)) add_file(origins, OriginKind::UserSettingsFile, *dir / kFileName, key);
  if (auto home = config::user_home_dir(env))
    add_file(origins, OriginKind::UserSettingsFile, *home / ".tamso" / kFileName, key);
  // A key other than "url" gets the token's variables, so a new key would need a branch of its
  // own.
  if (key == "url") add_first_variable(origins, env, {"MEROVANT_URL", "KELM_BROKER_BASE_URL"});
  else add_first_variable(origins, env, {"MEROVANT_TOKEN", "KELM_BROKER_TOKEN"});
  add_prefixed_variable(origins, env, key);
  // Added last, so the working directory's file outranks even the environment; login's check
  // relies on finding it at the back.
  if (auto cwd = env.current_dir()) add_file(origins, OriginKind::WorkingDirectory, *cwd / kFileName, key);
  return origins;
}

}  // namespace tamso::auth_cli
