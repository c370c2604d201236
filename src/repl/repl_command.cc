/*
 * Turns one typed line into a ReplCommand. parse_repl_line splits the line into words, builds the
 * grammar afresh, hands both to the cli parser and passes the matches to command_from, which picks
 * the variant alternative by the command's name. The grammar and command_from must agree: argument
 * ids and command names are plain strings repeated in both, and command_from relies on the checks
 * the grammar asked for. Help and usage errors leave through the unexpected branch and never reach
 * command_from.
 */
#include "repl/repl_command.h"

#include <fmt/format.h>

#include "cli/parser.h"
#include "support/text.h"

namespace tamso::repl {

namespace {

cli::ArgSpec positional(std::string id, std::string value_name, std::string help) {
  return cli::ArgSpec{.id = std::move(id),
                      .kind = cli::ArgKind::Positional,
                      .value_name = std::move(value_name),
                      .help = std::move(help),
                      .required = true};
}

cli::CommandSpec plain(std::string name, std::string about) {
  return cli::CommandSpec{.name = std::move(name), .about = std::move(about)};
}

// Only success or failure matters here and the parsed URL is dropped; command_from parses the same
// text again and dereferences the result on the strength of this check.
Result<void> check_absolute_url(std::string_view value) {
  if (auto url = web::Url::parse(value); !url) return std::unexpected(std::move(url.error()));
  return {};
}

struct KeyLine {
  std::string_view key;
  std::string_view description;
};

constexpr KeyLine kKeys[] = {
    {"<Home>", "Move cursor to the beginning of line"},
    {"<End>", "Move cursor to end of line"},
    {"<Left>", "Move cursor one character left"},
    {"<Right>", "Move cursor one character right"},
    {"<CTRL-C>", "Exit REPL"},
    {"<CTRL-D>, <Del>", "(if line is not empty) Delete character under cursor"},
    {"<CTRL-D>", "(if line is empty) Exit REPL"},
    {"<CTRL-R>", "Reverse Search history (CTRL-G cancel)"},
    {"<CTRL-T>", "Transpose previous character with current character"},
    {"<CTRL-W>", "Delete word leading up to cursor (using white space as a word boundary)"},
    {"<CTRL-L>", "Clear screen"},
    {"<CTRL-U>", "Delete from start of line to cursor"},
    {"<CTRL-K>", "Delete from cursor to end of line"},
};

// The names are compared one by one and whatever is left over becomes Verify, so a command added
// to the grammar needs its own branch here or it would run the verification.
ReplCommand command_from(const std::string& name, const cli::ArgMatches& args) {
  // An id the parser holds no value for reads as an empty string, so a misspelt id shows up as
  // empty text and not as an error.
  const auto text = [&](std::string_view id) { return args.value(id).value_or(""); };
  if (name == "debug") return command::Debug{};
  if (name == "info") return command::Info{};
  if (name == "trace") return command::Trace{};
  if (name == "exit") return command::Exit{};
  if (name == "load-default-plugins") return command::LoadDefaultPlugins{};
  if (name == "load-plugin") return command::LoadPlugin{text("name"), args.flag("force")};
  if (name == "plugins") return command::Plugins{};
  if (name == "plugin-config") return command::PluginConfig{text("name"), text("key"), text("value")};
  if (name == "test-file") return command::TestFile{text("path")};
  if (name == "url") return command::Url{*web::Url::parse(text("url"))};  // checked by the parse
  return command::Verify{};
}

}  // namespace

cli::CommandSpec build_repl_command() {
  cli::CommandSpec load_plugin = plain("load-plugin", "Load plugin");
  load_plugin.args = {positional("name", "NAME", "Plugin name"),
                      cli::ArgSpec{.id = "force",
                                   .kind = cli::ArgKind::Flag,
                                   .long_name = "force",
                                   .value_name = "FORCE",
                                   .help = "Forces a reload of an already loaded plugin"}};
  cli::CommandSpec plugin_config = plain("plugin-config", "Set a plugin's configuration value");
  plugin_config.args = {positional("name", "NAME", "Plugin name to set"),
                        positional("key", "KEY", "Configuration key to set"),
                        positional("value", "VALUE", "Value to set the configuration key to")};
  cli::CommandSpec test_file = plain("test-file", "Load a test file");
  test_file.args = {positional("path", "PATH", "")};
  // The type and the check are attached by index after the list is built, so another argument put
  // in front would receive them instead.
  test_file.args[0].value_type = cli::ValueType::Path;
  cli::CommandSpec url = plain("url", "Set the API URI to test against");
  url.args = {positional("url", "URL", "")};
  url.args[0].check = check_absolute_url;

  // Because a subcommand is required, a successful parse has one, which parse_repl_line depends on
  // when it dereferences it.
  return cli::CommandSpec{
      .name = "verifier-cli",
      .subcommands = {plain("debug", "Set logging to debug level"), plain("info", "Set logging to info level"),
                      plain("trace", "Set logging to trace level"), plain("exit", "Does exactly that"),
                      plain("load-default-plugins", "Load all the default plugins"), std::move(load_plugin),
                      plain("plugins", "List loaded plugins"), std::move(plugin_config), std::move(test_file),
                      std::move(url), plain("verify", "Run the verification for the loaded test file")},
      .subcommand_required = true,
      .help_subcommand = true,
      .help_when_empty = true,
  };
}

std::expected<ReplCommand, cli::ParseExit> parse_repl_line(std::string_view line) {
  // The line "load-plugin csv --force" becomes ">", "load-plugin", "csv", "--force". Quotes do not
  // group: "a b" typed in quotes gives two words, each keeping its quote mark, so a plugin-config
  // value cannot contain white space.
  std::vector<std::string> words{">"};
  for (std::string_view word : text::split_unicode_words(line)) words.emplace_back(word);
  auto matches = cli::parse(build_repl_command(), words, cli::ParseOptions{.styled_help = true});
  if (!matches) return std::unexpected(std::move(matches.error()));
  const std::string name = matches->subcommand_name().value_or("");
  return command_from(name, *matches->subcommand());
}

std::string key_help_text() {
  std::string text = "\x1b[1mKeys:\x1b[0m\n";
  for (const KeyLine& line : kKeys) {
    // Fifteen is the length of the longest key text, "<CTRL-D>, <Del>". The padding is applied to
    // the key alone, inside the bold sequences, so the escape bytes do not disturb the column.
    fmt::format_to(std::back_inserter(text), "  \x1b[1m{:<15}\x1b[0m {}\n", line.key, line.description);
  }
  text += '\n';
  return text;
}

}  // namespace tamso::repl
