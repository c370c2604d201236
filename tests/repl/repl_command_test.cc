// The command grammar: each line's outcome (command, help or the first line of the usage error).

#include "repl/repl_command.h"

#include <gtest/gtest.h>

#include "cli/command.h"

namespace tamso::repl {
namespace {

// Without a line feed, find returns npos and substr then gives the whole text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The command as a short text, for comparing in tables.
std::string describe(const ReplCommand& command) {
  // The visitor picks its branch at compile time from the type held by the variant. A command type
  // added to the variant needs a line here too, since the lambda would otherwise end without
  // returning a value.
  return std::visit(
      [](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, command::Debug>) return "Debug";
        if constexpr (std::is_same_v<C, command::Info>) return "Info";
        if constexpr (std::is_same_v<C, command::Trace>) return "Trace";
        if constexpr (std::is_same_v<C, command::Exit>) return "Exit";
        if constexpr (std::is_same_v<C, command::LoadDefaultPlugins>) return "LoadDefaultPlugins";
        if constexpr (std::is_same_v<C, command::LoadPlugin>) return "LoadPlugin " + c.name + (c.force ? " force" : "");
        if constexpr (std::is_same_v<C, command::Plugins>) return "Plugins";
        if constexpr (std::is_same_v<C, command::PluginConfig>) return "PluginConfig " + c.name + " " + c.key + " " + c.value;
        if constexpr (std::is_same_v<C, command::TestFile>) return "TestFile " + c.path.string();
        // The URL is compared in its normalised form, which is why an address without a path gains
        // a closing slash in the expectations.
        if constexpr (std::is_same_v<C, command::Url>) return "Url " + c.url.href();
        if constexpr (std::is_same_v<C, command::Verify>) return "Verify";
      },
      command);
}

TEST(ReplGrammar, TheDescriptionIsWellFormed) { EXPECT_TRUE(cli::check_command(build_repl_command())); }

TEST(ReplGrammar, LinesParseToCommands) {
  // Quotes have no special meaning, so 'it's' is passed on with all of its apostrophes. A value
  // that starts with a dash has to follow a bare --, which itself is dropped. Tabs separate words
  // like spaces do, and the ideographic space U+3000 at the end of a line is ignored. Options may
  // stand before or after the name, and http-ops:1.0.0 stays one word.
  const struct {
    std::string line;
    std::string command;
  } cases[] = {
      {"debug", "Debug"},
      {"debug --", "Debug"},
      {"exit", "Exit"},
      {"load-default-plugins", "LoadDefaultPlugins"},
      {"load-plugin http-ops", "LoadPlugin http-ops"},
      {"load-plugin http-ops --force", "LoadPlugin http-ops force"},
      {"load-plugin --force http-ops:1.0.0", "LoadPlugin http-ops:1.0.0 force"},
      {"plugins", "Plugins"},
      {"plugin-config ops timeout 42", "PluginConfig ops timeout 42"},
      {"plugin-config ops key 'it's'", "PluginConfig ops key 'it's'"},
      {"plugin-config ops offset -- -1", "PluginConfig ops offset -1"},
      {"test-file missing/file.yaml", "TestFile missing/file.yaml"},
      {"url http://127.0.0.1:8080", "Url http://127.0.0.1:8080/"},
      {"  url\t http://example.test/api \u3000", "Url http://example.test/api"},
      {"verify", "Verify"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_repl_line(c.line);
    // This must be an ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(parsed) << c.line << ": " << parsed.error().text;
    EXPECT_EQ(describe(*parsed), c.command) << c.line;
  }
}

TEST(ReplGrammar, HelpRequestsCarryTheHelpOfTheirCommand) {
  // Empty and blank lines count as a request for the general help. The help of a single command is
  // reached both by "help" with its name and by -h or --help after it.
  const struct {
    std::string line;
    std::string expected;  // a text the help holds
  } cases[] = {
      {"", "load-default-plugins"},
      {"   ", "Run the verification for the loaded test file"},
      {"help", "Set the API URI to test against"},
      {"--help", "Does exactly that"},
      {"-h", "List loaded plugins"},
      {"help load-plugin", "Forces a reload of an already loaded plugin"},
      {"load-plugin -h", "Plugin name"},
      {"load-plugin --help", "--force"},
      {"plugin-config --help", "Value to set the configuration key to"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_repl_line(c.line);
    ASSERT_FALSE(parsed) << "'" << c.line << "' parsed";
    // Help comes back on the error side of the result, so a caller has to look at the kind to tell
    // it from a real usage error.
    EXPECT_NE(parsed.error().kind, cli::ExitKind::UsageError) << c.line;
    EXPECT_NE(parsed.error().text.find(c.expected), std::string::npos) << c.line << "\n" << parsed.error().text;
    // The search is for the start of an escape sequence, so the test does not depend on which
    // style is used.
    EXPECT_NE(parsed.error().text.find("\x1b["), std::string::npos) << "help is styled: " << c.line;
  }
}

TEST(ReplGrammar, ParseErrorsNameTheOffendingWordOrTheMissingValues) {
  // Command names are case-sensitive, so Verify and DEBUG are unknown. Missing values are listed
  // one per line in the order of the command, which is why the text for plugin-config spans two
  // lines. Without a preceding --, the word -1 is refused as an unexpected argument. Port 70000
  // lies above the largest possible port, 65535, so the URL parser's own message appears after the
  // argument's name.
  const struct {
    std::string line;
    std::string first_line;
    std::string also;  // a further text of the error, or empty
  } cases[] = {
      {"Verify", "error: unrecognized subcommand 'Verify'", ""},
      {"DEBUG", "error: unrecognized subcommand 'DEBUG'", ""},
      {"help nothing", "error: unrecognized subcommand 'nothing'", ""},
      {"load-plugin", "error: the following required arguments were not provided:", "<NAME>"},
      {"plugin-config ops", "error: the following required arguments were not provided:", "<KEY>\n  <VALUE>"},
      {"plugin-config ops key", "error: the following required arguments were not provided:", "<VALUE>"},
      {"load-plugin a --force --force", "error: the argument '--force' cannot be used multiple times", ""},
      {"load-plugin a b", "error: unexpected argument 'b' found", ""},
      {"exit now", "error: unexpected argument 'now' found", ""},
      {"debug more", "error: unexpected argument 'more' found", ""},
      {"plugin-config ops key 1 2", "error: unexpected argument '2' found", ""},
      {"plugin-config ops offset -1", "error: unexpected argument '-1' found", ""},
      {"verify --force", "error: unexpected argument '--force' found", ""},
      {"url example.test", "error: invalid value 'example.test' for '<URL>': relative URL without a base", ""},
      {"url http://127.0.0.1:70000", "error: invalid value 'http://127.0.0.1:70000' for '<URL>': invalid port number", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_repl_line(c.line);
    ASSERT_FALSE(parsed) << "'" << c.line << "' parsed";
    EXPECT_EQ(parsed.error().kind, cli::ExitKind::UsageError) << c.line;
    const std::string& text = parsed.error().text;
    // Only the first line is compared in full, which leaves the usage lines below it free to
    // change.
    EXPECT_EQ(first_line(text), c.first_line) << c.line;
    // An empty text is found at position 0, so cases without a further text pass this check.
    EXPECT_NE(text.find(c.also), std::string::npos) << c.line << "\n" << text;
    // The usage line shows the prompt sign where a program name would normally stand, since these
    // commands are typed inside the running tool.
    EXPECT_NE(text.find("Usage: >"), std::string::npos) << c.line << "\n" << text;
  }
}

TEST(ReplGrammar, KeyHelpAlignsEachKeyInBold) {
  const std::string text = key_help_text();
  // Keys are padded to 15 characters inside the bold sequences, the length of "<CTRL-D>, <Del>".
  // The descriptions therefore start in one column, and <Home> is followed by nine spaces before
  // the reset.
  EXPECT_TRUE(text.starts_with("\x1b[1mKeys:\x1b[0m\n  \x1b[1m<Home>         \x1b[0m Move cursor to the beginning of line\n"));
  EXPECT_NE(text.find("  \x1b[1m<CTRL-D>, <Del>\x1b[0m (if line is not empty) Delete character under cursor\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("\x1b[1m<CTRL-K>       \x1b[0m Delete from cursor to end of line\n\n"));
  // The heading takes one of the 15 line feeds and the closing blank line another, which leaves 13
  // for the keys. Adding or removing a key changes this number.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
}

}  // namespace
}  // namespace tamso::repl
