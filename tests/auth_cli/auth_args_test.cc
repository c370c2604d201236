// How command lines of tamso-auth parse: the records, and the outcomes that end the program.

#include "auth_cli/auth_args.h"

#include <gtest/gtest.h>

namespace tamso::auth_cli {
namespace {

// Puts the program name in front, as in argv, and answers each environment lookup with nothing, so
// variables set on the test machine cannot change a result.
std::expected<GlobalArgs, cli::ParseExit> parse(std::vector<std::string> words) {
  words.insert(words.begin(), "tamso-auth");
  return parse_global_args(words, {.environment = [](std::string_view) { return std::optional<std::string>(); }});
}

// "login url=... token=..." / "status url=..." with the level: a comparable rendering of the records.
std::string render(const GlobalArgs& args) {
  // Indexed by the numeric value of the level, so the order here must follow the enum's.
  const char* levels[] = {"error", "warn", "info", "debug", "trace"};
  std::string level = args.log_level ? levels[int(*args.log_level)] : "-";
  auto url_text = [](const std::optional<web::Url>& url) { return url ? url->href() : std::string("-"); };
  // Brackets keep an empty token, "[]", apart from an absent one, "-", and make surrounding spaces
  // visible.
  if (auto* login = std::get_if<LoginCommand>(&args.command))
    return level + " login " + url_text(login->args.url) + " " +
           (login->args.token ? "[" + *login->args.token + "]" : std::string("-"));
  if (auto* status = std::get_if<StatusCommand>(&args.command)) return level + " status " + url_text(status->args.url);
  // The remaining alternative; std::get throws if the variant holds anything else.
  return level + " logout " + url_text(std::get<LogoutCommand>(args.command).args.url);
}

TEST(AuthArgs, CommandLinesParseToTheirRecords) {
  const struct {
    std::vector<std::string> words;
    std::string expected;
  } cases[] = {
      {{"-l", "trace", "status"}, "trace status -"},
      {{"status", "-l", "trace"}, "trace status -"},
      {{"status"}, "- status -"},
      {{"login", "https://acme.example/x"}, "- login https://acme.example/x -"},
      {{"login", "ftp://files.example"}, "- login ftp://files.example/ -"},
      {{"login", "--token", ""}, "- login - []"},
      {{"login", "--token", " a b "}, "- login - [ a b ]"},
      {{"login", "--token=t", "http://127.0.0.1:9"}, "- login http://127.0.0.1:9/ [t]"},
      {{"--log-level", "debug", "logout", "https://acme.example"}, "debug logout https://acme.example/"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.words);
    ASSERT_TRUE(parsed) << c.expected << ": " << parsed.error().text;
    EXPECT_EQ(render(*parsed), c.expected);
  }
}

// Requested help and version text end with status 0, mistakes with status 2. Level names are
// case-sensitive, so "Debug" is refused, and `--token` belongs to login alone. An empty URL is an
// invalid value, not a missing one.
TEST(AuthArgs, HelpVersionAndUsageErrorsEndTheProgram) {
  const struct {
    std::vector<std::string> words;
    int status;
    std::string contains;
  } cases[] = {
      {{}, 2, "Usage: tamso-auth [OPTIONS] <COMMAND>"},
      {{"--help"}, 0, "Tamso authentication CLI"},
      {{"--version"}, 0, "tamso-auth 0.0.3\n"},
      {{"help", "login"}, 0, "If not supplied, the first value found is used, in priority order: `TAMSO_TENANT_TOKEN`"},
      {{"login", "--help"}, 0, "-l, --log-level <LEVEL>"},
      {{"status", "-h"}, 0, "Base URL of the Merovant tenant to use (e.g. `https://acme.merovant.com`)"},
      {{"-l", "debug"}, 2, "'tamso-auth' requires a subcommand but one was not provided"},
      {{"-l", "Debug", "status"}, 2, "[possible values: error, warn, info, debug, trace]"},
      {{"logout", "acme.example"}, 2, "invalid value 'acme.example' for '<URL>': relative URL without a base"},
      {{"status", ""}, 2, "invalid value '' for '<URL>'"},
      {{"login", "--url", "https://acme.example"}, 2, "unexpected argument '--url' found"},
      {{"status", "--token", "t"}, 2, "unexpected argument '--token' found"},
      {{"status", "https://a.example", "https://b.example"}, 2, "unexpected argument 'https://b.example' found"},
      {{"status", "--version"}, 2, "unexpected argument '--version' found"},
      {{"login", "--token"}, 2, "a value is required for '--token <TOKEN>'"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.words);
    ASSERT_FALSE(parsed) << c.contains;
    EXPECT_EQ(parsed.error().status(), c.status) << c.contains;
    // Looks for a fragment, so the rest of the text can change without breaking the case.
    EXPECT_NE(parsed.error().text.find(c.contains), std::string::npos) << parsed.error().text;
  }
}

// Checks the declaration itself, without parsing any words.
TEST(AuthArgs, DeclarationIsConsistent) { EXPECT_TRUE(cli::check_command(auth_command_line())); }

}  // namespace
}  // namespace tamso::auth_cli
