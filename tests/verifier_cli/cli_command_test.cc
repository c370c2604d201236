// The verifier's option table through the parser: values, environment bindings, rules between
// options, the program's value checks, and the exact usage error, help and version texts.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/parse_helpers.h"
#include "verifier_cli/cli_command.h"

namespace tamso::verifier_cli {
namespace {

using cli::ExitKind;
using cli::UsageErrorKind;
using cli::ValueSource;
using cli::testing::Env;
using cli::testing::parse_words;
using Words = std::vector<std::string>;

// The name printed here is tamso-verify whatever path the first word holds: with_required passes
// /usr/bin/tamso-verify and a later test passes ./tamso-verify, and both expect this line. The two
// required options are spelled out and the rest fold into [OPTIONS], so making another option
// required changes this text.
constexpr std::string_view kUsage =
    "Usage: tamso-verify [OPTIONS] --server-url <SERVER_URL> --test-files <TEST_FILES>";

// Wraps a bare message in the frame that usage errors share: the "error: " prefix, a blank line,
// the usage line, another blank line and the help hint. The message may span lines itself, as the
// missing-argument and possible-values texts do, but must not end in a newline, because the frame
// adds its own.
std::string usage_error(std::string_view message) {
  return fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message, kUsage);
}

// Puts the two required options first so that a test of some other option doesn't trip over
// MissingRequired. The extra words come after them, which matters for repeats: a further -u is a
// repeated argument, while a further -f adds to pets.yaml.
Words with_required(Words extra) {
  Words words{"/usr/bin/tamso-verify", "-u", "http://localhost:8080", "-f", "pets.yaml"};
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

// Checks the option table itself before any words are parsed, so a badly built table shows up here
// and not as puzzling failures in the tests below.
TEST(VerifierCommand, DescriptionPassesItsOwnChecks) { EXPECT_TRUE(cli::check_command(cli_command()).has_value()); }

TEST(VerifierCommand, ReadsEveryOptionInItsForms) {
  // The words mix the accepted spellings: a value glued to a short option (-lDEBUG, -fb.yaml), a
  // value as the next word, and a value after an equals sign.
  const auto matches = parse_words(
      cli_command(),
      {"tamso-verify", "-lDEBUG", "--log-filter", "a=debug", "--log-filter=b=trace", "--tamso-home-dir", "/home/t",
       "-o", "out", "--server-url=http://localhost:8080/api", "-f", "a.yaml", "-fb.yaml", "-p", "oas,json:1.2", "-p",
       "data", "--plugin-value", "oas:list=[1, 2, 3]", "--generate-result", "--generate-fix-prompt"});
  ASSERT_TRUE(matches.has_value()) << matches.error().text;
  // DEBUG comes back as debug: the level matches without regard to case and the stored value is
  // the table's lower-case spelling.
  EXPECT_EQ(matches->value("log_level"), "debug");
  // The option's name ends at the first equals sign, so --log-filter=b=trace gives b=trace and the
  // second sign stays in the value.
  EXPECT_EQ(matches->values("log_filter"), (Words{"a=debug", "b=trace"}));
  EXPECT_EQ(matches->value("tamso_home_dir"), "/home/t");
  EXPECT_EQ(matches->value("output_dir"), "out");
  EXPECT_EQ(matches->value("server_url"), "http://localhost:8080/api");
  EXPECT_EQ(matches->values("test_files"), (Words{"a.yaml", "b.yaml"}));
  // One -p word may carry several plugins: "oas,json:1.2" splits at the comma into two values, and
  // the second -p appends data after them.
  EXPECT_EQ(matches->values("plugins"), (Words{"oas", "json:1.2", "data"}));
  // Unlike --plugins, this option must not split at commas, or the list literal [1, 2, 3] would
  // break into three pieces.
  EXPECT_EQ(matches->values("plugin_value"), (Words{"oas:list=[1, 2, 3]"}));
  EXPECT_TRUE(matches->flag("generate_result"));
  EXPECT_TRUE(matches->flag("generate_fix_prompt"));
  // An absent flag reads as false, and an absent option that takes many values reads as an empty
  // list, so callers need no presence check first.
  EXPECT_FALSE(matches->flag("failed"));
  EXPECT_TRUE(matches->values("operation").empty());
}

TEST(VerifierCommand, TagsKeepOrderAndExclusionMarks) {
  // Comma pieces and repeated options join into one list in the order given. The exclusion mark
  // stays part of the text, so whoever matches tags later must interpret it, and a lone "!" also
  // gets through.
  const auto matches = parse_words(cli_command(), with_required({"-t", "smoke,!slow", "-t", "fast", "-t", "!"}));
  ASSERT_TRUE(matches.has_value()) << matches.error().text;
  EXPECT_EQ(matches->values("tags"), (Words{"smoke", "!slow", "fast", "!"}));
}

TEST(VerifierCommand, EnvironmentSuppliesAbsentOptions) {
  // Warn is in mixed case to show that a value from a variable passes through the same level check
  // as one from the command line and comes out as warn.
  const Env env{{"LOG_LEVEL", "Warn"}, {"TAMSO_HOME_DIR", "/opt/tamso"}, {"TAMSO_OUTPUT_DIR", "results"}};
  // --tamso-home-dir is given in both places. The command line wins, and source() reports which of
  // the two supplied the value.
  const auto matches = parse_words(cli_command(), with_required({"--tamso-home-dir", "/mine"}), env);
  ASSERT_TRUE(matches.has_value()) << matches.error().text;
  EXPECT_EQ(matches->value("log_level"), "warn");
  EXPECT_EQ(matches->source("log_level"), ValueSource::Environment);
  EXPECT_EQ(matches->value("tamso_home_dir"), "/mine");
  EXPECT_EQ(matches->source("tamso_home_dir"), ValueSource::CommandLine);
  EXPECT_EQ(matches->value("output_dir"), "results");

  // An empty variable supplies nothing.
  const auto unset = parse_words(cli_command(), with_required({}), {{"LOG_LEVEL", ""}});
  ASSERT_TRUE(unset.has_value()) << unset.error().text;
  EXPECT_FALSE(unset->contains("log_level"));
}

TEST(VerifierCommand, OutputDirectoryFromEnvironmentSatisfiesFlagsThatNeedIt) {
  // Both flags need an output directory, yet no -o is given. The variable's value counts as
  // present when the rules between options are checked, so environment values must be merged in
  // before those rules run.
  const auto matches =
      parse_words(cli_command(), with_required({"--failed", "--generate-result"}), {{"TAMSO_OUTPUT_DIR", "out"}});
  ASSERT_TRUE(matches.has_value()) << matches.error().text;
  EXPECT_TRUE(matches->flag("failed"));
}

TEST(VerifierCommand, PathsMayBeAnyBytesButTextMustBeUtf8) {
  // The bytes \xff and \xfe can't occur in valid UTF-8. Path options must hand them back
  // unchanged, since a file name on Linux need not be valid text.
  const auto paths = parse_words(cli_command(), with_required({"-o", "out\xff", "-f", "\xfe.yaml"}));
  ASSERT_TRUE(paths.has_value()) << paths.error().text;
  EXPECT_EQ(paths->value("output_dir"), "out\xff");
  EXPECT_EQ(paths->values("test_files"), (Words{"pets.yaml", "\xfe.yaml"}));

  const auto text = parse_words(cli_command(), with_required({"--log-filter", "a\xff"}));
  ASSERT_FALSE(text.has_value());
  // The log filter is text, so a stray byte is refused. The message names no option, unlike the
  // messages for other bad values.
  EXPECT_EQ(text.error().error, UsageErrorKind::InvalidUtf8);
  EXPECT_EQ(text.error().text, usage_error("invalid UTF-8 was detected in one or more arguments"));
}

TEST(VerifierCommand, UsageErrorsCarryTheExactTexts) {
  // Each row changes little from a valid command line, so the error it expects has one cause.
  // Missing options are listed in the table's order, with --output-dir before --server-url, even
  // when a flag is what made the directory necessary. In the conflict rows the option that came
  // first on the command line is named first: --operation before --failed in one, --failed before
  // --tags in the other.
  struct Case {
    // Appended to the checks in the loop, so a failure names its row.
    const char* name;
    // The full command line with the program name in front. Rows that test missing or relative
    // required values spell it out instead of using with_required, which would supply valid ones.
    Words words;
    // Variables visible to the parser for this row. An empty list means that no option gets a
    // value from the environment, so defaults from the developer's shell don't matter.
    Env env;
    // The detailed cause, compared with error().error. The broader error().kind is the same for
    // all rows, namely UsageError.
    UsageErrorKind kind;
    // The text without its frame, which usage_error adds. It names an option by its long form even
    // when the short one was typed: -l with "verbose" is reported as --log-level <LOG_LEVEL>. For
    // a comma list it quotes the bad piece alone, so "ok,not ok" yields 'not ok'.
    std::string message;
  } cases[] = {
      {"both required missing", {"tamso-verify", "-l", "info"}, {}, UsageErrorKind::MissingRequired,
       "the following required arguments were not provided:\n  --server-url <SERVER_URL>\n  --test-files <TEST_FILES>"},
      {"failed without output directory", with_required({"--failed"}), {}, UsageErrorKind::MissingRequired,
       "the following required arguments were not provided:\n  --output-dir <OUTPUT_DIR>"},
      {"missing options and output directory together", {"tamso-verify", "--generate-fix-prompt"}, {},
       UsageErrorKind::MissingRequired,
       "the following required arguments were not provided:\n  --output-dir <OUTPUT_DIR>\n  --server-url "
       "<SERVER_URL>\n  --test-files <TEST_FILES>"},
      {"operation with failed", with_required({"-o", "out", "--operation", "a", "--failed"}), {},
       UsageErrorKind::ArgumentConflict, "the argument '--operation <OPERATION>' cannot be used with '--failed'"},
      {"failed with tags", with_required({"--failed", "-t", "x"}), {{"TAMSO_OUTPUT_DIR", "out"}},
       UsageErrorKind::ArgumentConflict, "the argument '--failed' cannot be used with '--tags <TAGS>'"},
      {"repeated level", with_required({"-l", "info", "--log-level", "debug"}), {}, UsageErrorKind::RepeatedArgument,
       "the argument '--log-level <LOG_LEVEL>' cannot be used multiple times"},
      {"repeated flag", with_required({"--generate-result", "--generate-result", "-o", "x"}), {},
       UsageErrorKind::RepeatedArgument, "the argument '--generate-result' cannot be used multiple times"},
      {"repeated url", with_required({"-u", "http://other"}), {}, UsageErrorKind::RepeatedArgument,
       "the argument '--server-url <SERVER_URL>' cannot be used multiple times"},
      {"unknown level", with_required({"-l", "verbose"}), {}, UsageErrorKind::InvalidValue,
       "invalid value 'verbose' for '--log-level <LOG_LEVEL>'\n  [possible values: trace, debug, info, warn, error]"},
      {"unknown level from the environment", with_required({}), {{"LOG_LEVEL", "loud"}}, UsageErrorKind::InvalidValue,
       "invalid value 'loud' for '--log-level <LOG_LEVEL>'\n  [possible values: trace, debug, info, warn, error]"},
      {"relative server url", {"tamso-verify", "-u", "/api", "-f", "a.yaml"}, {}, UsageErrorKind::InvalidValue,
       "invalid value '/api' for '--server-url <SERVER_URL>': relative URL without a base"},
      {"tag with a space", with_required({"-t", "ok,not ok"}), {}, UsageErrorKind::InvalidValue,
       "invalid value 'not ok' for '--tags <TAGS>': Tag values must only include alphanumeric characters or a dash "
       "or hyphen"},
      {"malformed plugin value", with_required({"--plugin-value", "oas"}), {}, UsageErrorKind::InvalidValue,
       "invalid value 'oas' for '--plugin-value <NAME:KEY=VALUE>': Plugin configuration values must be in the form "
       "<NAME>:<KEY>=<VALUE>"},
      {"empty path", with_required({"-o", ""}), {}, UsageErrorKind::EmptyValue,
       "a value is required for '--output-dir <OUTPUT_DIR>' but none was supplied"},
      {"empty level", with_required({"--log-level="}), {}, UsageErrorKind::EmptyValue,
       "a value is required for '--log-level <LOG_LEVEL>' but none was supplied"},
      {"option without its value", with_required({"-o"}), {}, UsageErrorKind::EmptyValue,
       "a value is required for '--output-dir <OUTPUT_DIR>' but none was supplied"},
      {"option followed by another option", with_required({"-o", "--failed"}), {}, UsageErrorKind::EmptyValue,
       "a value is required for '--output-dir <OUTPUT_DIR>' but none was supplied"},
      {"word that is no option", with_required({"extra"}), {}, UsageErrorKind::UnknownArgument,
       "unexpected argument 'extra' found"},
      {"unknown long option", with_required({"--verbose"}), {}, UsageErrorKind::UnknownArgument,
       "unexpected argument '--verbose' found"},
      {"unknown short option", with_required({"-x"}), {}, UsageErrorKind::UnknownArgument,
       "unexpected argument '-x' found"},
      {"value given to a flag", with_required({"--failed=yes"}), {}, UsageErrorKind::UnexpectedValue,
       "unexpected value 'yes' for '--failed' found; no more were expected"},
  };
  // In the row where --failed follows -o, the word is not swallowed as a directory name: it is
  // taken as an option, which leaves -o without a value. An empty word, an empty part after the
  // equals sign and a missing word lead to the same EmptyValue kind.
  for (const auto& c : cases) {
    const auto matches = parse_words(cli_command(), c.words, c.env);
    // A row that parses by mistake has no error to read, so this must be an ASSERT. It ends the
    // test there, and the rows after it don't run.
    ASSERT_FALSE(matches.has_value()) << c.name;
    EXPECT_EQ(matches.error().kind, ExitKind::UsageError) << c.name;
    EXPECT_EQ(matches.error().error, c.kind) << c.name;
    // Usage errors exit with 2 and go to standard error, which keeps them apart from requested
    // help and version output, where the status is 0.
    EXPECT_EQ(matches.error().status(), 2) << c.name;
    EXPECT_TRUE(matches.error().to_stderr()) << c.name;
    EXPECT_EQ(matches.error().text, usage_error(c.message)) << c.name;
  }
}

// The expected text is written out without usage_error, so a mistake in that helper can't hide
// behind itself. The words also lack --server-url, yet the bad tag is what gets reported: a value
// that fails its check comes before the search for missing options.
TEST(VerifierCommand, FirstUsageErrorTextInFull) {
  const auto matches = parse_words(cli_command(), {"./tamso-verify", "--tags", "a b", "-f", "x"});
  ASSERT_FALSE(matches.has_value());
  EXPECT_EQ(matches.error().text,
            "error: invalid value 'a b' for '--tags <TAGS>': Tag values must only include alphanumeric characters or "
            "a dash or hyphen\n"
            "\n"
            "Usage: tamso-verify [OPTIONS] --server-url <SERVER_URL> --test-files <TEST_FILES>\n"
            "\n"
            "For more information, try '--help'.\n");
}

// A version request comes back through the error side of the result, since there are no matches to
// return, but with status 0 and not on standard error. Neither required option is given, so the
// request must take effect before they are looked for.
TEST(VerifierCommand, VersionLine) {
  for (const char* flag : {"--version", "-V"}) {
    const auto matches = parse_words(cli_command(), {"tamso-verify", flag});
    ASSERT_FALSE(matches.has_value());
    EXPECT_EQ(matches.error().kind, ExitKind::Version);
    EXPECT_EQ(matches.error().status(), 0);
    EXPECT_FALSE(matches.error().to_stderr());
    // The line starts with verifier-cli, not with the program name from the usage line. The number
    // is fixed here, so a new version has to be entered in this test too.
    EXPECT_EQ(matches.error().text, "verifier-cli 0.0.13\n");
  }
}

// The descriptions start in one column, two spaces after the longest entry, --tamso-home-dir
// <TAMSO_HOME_DIR>; a longer option would shift every line. The text shows current values of the
// variables: LOG_LEVEL=debug is baked in, while the two directory variables are unset and end at
// the equals sign. A test that compares with it must set LOG_LEVEL to debug or patch that spot.
constexpr std::string_view kShortHelp =
    "Tamso Test Case Verifier\n"
    "\n"
    "Usage: tamso-verify [OPTIONS] --server-url <SERVER_URL> --test-files <TEST_FILES>\n"
    "\n"
    "Options:\n"
    "  -l, --log-level <LOG_LEVEL>            Logging level to use [env: LOG_LEVEL=debug] [possible values: trace, "
    "debug, info, warn, error]\n"
    "      --log-filter <LOG_FILTER>          Additional log filters to add\n"
    "      --tamso-home-dir <TAMSO_HOME_DIR>  Home directory (where config and plugins can be found). Defaults to the "
    "directory where the executable is [env: TAMSO_HOME_DIR=]\n"
    "  -o, --output-dir <OUTPUT_DIR>          Output directory (where output files are written). Defaults to the "
    "directory where the test case files are found [env: TAMSO_OUTPUT_DIR=]\n"
    "  -u, --server-url <SERVER_URL>          Base URL of the server to test against\n"
    "  -f, --test-files <TEST_FILES>          Test case files to load. Require at least one\n"
    "  -p, --plugins <PLUGINS>                Plugins to enable in the form `<NAME>` or `<NAME>:<VERSION>`. This "
    "parameter can be repeated or the values can be supplied separated by a comma\n"
    "      --plugin-value <NAME:KEY=VALUE>    Plugin configuration values to apply. These must be supplied in the "
    "form `<NAME>:<KEY>=<VALUE>` where NAME is the plugin name, KEY is the configuration key to set and VALUE is the "
    "value to set it to\n"
    "      --operation <OPERATION>            Validate a single operation by ID. This parameter can be repeated or "
    "the values can be supplied separated by a comma\n"
    "  -t, --tags <TAGS>                      Only include operations with matching tags, or exclude matching "
    "operations if the tag is prefixed with a '!'\n"
    "      --failed                           Only run previously failed operations\n"
    "      --generate-result                  Generate a result bundle file\n"
    "      --generate-fix-prompt              Generate an AI prompt file when tests fail to help with debugging\n"
    "  -h, --help                             Print help (see more with '--help')\n"
    "  -V, --version                          Print version\n";

TEST(VerifierCommand, ShortHelpOnStandardOutput) {
  // --test-files is missing, but -h still wins over the missing-argument error. LOG_LEVEL is set
  // to match the value written into kShortHelp.
  const auto matches = parse_words(cli_command(), {"tamso-verify", "-u", "http://x", "-h"}, {{"LOG_LEVEL", "debug"}});
  ASSERT_FALSE(matches.has_value());
  EXPECT_EQ(matches.error().kind, ExitKind::Help);
  EXPECT_EQ(matches.error().status(), 0);
  EXPECT_EQ(matches.error().text, kShortHelp);
}

TEST(VerifierCommand, EmptyCommandLineShowsShortHelpOnStandardError) {
  // NO_LEVEL is bound to no option and plays no part; LOG_LEVEL alone is enough to turn the help
  // into a missing-argument error.
  const auto matches = parse_words(cli_command(), {"tamso-verify"}, {{"LOG_LEVEL", "debug"}, {"NO_LEVEL", "x"}});
  // LOG_LEVEL supplies a value, so the command line is not empty in the parser's sense.
  ASSERT_FALSE(matches.has_value());
  EXPECT_EQ(matches.error().error, UsageErrorKind::MissingRequired);

  // OTHER belongs to no option either, so with no words and no bound variable the parser shows
  // help instead of a list of missing options.
  const auto empty = parse_words(cli_command(), {"tamso-verify"}, {{"OTHER", "debug"}});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind, ExitKind::HelpOnEmpty);
  // The text is help, yet the status is 2 and the stream is standard error, because the user did
  // not ask for it.
  EXPECT_EQ(empty.error().status(), 2);
  EXPECT_TRUE(empty.error().to_stderr());
  std::string expected(kShortHelp);
  // "LOG_LEVEL=debug" is 15 characters long: 9 for the name, 1 for the sign and 5 for the value.
  // The shorter replacement leaves an empty value, as the variable is unset here. If the help text
  // loses that phrase, find returns npos and replace throws std::out_of_range.
  expected.replace(expected.find("LOG_LEVEL=debug"), 15, "LOG_LEVEL=");
  EXPECT_EQ(empty.error().text, expected);
}

TEST(VerifierCommand, LongHelpShowsParagraphsAndValueTexts) {
  // Only the output directory's variable is set, so the long help must show "out" for it and an
  // empty value for LOG_LEVEL.
  const auto matches = parse_words(cli_command(), {"tamso-verify", "--help"}, {{"TAMSO_OUTPUT_DIR", "out"}});
  ASSERT_FALSE(matches.has_value());
  EXPECT_EQ(matches.error().kind, ExitKind::Help);
  // Refers to the string inside matches, which lives to the end of the test, so nothing dangles.
  const std::string& text = matches.error().text;
  // The head, the first item and the items whose long help differs, in full.
  EXPECT_TRUE(text.starts_with("Tamso Test Case Verifier\n"
                               "\n"
                               "Usage: tamso-verify [OPTIONS] --server-url <SERVER_URL> --test-files <TEST_FILES>\n"
                               "\n"
                               "Options:\n"
                               "  -l, --log-level <LOG_LEVEL>\n"
                               "          Logging level to use\n"
                               "\n"
                               "          [env: LOG_LEVEL=]\n"
                               "\n"
                               "          Possible values:\n"
                               "          - trace: Trace level (very verbose)\n"
                               "          - debug: Debug level (less verbose, includes object dumps)\n"
                               "          - info:  Info level (default)\n"
                               "          - warn:  Warnings and errors only\n"
                               "          - error: Only errors\n"
                               "\n"
                               "      --log-filter <LOG_FILTER>\n"
                               "          Additional log filters to add\n"
                               "\n"
                               "          These should be in the form TARGET=LEVEL, i.e. plugin_manager=DEBUG. To "
                               "filter on plugin logs, you can use the form [plugin{name=NAME}], i.e. "
                               "[plugin{name=oas}]\n"
                               "\n"))
      << text;
  // Long help puts the variable in a paragraph of its own below the description, where short help
  // appends it to the same line.
  EXPECT_NE(text.find("  -o, --output-dir <OUTPUT_DIR>\n"
                      "          Output directory (where output files are written). Defaults to the directory where "
                      "the test case files are found\n"
                      "\n"
                      "          [env: TAMSO_OUTPUT_DIR=out]\n"),
            std::string::npos)
      << text;
  // The search runs on into --failed on purpose: it also pins the single blank line between items
  // and the order of the two. Both descriptions end in a full stop here but not in the short help,
  // so the two forms need separate texts.
  EXPECT_NE(text.find("  -t, --tags <TAGS>\n"
                      "          Only include operations with matching tags, or exclude matching operations if the "
                      "tag is prefixed with a '!'.\n"
                      "\n"
                      "          Tags must only contain alphanumeric characters or a dash or hyphen.\n"
                      "\n"
                      "          This parameter can be repeated or the values can be supplied separated by a comma.\n"
                      "\n"
                      "      --failed\n"
                      "          Only run previously failed operations.\n"
                      "\n"
                      "          This requires the output directory to be set.\n"),
            std::string::npos)
      << text;
  // Each form of help points to the other: this one mentions '-h' for a summary, while kShortHelp
  // mentions '--help' for more.
  EXPECT_TRUE(text.ends_with("  -h, --help\n"
                             "          Print help (see a summary with '-h')\n"
                             "\n"
                             "  -V, --version\n"
                             "          Print version\n"))
      << text;
}

TEST(VerifierCommand, RecordHoldsParsedValues) {
  const Words words{"tamso-verify", "-l", "TRACE", "-u", "http://127.0.0.1:9/v1/", "-f", "a.yaml", "--plugin-value",
                    "oas:limits=[1, 2]", "--plugin-value", "json:strict=true", "-o", "out", "--failed"};
  // parse_cli goes one step beyond parse_words and turns the matched strings into typed fields.
  // The fixed, empty environment keeps the variables of the machine that runs the test from
  // filling in options.
  const auto record = parse_cli(words, cli::ParseOptions{.environment = cli::testing::fixed_environment({})});
  ASSERT_TRUE(record.has_value()) << record.error().text;
  EXPECT_EQ(record->log_level, config::LogLevel::Trace);
  // The trailing slash of the path must survive the trip through the URL type, since it affects
  // how relative paths resolve against the base.
  EXPECT_EQ(record->server_url.href(), "http://127.0.0.1:9/v1/");
  EXPECT_EQ(record->test_files, (Words{"a.yaml"}));
  // An ASSERT, because the lines below index both elements.
  ASSERT_EQ(record->plugin_value.size(), 2u);
  EXPECT_EQ(record->plugin_value[0].name, "oas");
  // "oas:limits=[1, 2]" is cut at the colon and then at the equals sign, giving oas, limits and
  // the literal [1, 2].
  EXPECT_EQ(record->plugin_value[0].key, "limits");
  EXPECT_EQ(record->plugin_value[0].value.to_string(), "[1, 2]");
  // The part after the equals sign is read as a literal, so true becomes a boolean and not the
  // string "true".
  EXPECT_EQ(record->plugin_value[1].value, models::DataValue::boolean(true));
  EXPECT_EQ(record->output_dir, "out");
  EXPECT_TRUE(record->failed);
  EXPECT_FALSE(record->generate_result);
  EXPECT_TRUE(record->tags.empty());
}

TEST(VerifierCommand, PluginValueMessagesNameTheMissingPart) {
  // The rows show how far the split got: no colon at all, nothing before it, nothing after it, no
  // equals sign after it, and nothing between the colon and the equals sign. "oas:" and "oas:key"
  // differ in that the first has no configuration whatever, so the empty check has to come before
  // the search for the equals sign.
  const std::pair<const char*, const char*> cases[] = {
      {"oas", "Plugin configuration values must be in the form <NAME>:<KEY>=<VALUE>"},
      {":key=1", "Plugin NAME is empty, expected <NAME>:<KEY>=<VALUE>"},
      {"oas:", "Plugin configuration is empty, expected <NAME>:<KEY>=<VALUE>"},
      {"oas:key", "Plugin configuration is invalid, expected <NAME>:<KEY>=<VALUE>"},
      {"oas:=1", "Plugin configuration KEY is empty, expected <NAME>:<KEY>=<VALUE>"},
  };
  for (const auto& [value, message] : cases) {
    const auto matches = parse_words(cli_command(), with_required({"--plugin-value", value}));
    ASSERT_FALSE(matches.has_value()) << value;
    EXPECT_EQ(matches.error().text,
              usage_error(fmt::format("invalid value '{}' for '--plugin-value <NAME:KEY=VALUE>': {}", value, message)))
        << value;
  }
  // A value that is no literal carries the literal parser's own message.
  const auto literal = parse_words(cli_command(), with_required({"--plugin-value", "oas:key=[1,"}));
  ASSERT_FALSE(literal.has_value());
  // Just the prefix is compared, which leaves the literal parser free to reword its message. The
  // whole value is quoted, comma included, since this option doesn't split.
  EXPECT_TRUE(literal.error().text.starts_with("error: invalid value 'oas:key=[1,' for '--plugin-value "
                                               "<NAME:KEY=VALUE>': "))
      << literal.error().text;
}

TEST(VerifierCommand, TagCheckAcceptsUnicodeLettersAndDigits) {
  // Letters and digits are judged by Unicode and not by ASCII: the list has German letters, an
  // Arabic-Indic digit, a Roman numeral character and Chinese characters. Underscore passes, and
  // so do an empty tag and a lone mark.
  for (const char* tag : {"smoke", "!slow", "a-b_c", "", "!", "gr\u00f6\u00dfe", "\u0663", "\u216b", "\u4e2d\u6587"}) {
    // The tag is pasted between quotes and read as JSON, so a tag added to this list must not
    // contain a bare quote or backslash.
    auto unescaped = nlohmann::json::parse(fmt::format("\"{}\"", tag)).get<std::string>();
    auto checked = parse_tag_value(unescaped);
    ASSERT_TRUE(checked.has_value()) << tag;
    // The check hands back the text it was given, leading mark included.
    EXPECT_EQ(*checked, unescaped);
  }
  // One mark is allowed, and just at the front, so "!!x" and "a!" fail. The no-break space and the
  // snowman are outside ASCII but are neither letters nor digits.
  for (const char* tag : {"a b", "a.b", "!!x", "a!", "x\u00a0", "tag\u2603"}) {
    auto unescaped = nlohmann::json::parse(fmt::format("\"{}\"", tag)).get<std::string>();
    auto checked = parse_tag_value(unescaped);
    ASSERT_FALSE(checked.has_value()) << tag;
    EXPECT_EQ(checked.error().message(), "Tag values must only include alphanumeric characters or a dash or hyphen");
  }
}

}  // namespace
}  // namespace tamso::verifier_cli
