/*
 * Turns the words of the command line into a Cli record in two passes over one option table.
 * build_cli_command fills the table, cli::parse matches the words against it, and
 * cli_from_arg_matches then pulls the values out by option id. The check functions let the parser
 * turn down a bad URL, plug-in value or tag, but they report only success or an error, so the
 * reader parses URLs and plug-in values again to get typed values. Failures at either stage share
 * the type cli::ParseExit, which gives the caller of parse_cli one outcome to handle.
 */
#include "verifier_cli/cli_command.h"

#include <unicode/uchar.h>

#include "config/log_level.h"
#include "support/utf8.h"

namespace tamso::verifier_cli {

namespace {

constexpr std::string_view kTagMessage = "Tag values must only include alphanumeric characters or a dash or hyphen";

// Builds the accepted names and their help from config's own list of levels, in that list's order,
// so a level added there appears here without an edit.
std::vector<cli::PossibleValue> log_levels() {
  std::vector<cli::PossibleValue> values;
  for (config::LogLevel level : config::kAllLogLevels) {
    values.push_back({std::string(config::log_level_name(level)), std::string(config::log_level_help(level))});
  }
  return values;
}

// Keeps only the parser's message and drops the parsed URL; cli_from_arg_matches parses the text
// again when it needs the value.
Result<void> check_url(std::string_view value) {
  auto url = web::Url::parse(value);
  if (!url) return fail("{}", url.error().message());
  return {};
}

// Reports the error through full(), as cli_from_arg_matches does for the same text, so both places
// give the same cause.
Result<void> check_plugin_value(std::string_view value) {
  auto parsed = verifier::parse_plugin_config_value(value);
  if (!parsed) return fail("{}", parsed.error().full());
  return {};
}

// Passes on the error of parse_tag_value as it is and discards the string, since a check has no
// value to return.
Result<void> check_tag(std::string_view value) {
  auto parsed = parse_tag_value(value);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return {};
}

// Alphabetic, or a number of any kind (decimal digit, letter number, other number).
bool alphanumeric(UChar32 c) {
  // The number categories are needed beside the alphabetic property: '7' and '²' are not
  // alphabetic, yet they pass as a decimal digit and an other number.
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

constexpr const char* kHomeHelp =
    "Home directory (where config and plugins can be found). Defaults to the directory where the executable is";

}  // namespace

// Only one leading '!' is set aside before the characters are tested, so "!smoke" is tested as
// "smoke" and returned as "!smoke", while "!!smoke" fails on its second '!'. Empty text and a lone
// '!' leave nothing to test and are returned unchanged.
Result<std::string> parse_tag_value(std::string_view value) {
  std::string_view rest = value;
  if (rest.starts_with('!')) rest.remove_prefix(1);
  for (std::size_t i = 0; i < rest.size();) {
    const utf8::Decoded decoded = utf8::decode_at(rest, i);
    if (!decoded.valid) return fail("invalid UTF-8 was detected in one or more arguments");
    // The index moves by whole code points, so "é1" is read at bytes 0 and 2. It has to advance
    // before the test below, because the continue would otherwise decode the same character
    // forever.
    i += decoded.length;
    const auto c = static_cast<UChar32>(decoded.code);
    if (c == '-' || c == '_' || alphanumeric(c)) continue;
    return fail("{}", kTagMessage);
  }
  return std::string(value);
}

// Appends to whatever options the command already holds and leaves its name alone, so the caller
// chooses the name. A second call on the same command would add every option twice.
void build_cli_command(cli::CommandSpec& command) {
  using cli::ArgKind;
  using cli::ValueType;
  // The ids are plain strings that conflicts_with, requires_args and the lookups in
  // cli_from_arg_matches repeat, so a renamed id must be changed in all of those places; the
  // compiler won't notice a mismatch. The designated initializers must follow the member order of
  // ArgSpec. Three options, operation, tags and failed, exclude one another, and each entry lists
  // the other two. A comma separates values for plugins, operation and tags only; plugin_value
  // sets no delimiter, so that "oas:key=a,b" can keep its comma inside the value.
  std::vector<cli::ArgSpec> args = {
      {.id = "log_level", .long_name = "log-level", .short_name = 'l', .value_name = "LOG_LEVEL",
       .help = "Logging level to use", .env = "LOG_LEVEL", .possible_values = log_levels(), .ignore_case = true},
      {.id = "log_filter", .long_name = "log-filter", .value_name = "LOG_FILTER",
       .help = "Additional log filters to add",
       .long_help = "Additional log filters to add\n\nThese should be in the form TARGET=LEVEL, i.e. "
                    "plugin_manager=DEBUG. To filter on plugin logs, you can use the form "
                    "[plugin{name=NAME}], i.e. [plugin{name=oas}]",
       .multiple = true},
      {.id = "tamso_home_dir", .long_name = "tamso-home-dir", .value_name = "TAMSO_HOME_DIR", .help = kHomeHelp,
       .env = "TAMSO_HOME_DIR", .value_type = ValueType::Path},
      {.id = "output_dir", .long_name = "output-dir", .short_name = 'o', .value_name = "OUTPUT_DIR",
       .help = "Output directory (where output files are written). Defaults to the directory where the test "
               "case files are found",
       .env = "TAMSO_OUTPUT_DIR", .value_type = ValueType::Path},
      {.id = "server_url", .long_name = "server-url", .short_name = 'u', .value_name = "SERVER_URL",
       .help = "Base URL of the server to test against", .check = check_url, .required = true},
      {.id = "test_files", .long_name = "test-files", .short_name = 'f', .value_name = "TEST_FILES",
       .help = "Test case files to load. Require at least one", .value_type = ValueType::Path, .required = true,
       .multiple = true},
      {.id = "plugins", .long_name = "plugins", .short_name = 'p', .value_name = "PLUGINS",
       .help = "Plugins to enable in the form `<NAME>` or `<NAME>:<VERSION>`. This parameter can be repeated or "
               "the values can be supplied separated by a comma",
       .multiple = true, .delimiter = ','},
      {.id = "plugin_value", .long_name = "plugin-value", .value_name = "NAME:KEY=VALUE",
       .help = "Plugin configuration values to apply. These must be supplied in the form `<NAME>:<KEY>=<VALUE>` "
               "where NAME is the plugin name, KEY is the configuration key to set and VALUE is the value to set "
               "it to",
       .check = check_plugin_value, .multiple = true},
      {.id = "operation", .long_name = "operation", .value_name = "OPERATION",
       .help = "Validate a single operation by ID. This parameter can be repeated or the values can be supplied "
               "separated by a comma",
       .multiple = true, .delimiter = ',', .conflicts_with = {"tags", "failed"}},
      {.id = "tags", .long_name = "tags", .short_name = 't', .value_name = "TAGS",
       .help = "Only include operations with matching tags, or exclude matching operations if the tag is prefixed "
               "with a '!'",
       .long_help = "Only include operations with matching tags, or exclude matching operations if the tag is "
                    "prefixed with a '!'.\n\nTags must only contain alphanumeric characters or a dash or "
                    "hyphen.\n\nThis parameter can be repeated or the values can be supplied separated by a comma.",
       .check = check_tag, .multiple = true, .delimiter = ',', .conflicts_with = {"operation", "failed"}},
      {.id = "failed", .kind = ArgKind::Flag, .long_name = "failed", .help = "Only run previously failed operations",
       .long_help = "Only run previously failed operations.\n\nThis requires the output directory to be set.",
       .conflicts_with = {"operation", "tags"}, .requires_args = {"output_dir"}},
      {.id = "generate_result", .kind = ArgKind::Flag, .long_name = "generate-result",
       .help = "Generate a result bundle file",
       .long_help = "Generate a result bundle file.\n\nThe result bundle file can be published to Merovant as a "
                    "verification result. If the verification is run in multiple steps, use the "
                    "`generate-result` command instead as this option will only enable the results from this "
                    "run to be included.\n\nThis requires the output directory to be set.",
       .requires_args = {"output_dir"}},
      {.id = "generate_fix_prompt", .kind = ArgKind::Flag, .long_name = "generate-fix-prompt",
       .help = "Generate an AI prompt file when tests fail to help with debugging",
       .long_help = "Generate an AI prompt file when tests fail to help with debugging.\n\nThe prompt file contains "
                    "error details and suggestions for fixing the failures. This requires the output directory "
                    "to be set.",
       .requires_args = {"output_dir"}},
  };
  // An initializer list gives only const access to its elements, so the table is first built as a
  // local vector and its entries are moved from there.
  for (auto& arg : args) command.args.push_back(std::move(arg));
  command.about = "Tamso Test Case Verifier";
  command.version = std::string(kVersion);
  command.help_when_empty = true;
}

cli::CommandSpec cli_command() {
  cli::CommandSpec command{.name = "verifier-cli"};
  build_cli_command(command);
  return command;
}

// Relies on `matches` coming from a parse of the table above, since every lookup uses an id from
// it. Optional fields stay empty when their option has no value.
std::expected<Cli, cli::ParseExit> cli_from_arg_matches(const cli::ArgMatches& matches) {
  Cli result;
  if (auto level = matches.value("log_level")) result.log_level = config::log_level_from_name(*level);
  result.log_filter = matches.values("log_filter");
  result.tamso_home_dir = matches.value("tamso_home_dir");
  result.output_dir = matches.value("output_dir");
  const auto server_url = matches.value("server_url");
  // Both arms must have one type, so a missing value becomes a failed Result. Its text "absent"
  // never reaches the user: the branch below reports a missing value and an unparsable one with
  // the same usage error.
  auto url = server_url ? web::Url::parse(*server_url) : Result<web::Url>(fail("absent"));
  if (!url) {
    return std::unexpected(matches.usage_error(cli::UsageErrorKind::MissingRequired,
                                               "the following required argument was not provided: server_url"));
  }
  result.server_url = std::move(*url);
  result.test_files = matches.values("test_files");
  result.plugins = matches.values("plugins");
  // The record holds parsed values, so each text is parsed here in command-line order. The first
  // one that fails ends the reading, and the error quotes that text in full.
  for (const auto& text : matches.values("plugin_value")) {
    auto value = verifier::parse_plugin_config_value(text);
    if (!value) {
      return std::unexpected(matches.usage_error(
          cli::UsageErrorKind::InvalidValue,
          fmt::format("invalid value '{}' for '--plugin-value <NAME:KEY=VALUE>': {}", text, value.error().full())));
    }
    result.plugin_value.push_back(std::move(*value));
  }
  result.operation = matches.values("operation");
  result.tags = matches.values("tags");
  result.failed = matches.flag("failed");
  result.generate_result = matches.flag("generate_result");
  result.generate_fix_prompt = matches.flag("generate_fix_prompt");
  return result;
}

// The command and the matches both stay alive until the record has been read. An outcome from the
// parser is moved out before any value is looked up.
std::expected<Cli, cli::ParseExit> parse_cli(std::span<const std::string> words, const cli::ParseOptions& options) {
  const cli::CommandSpec command = cli_command();
  auto matches = cli::parse(command, words, options);
  if (!matches) return std::unexpected(std::move(matches.error()));
  return cli_from_arg_matches(*matches);
}

}  // namespace tamso::verifier_cli
