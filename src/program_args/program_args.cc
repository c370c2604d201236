/*
 * Builds the log level and home directory options as plain descriptions and turns a matched log
 * level back into its enum value. The id "log_level" ties log_level_arg to chosen_log_level, so
 * both must use the same one.
 */
#include "program_args/program_args.h"

#include "support/text.h"

namespace tamso::program_args {

cli::ArgSpec log_level_arg() {
  std::vector<cli::PossibleValue> levels;
  // Names and help texts come from config, so a level added to kAllLogLevels is offered here too.
  for (config::LogLevel level : config::kAllLogLevels) {
    levels.push_back({std::string(config::log_level_name(level)), std::string(config::log_level_help(level))});
  }
  return {.id = "log_level",
          .long_name = "log-level",
          .short_name = 'l',
          .value_name = "LOG_LEVEL",
          .help = "Logging level to use",
          .env = "LOG_LEVEL",
          .possible_values = std::move(levels),
          .ignore_case = true};
}

cli::ArgSpec home_dir_arg(cli::ValueType type) {
  return {.id = "tamso_home_dir",
          .long_name = "tamso-home-dir",
          .value_name = "TAMSO_HOME_DIR",
          .help = "Home directory (where config and plugins can be found). Defaults to the directory where the "
                  "executable is",
          .env = "TAMSO_HOME_DIR",
          .value_type = type};
}

std::optional<config::LogLevel> chosen_log_level(const cli::ArgMatches& matches) {
  auto value = matches.value("log_level");
  if (!value) return std::nullopt;
  // ignore_case lets mixed case through, hence the lowering before the lookup by name.
  return config::log_level_from_name(text::to_lower_ascii(*value));
}

}  // namespace tamso::program_args
