// Command lines with subcommands, global options, positionals, counts and the help subcommand,
// in the shapes the programs declare.

#include <gtest/gtest.h>

#include "cli/parse_helpers.h"

namespace tamso::cli::testing {
namespace {

using Words = std::vector<std::string>;

Result<void> check_absolute_url(std::string_view value) {
  if (value.find("://") == std::string_view::npos) return fail("relative URL without a base");
  return {};
}

// Shared tail of the URL arguments' long help. It shows up under --help, while the short help text
// leaves it out.
constexpr const char* kTenantUrlMore =
    "If not supplied, the first value found is used, in priority order: `TAMSO_TENANT_URL`, `MEROVANT_URL`, "
    "`KELM_BROKER_BASE_URL`, or `[tenant].url` in your Tamso config file.";

// Covers a required subcommand, a global option and optional positionals in one description. The
// log level has neither a default nor an environment variable, so it is absent from the matches
// unless typed. Its matching is case-sensitive because ignore_case is not set: "Debug" is
// rejected.
CommandSpec auth_command() {
  // Callers pass the help text without a final full stop, since the long form adds one before the
  // blank line. The text is used twice here, so it is copied and not moved. The argument is not
  // marked required, which makes usage lines show it as [URL] and not <URL>.
  const auto url = [](std::string help) {
    return ArgSpec{.id = "url", .kind = ArgKind::Positional, .value_name = "URL", .help = help,
                   .long_help = help + ".\n\n" + kTenantUrlMore, .check = check_absolute_url};
  };
  return CommandSpec{
      .name = "tamso-auth",
      .version = "0.0.3",
      .about = "Tamso authentication CLI",
      .args = {{.id = "log_level", .long_name = "log-level", .short_name = 'l', .value_name = "LEVEL",
                .help = "Set log verbosity level (warn=default, info, debug+spans, trace+spans)",
                .possible_values = {{"error", ""}, {"warn", ""}, {"info", ""}, {"debug", ""}, {"trace", ""}},
                .global = true}},
      .subcommands =
          {
              {.name = "login",
               .about = "Log in to Merovant and store an authentication token",
               .args = {url("Base URL of the Merovant tenant to log into (e.g. `https://acme.example.com`)"),
                        {.id = "token", .long_name = "token", .value_name = "TOKEN",
                         .help = "Merovant bearer token to use",
                         .long_help = "Merovant bearer token to use.\n\nIf not supplied, it will prompt for the value."}}},
              {.name = "status", .about = "Show the current authentication status",
               .args = {url("Base URL of the Merovant tenant to use (e.g. `https://acme.example.com`)")}},
              {.name = "logout", .about = "Remove the stored authentication token",
               .args = {url("Base URL of the Merovant tenant to use (e.g. `https://acme.example.com`)")}},
          },
      .subcommand_required = true,
      .help_subcommand = true,
      .help_when_empty = true,
  };
}

// Describes an interactive prompt whose first word is ">", and usage lines are built from that
// word, not from the declared name. There is no version, so -V is an unknown argument, and no
// about text, so the top-level help starts directly with the usage line.
CommandSpec repl_command() {
  const auto command = [](std::string name, std::string about, std::vector<ArgSpec> args = {}) {
    return CommandSpec{.name = std::move(name), .about = std::move(about), .args = std::move(args)};
  };
  // Makes a required positional. Positionals are filled in the order they stand in the argument
  // list, so reordering the words of plugin-config would change which value lands in name, key and
  // value.
  const auto word = [](std::string id, std::string value_name, std::string help = "") {
    return ArgSpec{.id = std::move(id), .kind = ArgKind::Positional, .value_name = std::move(value_name),
                   .help = std::move(help), .required = true};
  };
  return CommandSpec{
      .name = "verifier-cli",
      .subcommands =
          {
              command("debug", "Set logging to debug level"),
              command("info", "Set logging to info level"),
              command("trace", "Set logging to trace level"),
              command("exit", "Does exactly that"),
              command("load-default-plugins", "Load all the default plugins"),
              command("load-plugin", "Load plugin",
                      {word("name", "NAME", "Plugin name"),
                       {.id = "force", .kind = ArgKind::Flag, .long_name = "force", .value_name = "FORCE",
                        .help = "Forces a reload of an already loaded plugin"}}),
              command("plugins", "List loaded plugins"),
              command("plugin-config", "Set a plugin's configuration value",
                      {word("name", "NAME", "Plugin name to set"), word("key", "KEY", "Configuration key to set"),
                       word("value", "VALUE", "Value to set the configuration key to")}),
              command("test-file", "Load a test file", {word("path", "PATH")}),
              command("url", "Set the API URI to test against",
                      {{.id = "url", .kind = ArgKind::Positional, .value_name = "URL", .check = check_absolute_url,
                        .required = true}}),
              command("verify", "Run the verification for the loaded test file"),
          },
      .subcommand_required = true,
      .help_subcommand = true,
      .help_when_empty = true,
  };
}

// Leaves out both subcommand_required and help_when_empty, so a bare program name parses
// successfully with no subcommand. The verbose count is not global: it is read at the top level,
// before copy-prompt, and does not add [OPTIONS] to that subcommand's usage line.
CommandSpec init_command() {
  return CommandSpec{
      .name = "tamso-init",
      .version = "0.1.4",
      .about = "Tamso project initialization and scaffolding CLI",
      .args = {{.id = "verbose", .kind = ArgKind::Count, .long_name = "verbose", .short_name = 'v',
                .value_name = "VERBOSE", .help = "Increase verbosity level: -v for info, -vv for debug, -vvv for trace"}},
      .subcommands = {{.name = "copy-prompt",
                       .about = "Copy a predefined prompt to the clipboard",
                       .args = {{.id = "prompt_type", .kind = ArgKind::Positional, .value_name = "PROMPT_TYPE",
                                 .help = "The type of prompt to copy",
                                 .possible_values = {{"fix-tests", "Prompt for fixing failing test cases"},
                                                     {"generate-tests", "Prompt for generating new test cases"}},
                                 .required = true}}}},
  };
}

// Has no subcommands, so its positional may sit directly on the command. Setting missing_by_id
// changes the error for an absent value to a one-line form that uses the id, "not provided: out",
// in place of the indented list of placeholders such as <NAME>. The described level values are
// shown by name alone in the short help.
CommandSpec generate_results_command() {
  return CommandSpec{
      .name = "verifier-cli",
      .version = "0.0.13",
      .about = "Tamso Result File Generator",
      .long_about = "Tamso Test Case Verifier Result File Generator\n\nCombines Tamso testcase output files.",
      .args = {{.id = "out", .kind = ArgKind::Positional, .value_name = "OUT",
                .help = "Output directory where the Tamso output files are", .required = true, .missing_by_id = true},
               {.id = "log_level", .long_name = "log-level", .short_name = 'l', .value_name = "LOG_LEVEL",
                .help = "Logging level to use", .env = "LOG_LEVEL",
                .possible_values = {{"trace", "Trace level (very verbose)"}, {"info", "Info level (default)"}},
                .ignore_case = true}},
      .help_when_empty = true,
  };
}

// Combines a global option, an environment fallback and case-insensitive values, so "WARN" from
// the environment is stored as "warn". Because the version is propagated, "info -V" prints it.
// That output uses the declared name plugin-cli, whereas usage lines use the program word that was
// typed.
CommandSpec plugins_command() {
  return CommandSpec{
      .name = "plugin-cli",
      .version = "0.0.9",
      .about = "Tamso Plugin Manager CLI",
      .args = {{.id = "log_level", .long_name = "log-level", .short_name = 'l', .value_name = "LOG_LEVEL",
                .help = "Logging level to use", .env = "LOG_LEVEL",
                .possible_values = {{"debug", ""}, {"warn", ""}}, .ignore_case = true, .global = true}},
      .subcommands = {{.name = "info",
                       .about = "Display information about a plugin file",
                       .args = {{.id = "plugin_file", .kind = ArgKind::Positional, .value_name = "PLUGIN_FILE",
                                 .help = "Plugin file", .value_type = ValueType::Path, .required = true}}},
                      {.name = "default-plugins", .about = "List the default plugins"},
                      {.name = "installed-plugins", .about = "List installed plugins"}},
      .subcommand_required = true,
      .help_subcommand = true,
      .help_when_empty = true,
      .propagate_version = true,
  };
}

// The two format flags name each other as conflicts, and each id in conflicts_with must belong to
// a declared argument or check_command rejects the description. Neither flag is required, so the
// file name alone is a valid command line.
CommandSpec view_command() {
  return CommandSpec{
      .name = "verifier-cli",
      .version = "0.0.13",
      .about = "Tamso Output Viewer",
      .long_about = "Tamso Test Case Verifier Output Viewer",
      .args = {{.id = "file", .kind = ArgKind::Positional, .value_name = "FILE",
                .help = "Output file to dump to the console", .value_type = ValueType::Path, .required = true},
               {.id = "json", .kind = ArgKind::Flag, .long_name = "json", .help = "Output in JSON format",
                .conflicts_with = {"yaml"}},
               {.id = "yaml", .kind = ArgKind::Flag, .long_name = "yaml", .help = "Output in YAML format",
                .conflicts_with = {"json"}}},
      .help_when_empty = true,
  };
}

// Builds the frame that the expected usage errors share: message, usage line and hint, separated
// by blank lines and closed by a newline. The tests compare whole strings, so a change to the
// parser's layout has to be mirrored here.
std::string error_text(std::string_view message, std::string_view usage) {
  return fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message, usage);
}

// Runs the static check over the descriptions used in this suite, so a mistake in one of them
// shows up here directly and not as a puzzling parse failure elsewhere. The streamed text is
// evaluated only when the expectation fails, so error() is not called on a successful result.
TEST(ProgramCommands, DescriptionsPassTheirChecks) {
  for (const auto& command : {auth_command(), repl_command(), init_command(), generate_results_command(),
                              plugins_command(), view_command()}) {
    const auto checked = check_command(command);
    EXPECT_TRUE(checked.has_value()) << command.name << ": " << checked.error().full();
  }
}

// A global option typed after the subcommand is still recorded in the top-level matches, so
// programs can read it from one place whichever order the user chose.
TEST(Subcommands, GlobalOptionWorksBeforeAndAfterTheSubcommand) {
  for (const Words& words : {Words{"tamso-auth", "-l", "trace", "status"}, Words{"tamso-auth", "status", "-l", "trace"}}) {
    const auto matches = parse_words(auth_command(), words);
    ASSERT_TRUE(matches.has_value()) << matches.error().text;
    EXPECT_EQ(matches->value("log_level"), "trace");
    EXPECT_EQ(matches->subcommand_name(), "status");
    // The pointer must be checked with an ASSERT, which leaves the test on failure, because the
    // next line dereferences it.
    ASSERT_NE(matches->subcommand(), nullptr);
    EXPECT_FALSE(matches->subcommand()->contains("url"));
  }
}

// Values of the chosen subcommand live in its own nested matches and not in the parent. The cases
// also cover flags mixed with positionals and the "--" separator.
TEST(Subcommands, ReadsPositionalsAndOptionsOfTheSelectedCommand) {
  const auto login = parse_words(auth_command(), {"tamso-auth", "login", "ftp://files.example.com", "--token", ""});
  ASSERT_TRUE(login.has_value()) << login.error().text;
  EXPECT_FALSE(login->contains("log_level"));
  // This reference points into the login result, which therefore has to stay alive while sub is
  // used.
  const ArgMatches& sub = *login->subcommand();
  EXPECT_EQ(sub.value("url"), "ftp://files.example.com");
  EXPECT_EQ(sub.value("token"), "");  // an empty token is a value

  // A flag may stand before or after the positional. In both orders "oas" becomes the name, since
  // --force takes no value and does not swallow the next word.
  for (const Words& words : {Words{">", "load-plugin", "oas", "--force"}, Words{">", "load-plugin", "--force", "oas"}}) {
    const auto repl = parse_words(repl_command(), words);
    ASSERT_TRUE(repl.has_value()) << repl.error().text;
    EXPECT_EQ(repl->subcommand()->value("name"), "oas");
    EXPECT_TRUE(repl->subcommand()->flag("force"));
  }
  // After "--" words are taken as positionals even with a leading dash, so "-5" fills the third
  // slot. Without the separator the same word is reported as an unexpected argument, as the error
  // table below shows.
  const auto negative = parse_words(repl_command(), {">", "plugin-config", "a", "b", "--", "-5"});
  ASSERT_TRUE(negative.has_value()) << negative.error().text;
  EXPECT_EQ(negative->subcommand()->value("value"), "-5");
  // A separator with nothing behind it adds no positional, so it is accepted even by debug, which
  // takes none.
  const auto separator = parse_words(repl_command(), {">", "debug", "--"});
  ASSERT_TRUE(separator.has_value()) << separator.error().text;
  EXPECT_EQ(separator->subcommand_name(), "debug");
}

// Each row gives a command line, the kind of error and the complete text. The usage line follows
// how far parsing got: an error in a top-level option shows the top-level usage, while one found
// after a subcommand was selected shows that subcommand's. [OPTIONS] appears if the command has
// options of its own or inherits a global one. The built-in help flag does not count, so exit
// shows just "> exit".
TEST(Subcommands, UsageErrorsNameTheCommandConcerned) {
  struct Case {
    const char* name;
    CommandSpec command;
    Words words;
    // Different mistakes can share a kind: an unknown option, an option of a sibling command, a
    // surplus positional and a negative number without "--" are all UnknownArgument. The text is
    // what tells them apart.
    UsageErrorKind kind;
    std::string text;
  } cases[] = {
      {"missing subcommand", auth_command(), {"tamso-auth", "-l", "debug"}, UsageErrorKind::MissingSubcommand,
       error_text("'tamso-auth' requires a subcommand but one was not provided\n  [subcommands: login, status, logout, "
                  "help]",
                  "tamso-auth [OPTIONS] <COMMAND>")},
      {"level in capitals", auth_command(), {"tamso-auth", "-l", "Debug", "status"}, UsageErrorKind::InvalidValue,
       error_text("invalid value 'Debug' for '--log-level <LEVEL>'\n  [possible values: error, warn, info, debug, trace]",
                  "tamso-auth [OPTIONS] <COMMAND>")},
      {"url without scheme", auth_command(), {"tamso-auth", "logout", "example.com"}, UsageErrorKind::InvalidValue,
       error_text("invalid value 'example.com' for '<URL>': relative URL without a base",
                  "tamso-auth logout [OPTIONS] [URL]")},
      {"option of no command", auth_command(), {"tamso-auth", "login", "--url", "https://a.example"},
       UsageErrorKind::UnknownArgument,
       error_text("unexpected argument '--url' found", "tamso-auth login [OPTIONS] [URL]")},
      {"option of another command", auth_command(), {"tamso-auth", "status", "--token", "t"},
       UsageErrorKind::UnknownArgument,
       error_text("unexpected argument '--token' found", "tamso-auth status [OPTIONS] [URL]")},
      {"version on a subcommand", auth_command(), {"tamso-auth", "status", "--version"},
       UsageErrorKind::UnknownArgument,
       error_text("unexpected argument '--version' found", "tamso-auth status [OPTIONS] [URL]")},
      {"second positional", auth_command(), {"tamso-auth", "status", "https://a.example", "https://b.example"},
       UsageErrorKind::UnknownArgument,
       error_text("unexpected argument 'https://b.example' found", "tamso-auth status [OPTIONS] [URL]")},
      {"unknown subcommand", auth_command(), {"tamso-auth", "whoami"}, UsageErrorKind::UnrecognizedSubcommand,
       error_text("unrecognized subcommand 'whoami'", "tamso-auth [OPTIONS] <COMMAND>")},
      {"text that is not UTF-8", auth_command(), {"tamso-auth", "login", "--token", "\xc3"}, UsageErrorKind::InvalidUtf8,
       error_text("invalid UTF-8 was detected in one or more arguments", "tamso-auth login [OPTIONS] [URL]")},
      {"command word in capitals", repl_command(), {">", "DEBUG"}, UsageErrorKind::UnrecognizedSubcommand,
       error_text("unrecognized subcommand 'DEBUG'", "> <COMMAND>")},
      {"help of no command", repl_command(), {">", "help", "nope"}, UsageErrorKind::UnrecognizedSubcommand,
       error_text("unrecognized subcommand 'nope'", "> <COMMAND>")},
      {"missing name", repl_command(), {">", "load-plugin"}, UsageErrorKind::MissingRequired,
       error_text("the following required arguments were not provided:\n  <NAME>", "> load-plugin [OPTIONS] <NAME>")},
      {"missing key and value", repl_command(), {">", "plugin-config", "oas"}, UsageErrorKind::MissingRequired,
       error_text("the following required arguments were not provided:\n  <KEY>\n  <VALUE>",
                  "> plugin-config <NAME> <KEY> <VALUE>")},
      {"force twice", repl_command(), {">", "load-plugin", "oas", "--force", "--force"},
       UsageErrorKind::RepeatedArgument,
       error_text("the argument '--force' cannot be used multiple times", "> load-plugin [OPTIONS] <NAME>")},
      {"word after the last positional", repl_command(), {">", "exit", "now"}, UsageErrorKind::UnknownArgument,
       error_text("unexpected argument 'now' found", "> exit")},
      {"negative number read as a flag", repl_command(), {">", "plugin-config", "a", "b", "-5"},
       UsageErrorKind::UnknownArgument,
       error_text("unexpected argument '-5' found", "> plugin-config <NAME> <KEY> <VALUE>")},
      {"url without scheme", repl_command(), {">", "url", "localhost"}, UsageErrorKind::InvalidValue,
       error_text("invalid value 'localhost' for '<URL>': relative URL without a base", "> url <URL>")},
      {"prompt type missing", init_command(), {"tamso-init", "copy-prompt"}, UsageErrorKind::MissingRequired,
       error_text("the following required arguments were not provided:\n  <PROMPT_TYPE>",
                  "tamso-init copy-prompt <PROMPT_TYPE>")},
      {"prompt type unknown", init_command(), {"tamso-init", "copy-prompt", "fix"}, UsageErrorKind::InvalidValue,
       error_text("invalid value 'fix' for '<PROMPT_TYPE>'\n  [possible values: fix-tests, generate-tests]",
                  "tamso-init copy-prompt <PROMPT_TYPE>")},
      {"missing out", generate_results_command(), {"/opt/bin/tamso-generate-results", "-l", "INFO"},
       UsageErrorKind::MissingRequired,
       error_text("the following required argument was not provided: out", "tamso-generate-results [OPTIONS] <OUT>")},
      {"missing plug-in file", plugins_command(), {"tamso-plugins", "info"}, UsageErrorKind::MissingRequired,
       error_text("the following required arguments were not provided:\n  <PLUGIN_FILE>",
                  "tamso-plugins info [OPTIONS] <PLUGIN_FILE>")},
      {"json with yaml", view_command(), {"tamso-view", "--json", "--yaml", "run"}, UsageErrorKind::ArgumentConflict,
       error_text("the argument '--json' cannot be used with '--yaml'", "tamso-view [OPTIONS] <FILE>")},
      {"two files", view_command(), {"tamso-view", "a", "b"}, UsageErrorKind::UnknownArgument,
       error_text("unexpected argument 'b' found", "tamso-view [OPTIONS] <FILE>")},
  };
  // A row that parses unexpectedly ends the whole test at the ASSERT, because error() has no value
  // to read then. Mismatches in kind, status or text are only recorded, so later rows still run.
  for (const auto& c : cases) {
    const auto matches = parse_words(c.command, c.words);
    ASSERT_FALSE(matches.has_value()) << c.name;
    EXPECT_EQ(matches.error().error, c.kind) << c.name;
    // Usage errors share exit status 2, whichever kind they are.
    EXPECT_EQ(matches.error().status(), 2) << c.name;
    EXPECT_EQ(matches.error().text, c.text) << c.name;
  }
}

// Help on an empty line has its own exit kind, separate from help that was requested. It applies
// only when nothing follows the program name: "tamso-auth -l debug" is not empty and gives the
// missing-subcommand error in the table above.
TEST(Subcommands, EmptyCommandLineShowsHelpOnlyWhereAsked) {
  for (const auto& [command, words] : {std::pair{auth_command(), Words{"tamso-auth"}}, std::pair{repl_command(), Words{">"}},
                                       std::pair{plugins_command(), Words{"tamso-plugins"}}}) {
    const auto matches = parse_words(command, words);
    ASSERT_FALSE(matches.has_value()) << command.name;
    EXPECT_EQ(matches.error().kind, ExitKind::HelpOnEmpty) << command.name;
    EXPECT_TRUE(matches.error().text.find("Usage: " + words.front()) != std::string::npos) << matches.error().text;
  }
  // Without the setting an empty command line simply parses.
  const auto init = parse_words(init_command(), {"tamso-init"});
  ASSERT_TRUE(init.has_value()) << init.error().text;
  // A count argument that did not occur reads as zero, so callers need no separate presence check.
  EXPECT_EQ(init->count("verbose"), 0);
  EXPECT_FALSE(init->subcommand_name().has_value());
}

// Occurrences add up across spellings and clusters: -vvv gives three, --verbose one and -v one,
// five in total.
TEST(Subcommands, CountsOccurrencesUpToTheLimit) {
  const auto five = parse_words(init_command(), {"tamso-init", "-vvv", "--verbose", "-v"});
  ASSERT_TRUE(five.has_value()) << five.error().text;
  EXPECT_EQ(five->count("verbose"), 5);
  // One cluster of 300 letters stops at 255. A count that wrapped around at eight bits would give
  // 300 - 256 = 44 instead, so this pins saturation and shows that too many repetitions are not an
  // error.
  const auto many = parse_words(init_command(), {"tamso-init", "-" + std::string(300, 'v')});
  ASSERT_TRUE(many.has_value()) << many.error().text;
  EXPECT_EQ(many->count("verbose"), 255);
  // An option in front of the subcommand must not disturb the positional that follows the
  // subcommand word.
  const auto prompt = parse_words(init_command(), {"tamso-init", "-v", "copy-prompt", "generate-tests"});
  ASSERT_TRUE(prompt.has_value()) << prompt.error().text;
  EXPECT_EQ(prompt->subcommand()->value("prompt_type"), "generate-tests");
}

// A version request comes back through the error side of the result, so callers have to look at
// the exit kind before treating it as a failure. The printed name is the one in the description:
// "plugin-cli" appears although the typed words were "tamso-plugins info".
TEST(Subcommands, VersionIsPropagatedOnlyWhenAsked) {
  const auto plugins = parse_words(plugins_command(), {"tamso-plugins", "info", "-V"});
  ASSERT_FALSE(plugins.has_value());
  EXPECT_EQ(plugins.error().kind, ExitKind::Version);
  EXPECT_EQ(plugins.error().text, "plugin-cli 0.0.9\n");
  const auto auth = parse_words(auth_command(), {"tamso-auth", "--version"});
  ASSERT_FALSE(auth.has_value());
  EXPECT_EQ(auth.error().text, "tamso-auth 0.0.3\n");
  // A command without a version has no version flag.
  const auto repl = parse_words(repl_command(), {">", "-V"});
  ASSERT_FALSE(repl.has_value());
  EXPECT_EQ(repl.error().error, UsageErrorKind::UnknownArgument);
}

// Covers the order of sources for an option that has an environment variable: the command line
// comes first and the environment is the fallback.
TEST(Subcommands, GlobalOptionFromEnvironmentAndAfterTheSubcommand) {
  // The lower-case result shows that case-insensitive matching stores the declared spelling and
  // not the text received, so programs can compare against the listed values directly.
  const auto from_env = parse_words(plugins_command(), {"tamso-plugins", "default-plugins"}, {{"LOG_LEVEL", "WARN"}});
  ASSERT_TRUE(from_env.has_value()) << from_env.error().text;
  EXPECT_EQ(from_env->value("log_level"), "warn");
  // "verbose" is not an allowed level, yet the parse succeeds because the option was typed. The
  // environment value is therefore not validated when the command line supplies one, even if the
  // option comes after the subcommand.
  const auto after = parse_words(plugins_command(), {"tamso-plugins", "installed-plugins", "--log-level", "DEBUG"},
                                 {{"LOG_LEVEL", "verbose"}});
  ASSERT_TRUE(after.has_value()) << after.error().text;
  EXPECT_EQ(after->value("log_level"), "debug");
  // With no option typed, the same bad environment value is used and fails with the same error
  // kind as a bad value on the command line.
  const auto invalid = parse_words(plugins_command(), {"tamso-plugins", "installed-plugins"}, {{"LOG_LEVEL", "verbose"}});
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().error, UsageErrorKind::InvalidValue);
}

// Both routes must give the long form, in which every description sits on its own line below the
// argument. The whole text is compared, which also fixes the order of options: the subcommand's
// own first, then the inherited global one, then the built-in help. No version line appears
// because this program does not propagate its version.
TEST(Subcommands, HelpSubcommandAndHelpFlagShowTheSameLongHelp) {
  const auto by_subcommand = parse_words(auth_command(), {"tamso-auth", "help", "login"});
  const auto by_flag = parse_words(auth_command(), {"tamso-auth", "login", "--help"});
  ASSERT_FALSE(by_subcommand.has_value());
  ASSERT_FALSE(by_flag.has_value());
  EXPECT_EQ(by_subcommand.error().kind, ExitKind::Help);
  EXPECT_EQ(by_subcommand.error().text, by_flag.error().text);
  EXPECT_EQ(by_flag.error().text,
            "Log in to Merovant and store an authentication token\n"
            "\n"
            "Usage: tamso-auth login [OPTIONS] [URL]\n"
            "\n"
            "Arguments:\n"
            "  [URL]\n"
            "          Base URL of the Merovant tenant to log into (e.g. `https://acme.example.com`).\n"
            "\n"
            "          If not supplied, the first value found is used, in priority order: `TAMSO_TENANT_URL`, "
            "`MEROVANT_URL`, `KELM_BROKER_BASE_URL`, or `[tenant].url` in your Tamso config file.\n"
            "\n"
            "Options:\n"
            "      --token <TOKEN>\n"
            "          Merovant bearer token to use.\n"
            "\n"
            "          If not supplied, it will prompt for the value.\n"
            "\n"
            "  -l, --log-level <LEVEL>\n"
            "          Set log verbosity level (warn=default, info, debug+spans, trace+spans)\n"
            "\n"
            "          [possible values: error, warn, info, debug, trace]\n"
            "\n"
            "  -h, --help\n"
            "          Print help (see a summary with '-h')\n");

  // At the top level no argument has long text, so help falls back to the compact layout and the
  // help entry reads just "Print help", with no pointer to another form. Subcommands keep their
  // declared order, and the built-in help command is listed after them.
  const auto top = parse_words(auth_command(), {"tamso-auth", "help"});
  ASSERT_FALSE(top.has_value());
  EXPECT_EQ(top.error().text,
            "Tamso authentication CLI\n"
            "\n"
            "Usage: tamso-auth [OPTIONS] <COMMAND>\n"
            "\n"
            "Commands:\n"
            "  login   Log in to Merovant and store an authentication token\n"
            "  status  Show the current authentication status\n"
            "  logout  Remove the stored authentication token\n"
            "  help    Print this message or the help of the given subcommand(s)\n"
            "\n"
            "Options:\n"
            "  -l, --log-level <LEVEL>  Set log verbosity level (warn=default, info, debug+spans, trace+spans) "
            "[possible values: error, warn, info, debug, trace]\n"
            "  -h, --help               Print help\n"
            "  -V, --version            Print version\n");
}

// Checks which texts each form picks: -h takes the short about and --help the long one, where both
// exist.
TEST(Subcommands, ShortAndLongAboutAndValueTexts) {
  // Arguments and options share one description column. The widest entry, "-l, --log-level
  // <LOG_LEVEL>", has 27 characters plus two spaces, so <OUT> is padded to 29. The environment
  // variable is shown with nothing after the equals sign because this parse supplies no value for
  // it.
  const auto short_help = parse_words(generate_results_command(), {"tamso-generate-results", "-h"});
  ASSERT_FALSE(short_help.has_value());
  EXPECT_EQ(short_help.error().text,
            "Tamso Result File Generator\n"
            "\n"
            "Usage: tamso-generate-results [OPTIONS] <OUT>\n"
            "\n"
            "Arguments:\n"
            "  <OUT>                        Output directory where the Tamso output files are\n"
            "\n"
            "Options:\n"
            "  -l, --log-level <LOG_LEVEL>  Logging level to use [env: LOG_LEVEL=] [possible values: trace, info]\n"
            "  -h, --help                   Print help (see more with '--help')\n"
            "  -V, --version                Print version\n");
  // Only the start is compared, which is enough to show that the long about replaces the short one
  // and does not follow it.
  const auto long_help = parse_words(generate_results_command(), {"tamso-generate-results", "--help"});
  ASSERT_FALSE(long_help.has_value());
  EXPECT_TRUE(long_help.error().text.starts_with(
      "Tamso Test Case Verifier Result File Generator\n\nCombines Tamso testcase output files.\n\nUsage:"))
      << long_help.error().text;

  // Described values are enough to trigger the long layout, even though the argument has no long
  // help of its own. They become a list instead of the bracketed summary, with names padded to the
  // longest: "fix-tests:" gets six spaces where "generate-tests:" gets one.
  const auto prompt = parse_words(init_command(), {"tamso-init", "copy-prompt", "--help"});
  ASSERT_FALSE(prompt.has_value());
  EXPECT_EQ(prompt.error().text,
            "Copy a predefined prompt to the clipboard\n"
            "\n"
            "Usage: tamso-init copy-prompt <PROMPT_TYPE>\n"
            "\n"
            "Arguments:\n"
            "  <PROMPT_TYPE>\n"
            "          The type of prompt to copy\n"
            "\n"
            "          Possible values:\n"
            "          - fix-tests:      Prompt for fixing failing test cases\n"
            "          - generate-tests: Prompt for generating new test cases\n"
            "\n"
            "Options:\n"
            "  -h, --help\n"
            "          Print help (see a summary with '-h')\n");
}

// Headings are bold and underlined (1;4) and text to be typed literally is bold, while
// placeholders such as <NAME> and [OPTIONS] stay plain. Escape bytes must not count towards
// alignment: "    --force  " and "<NAME>" with seven spaces both fill 13 visible columns.
TEST(Subcommands, StyledHelpMarksHeadingsAndLiterals) {
  const auto help = parse_words(repl_command(), {">", "help", "load-plugin"}, {}, /*styled_help=*/true);
  ASSERT_FALSE(help.has_value());
  EXPECT_EQ(help.error().text,
            "Load plugin\n"
            "\n"
            "\x1b[1;4mUsage:\x1b[0m \x1b[1m> load-plugin\x1b[0m [OPTIONS] <NAME>\n"
            "\n"
            "\x1b[1;4mArguments:\x1b[0m\n"
            "  <NAME>       Plugin name\n"
            "\n"
            "\x1b[1;4mOptions:\x1b[0m\n"
            "      \x1b[1m--force\x1b[0m  Forces a reload of an already loaded plugin\n"
            "  \x1b[1m-h, --help\x1b[0m   Print help\n");
  // The listing is long, so only its two ends are compared. Commands and options are aligned
  // separately: command descriptions line up behind "load-default-plugins", 20 characters plus two
  // spaces, while the single option below uses its own narrower column.
  const auto top = parse_words(repl_command(), {">"}, {}, /*styled_help=*/true);
  ASSERT_FALSE(top.has_value());
  EXPECT_TRUE(top.error().text.starts_with("\x1b[1;4mUsage:\x1b[0m \x1b[1m>\x1b[0m <COMMAND>\n"
                                           "\n"
                                           "\x1b[1;4mCommands:\x1b[0m\n"
                                           "  \x1b[1mdebug\x1b[0m                 Set logging to debug level\n"))
      << top.error().text;
  EXPECT_TRUE(top.error().text.ends_with("  \x1b[1mhelp\x1b[0m                  Print this message or the help of the "
                                         "given subcommand(s)\n\n\x1b[1;4mOptions:\x1b[0m\n"
                                         "  \x1b[1m-h, --help\x1b[0m  Print help\n"))
      << top.error().text;
}

// Some rules can only be checked by the program after parsing has succeeded. The matches keep
// enough of the command to build such an error with the same frame, usage line and exit status as
// the parser's own errors, so users see no difference.
TEST(Subcommands, ProgramChecksReportThroughTheMatches) {
  const auto matches = parse_words(view_command(), {"tamso-view", "run.bin"});
  ASSERT_TRUE(matches.has_value()) << matches.error().text;
  const ParseExit exit =
      matches->usage_error(UsageErrorKind::MissingRequired, "the following required argument was not provided: json");
  EXPECT_EQ(exit.status(), 2);
  EXPECT_EQ(exit.text, error_text("the following required argument was not provided: json", "tamso-view [OPTIONS] <FILE>"));
}

// Each row is built to break one rule, and the full message is compared so that it names the right
// command and argument. An argument without a kind is treated as an option and so needs a long or
// short name. Global options join the names of each subcommand, which is why the clash over -l is
// reported against "s" and not against its parent "c".
TEST(CommandCheck, RejectsMistakesOfTheDescription) {
  struct Case {
    const char* name;
    CommandSpec command;
    std::string message;
  } cases[] = {
      {"duplicate id", {.name = "c", .args = {{.id = "a", .long_name = "a"}, {.id = "a", .long_name = "b"}}},
       "Command 'c' declares argument 'a' twice"},
      {"duplicate long name", {.name = "c", .args = {{.id = "a", .long_name = "x"}, {.id = "b", .long_name = "x"}}},
       "Option name '--x' is used twice in command 'c'"},
      {"built-in name", {.name = "c", .args = {{.id = "a", .short_name = 'h'}}},
       "Option 'a' of command 'c' takes a name of the built-in help or version options"},
      {"nameless option", {.name = "c", .args = {{.id = "a"}}},
       "Option 'a' of command 'c' has neither a long nor a short name"},
      {"positional with a name", {.name = "c", .args = {{.id = "a", .kind = ArgKind::Positional, .long_name = "a"}}},
       "Positional argument 'a' of command 'c' has an option name"},
      {"flag with a delimiter", {.name = "c", .args = {{.id = "a", .kind = ArgKind::Flag, .long_name = "a", .delimiter = ','}}},
       "Argument 'a' of command 'c' takes no value but has value settings"},
      {"unknown conflict", {.name = "c", .args = {{.id = "a", .long_name = "a", .conflicts_with = {"b"}}}},
       "Argument 'a' of command 'c' names unknown argument 'b'"},
      {"global clash in a subcommand",
       {.name = "c", .args = {{.id = "a", .short_name = 'l', .global = true}},
        .subcommands = {{.name = "s", .args = {{.id = "b", .short_name = 'l'}}}}},
       "Option name '-l' is used twice in command 's'"},
      {"positionals beside subcommands",
       {.name = "c", .args = {{.id = "a", .kind = ArgKind::Positional}}, .subcommands = {{.name = "s"}}},
       "Command 'c' has both positional arguments and subcommands"},
  };
  // The ASSERT guards the call to error() on the next line, so a description that is wrongly
  // accepted stops the test at that row and prints its name.
  for (const auto& c : cases) {
    const auto checked = check_command(c.command);
    ASSERT_FALSE(checked.has_value()) << c.name;
    EXPECT_EQ(checked.error().message(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace tamso::cli::testing
