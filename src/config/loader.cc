/*
 * Turns command-line arguments, environment variables and settings files into one typed Settings
 * value. load_settings stacks the layers in a LayeredConfig from lowest to highest precedence, has
 * build merge them into one JSON object, and passes that to read_settings. The order in which
 * sources are added decides which value wins, so moving a call changes results. Credentials in the
 * result are registered as secrets before the caller receives it. The other public overloads end
 * in the same function, with spelled-out arguments or with a temporary console logger around it.
 */
#include "config/loader.h"

#include <cstdio>

#include "config/layered_config.h"
#include "config/redact.h"
#include "support/secrets.h"
#include "support/log.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"

namespace tamso::config {

namespace {

constexpr std::string_view kTarget = "tamso_config::config";
constexpr std::string_view kFileName = "tamso.config";

// The executable's directory, or "." when it cannot be told.
std::string executable_dir(const Environment& env) {
  // A bare file name has an empty parent path, which absolute_path_text would reject. The fallback
  // "." passes it and resolves to the working directory.
  const auto exe = env.executable_path();
  if (!exe || exe->empty() || !exe->has_parent_path() || exe->parent_path().empty()) return ".";
  return exe->parent_path().string();
}

// The first of the variables that is set, valid text and not empty.
std::optional<std::string> first_set(const Environment& env, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    auto value = env.variable(name);
    if (value && !value->empty() && utf8::is_valid(*value)) return value;
  }
  return std::nullopt;
}

// Presents the variables as a ready-made table whose names split at "__", so tenant__url lands at
// tenant.url. Values stay text, which keeps a token made of digits from becoming a number. With
// neither value found there is no source to add.
std::optional<EnvironmentSource> tenant_source(const Environment& env) {
  std::vector<std::pair<std::string, std::string>> table;
  if (auto url = first_set(env, {"MEROVANT_URL", "KELM_BROKER_BASE_URL"})) table.emplace_back("tenant__url", *url);
  if (auto token = first_set(env, {"MEROVANT_TOKEN", "KELM_BROKER_TOKEN"})) {
    table.emplace_back("tenant__token", *token);
  }
  if (table.empty()) return std::nullopt;
  return EnvironmentSource{.prefix = "", .prefix_separator = "", .key_separator = "__", .parse_values = false,
                           .table = std::move(table)};
}

}  // namespace

Result<std::string> absolute_path_text(const std::string& path, const Environment& env) {
  if (path.empty()) return fail("cannot make an empty path absolute");
  std::filesystem::path joined(path);
  if (joined.is_relative()) joined = TRY(env.current_dir()) / joined;
  // Rebuilds the path from its root, part by part: "/a//b/./c/" becomes "/a/b/c", the trailing
  // separator showing up as an empty part. ".." stays because removing it by text alone could
  // point elsewhere when a symbolic link precedes it.
  std::filesystem::path normal = joined.root_path();
  for (const auto& part : joined.relative_path()) {
    if (part.empty() || part == ".") continue;
    normal /= part;
  }
  return utf8::lossy(normal.string());
}

namespace {

// The credentials of the settings, and the headers the servers' ones travel in, are secrets in every
// output from here on.
void register_secrets(const Settings& settings) {
  std::vector<std::string> headers;
  std::vector<std::string> values;
  if (settings.servers) {
    for (const auto& [number, server] : *settings.servers) {
      if (server.header) headers.push_back(*server.header);
      values.push_back(server.secret);
    }
  }
  if (settings.tenant && settings.tenant->token) values.push_back(*settings.tenant->token);
  register_secret_names(headers);
  register_secret_values(values);
}

}  // namespace

Result<Settings> load_settings(const LoadArguments& arguments, const Environment& env) {
  LayeredConfig layers;
  const bool home_given = arguments.home_dir && !arguments.home_dir->empty();
  // read_settings requires home_dir, so it gets a default in every case. An empty argument counts
  // as not given here and falls back to the executable's directory.
  layers.set_default("home_dir", TRY(absolute_path_text(home_given ? *arguments.home_dir : executable_dir(env), env)));
  if (arguments.output_dir) layers.set_default("output_dir", TRY(absolute_path_text(*arguments.output_dir, env)));

  if (auto dir = user_config_dir(env)) layers.add_file(*dir / kFileName);
  if (auto home = user_home_dir(env)) layers.add_file(*home / ".tamso" / kFileName);
  // The argument as given: an empty one names the working directory's file a second time.
  if (arguments.home_dir) layers.add_file(std::filesystem::path(*arguments.home_dir) / kFileName);
  if (auto tenant = tenant_source(env)) layers.add_environment(std::move(*tenant));
  layers.add_environment(
      EnvironmentSource{.prefix = "tamso", .prefix_separator = "_", .key_separator = "_", .parse_values = true});
  layers.add_file(kFileName);

  if (arguments.log_level) {
    // As an override the argument beats every file and variable, while the "info" below is only a
    // default that they may replace. Lower-casing turns "Warn" into "warn", the spelling
    // log_level_from_name accepts.
    layers.set_override("log_level", text::to_lower_ascii(log_level_text(*arguments.log_level)));
  } else {
    layers.set_default("log_level", "info");
  }

  // Logged before build, so the layers are on record even when a file then fails to parse.
  log::trace(kTarget, "{}", layers.describe());
  std::map<std::string, std::string> origins;
  const nlohmann::json merged = TRY(layers.build(env, &origins));
  log::trace(kTarget, "config = {}", render_redacted(merged));
  Settings settings = TRY(read_settings(merged));
  register_secrets(settings);
  // The argument is only a default, but a replaced output directory must never go unnoticed.
  if (arguments.output_dir && settings.output_dir) {
    const std::string given = TRY(absolute_path_text(*arguments.output_dir, env));
    // Both paths are compared in absolute form, so "out" and "./out" count as equal and give no
    // warning. A failure here, such as an empty output_dir from a file, only skips the warning
    // instead of failing the load.
    auto winner = absolute_path_text(*settings.output_dir, env);
    if (winner && *winner != given) {
      log::warn(kTarget, "The output directory '{}' given by -o (or TAMSO_OUTPUT_DIR) is replaced by '{}' from {}",
                given, *winner, origins.contains("output_dir") ? origins["output_dir"] : "the settings");
    }
  }
  return settings;
}

Result<Settings> load_settings(std::optional<std::string> home_dir, std::optional<std::string> output_dir,
                               std::optional<LogLevel> log_level) {
  return load_settings(LoadArguments{std::move(home_dir), std::move(output_dir), log_level});
}

Result<Settings> load_settings_with_bootstrap_logging(const LoadArguments& arguments, const Environment& env) {
  const auto no_color = env.variable("NO_COLOR");
  const bool colour = !(no_color && !no_color->empty());
  const log::Level level = to_log_level(arguments.log_level.value_or(LogLevel::Info));
  // The guard needs a name: an unnamed temporary would be destroyed at the end of its statement,
  // before load_settings logs anything.
  log::ThreadLoggerGuard interim(log::Filter(level), log::make_console_sink(stdout, colour));
  return load_settings(arguments, env);
}

Result<Settings> load_settings_with_bootstrap_logging(std::optional<std::string> home_dir,
                                                      std::optional<std::string> output_dir,
                                                      std::optional<LogLevel> log_level) {
  return load_settings_with_bootstrap_logging(LoadArguments{std::move(home_dir), std::move(output_dir), log_level});
}

}  // namespace tamso::config
