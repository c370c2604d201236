/*
 * Builds a complete command description as plain data, with small check functions attached to the
 * options whose values need more than a type. The description is put together afresh on each call
 * and returned by value, so a caller may change its copy without affecting others. A check gets
 * the text of a value and answers with success or with a failure holding the reason. Rules between
 * options are not code here: they are lists of option ids inside the entries.
 */
#include "cli/verifier_command_fixture.h"

#include "config/log_level.h"

namespace tamso::cli::testing {

namespace {

// Derives the accepted values from the list of levels in the config library, so a level added
// there shows up here with its help text and needs no second edit.
std::vector<PossibleValue> log_levels() {
  std::vector<PossibleValue> values;
  for (config::LogLevel level : config::kAllLogLevels) {
    // Name and help are turned into strings of their own, so the entries do not depend on the
    // storage behind the config functions' results.
    values.push_back({std::string(config::log_level_name(level)), std::string(config::log_level_help(level))});
  }
  return values;
}

// Stand-in for the URL parser: a text without a scheme is relative.
Result<void> check_url(std::string_view value) {
  if (value.find("://") == std::string_view::npos) return fail("relative URL without a base");
  return {};
}

// Stand-in for the plug-in value parser: only the NAME:KEY=VALUE shape is checked.
Result<void> check_plugin_value(std::string_view value) {
  const auto colon = value.find(':');
  // The search for '=' starts at the first colon, so the order matters: "oas:key=1" passes, but
  // "key=1:oas" fails because its '=' comes before the colon. Later colons or equals signs belong
  // to the value and do no harm.
  if (colon == std::string_view::npos || value.find('=', colon) == std::string_view::npos) {
    return fail("expected a value in the form NAME:KEY=VALUE");
  }
  return {};
}

// The tag rule: an optional leading '!', then letters, digits, '-' or '_' (ASCII here; the program
// accepts every Unicode letter and digit).
Result<void> check_tag(std::string_view value) {
  // One '!' at most is dropped, and only from this local view; the caller's text is unchanged.
  // "!slow" is checked as "slow", while "!!slow" fails on the second mark.
  if (value.starts_with('!')) value.remove_prefix(1);
  // A comma is not among the accepted characters, so a list such as "a,b" has to be split at the
  // option's delimiter before its parts come here. With nothing left to look at, the loop does not
  // run and the value passes.
  for (char c : value) {
    // Bytes from 0x80 up are the parts of multi-byte UTF-8 characters, so "é" passes as two
    // accepted bytes. The cast is needed because char may be signed: 0xC3 would then be -61 and
    // never reach 0x80.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || static_cast<unsigned char>(c) >= 0x80;
    if (!ok) return fail("Tag values must only include alphanumeric characters or a dash or hyphen");
  }
  return {};
}

constexpr const char* kHomeHelp =
    "Home directory (where config and plugins can be found). Defaults to the directory where the executable is";

}  // namespace

// References between options use the id, not the long name: "output_dir" in requires_args means
// --output-dir. Renaming an id therefore means changing the lists that mention it. The conflict
// between operation, tags and failed is written in all three entries, so a change to one of them
// has to be repeated in the other two.
CommandSpec verifier_command() {
  // Designated initializers must follow the order in which the members are declared, so a new
  // field has to go in at its place, not at the end. A member that is not named keeps its default,
  // which is why an entry lists just what sets it apart.
  return CommandSpec{
      .name = "verifier-cli",
      .version = "0.0.13",
      .about = "Tamso Test Case Verifier",
      .args =
          {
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
               .help = "Test case files to load. Require at least one", .value_type = ValueType::Path,
               .required = true, .multiple = true},
              {.id = "plugins", .long_name = "plugins", .short_name = 'p', .value_name = "PLUGINS",
               .help = "Plugins to enable in the form `<NAME>` or `<NAME>:<VERSION>`. This parameter can be "
                       "repeated or the values can be supplied separated by a comma",
               .multiple = true, .delimiter = ','},
              {.id = "plugin_value", .long_name = "plugin-value", .value_name = "NAME:KEY=VALUE",
               .help = "Plugin configuration values to apply. These must be supplied in the form "
                       "`<NAME>:<KEY>=<VALUE>` where NAME is the plugin name, KEY is the configuration key to set "
                       "and VALUE is the value to set it to",
               .check = check_plugin_value, .multiple = true},
              {.id = "operation", .long_name = "operation", .value_name = "OPERATION",
               .help = "Validate a single operation by ID. This parameter can be repeated or the values can be "
                       "supplied separated by a comma",
               .multiple = true, .delimiter = ',', .conflicts_with = {"tags", "failed"}},
              {.id = "tags", .long_name = "tags", .short_name = 't', .value_name = "TAGS",
               .help = "Only include operations with matching tags, or exclude matching operations if the tag is "
                       "prefixed with a '!'",
               .long_help = "Only include operations with matching tags, or exclude matching operations if the tag "
                            "is prefixed with a '!'.\n\nTags must only contain alphanumeric characters or a dash or "
                            "hyphen.\n\nThis parameter can be repeated or the values can be supplied separated by a "
                            "comma.",
               .check = check_tag, .multiple = true, .delimiter = ',', .conflicts_with = {"operation", "failed"}},
              {.id = "failed", .kind = ArgKind::Flag, .long_name = "failed",
               .help = "Only run previously failed operations",
               .long_help = "Only run previously failed operations.\n\nThis requires the output directory to be set.",
               .conflicts_with = {"operation", "tags"}, .requires_args = {"output_dir"}},
              {.id = "generate_result", .kind = ArgKind::Flag, .long_name = "generate-result",
               .help = "Generate a result bundle file",
               .long_help = "Generate a result bundle file.\n\nThe result bundle file can be published to Merovant "
                            "as a verification result. If the verification is run in multiple steps, use the "
                            "`generate-result` command instead as this option will only enable the results from "
                            "this run to be included.\n\nThis requires the output directory to be set.",
               .requires_args = {"output_dir"}},
              {.id = "generate_fix_prompt", .kind = ArgKind::Flag, .long_name = "generate-fix-prompt",
               .help = "Generate an AI prompt file when tests fail to help with debugging",
               .long_help = "Generate an AI prompt file when tests fail to help with debugging.\n\nThe prompt file "
                            "contains error details and suggestions for fixing the failures. This requires the "
                            "output directory to be set.",
               .requires_args = {"output_dir"}},
          },
      .help_when_empty = true,
  };
}

}  // namespace tamso::cli::testing
