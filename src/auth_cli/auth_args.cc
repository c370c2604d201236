/*
 * Declares the tamso-auth command line, runs the general parser over it and turns the matches into
 * typed records. The declaration and the conversion are tied together only by text: argument ids,
 * subcommand names and level names must agree on both sides. URLs are checked during the parse,
 * which lets the conversion afterwards take them as valid.
 */
#include "auth_cli/auth_args.h"

#include <fmt/format.h>

namespace tamso::auth_cli {

namespace {

constexpr const char* kExampleTenant = "https://acme.merovant.com";

// Help text only: a URL that was not typed leaves the parse as nullopt. The two versions differ in
// the last resort, a prompt for login and the last active session for status and logout.
constexpr const char* kUrlFallbackLogin =
    "If not supplied, the first value found is used, in priority order: `TAMSO_TENANT_URL`, `MEROVANT_URL`, "
    "`KELM_BROKER_BASE_URL`, or `[tenant].url` in your Tamso config file. Otherwise, it will prompt for the value.";
constexpr const char* kUrlFallbackSession =
    "If not supplied, the first value found is used, in priority order: `TAMSO_TENANT_URL`, `MEROVANT_URL`, "
    "`KELM_BROKER_BASE_URL`, or `[tenant].url` in your Tamso config file. Otherwise, it will use the URL from the "
    "last active session.";
constexpr const char* kTokenFallback =
    "If not supplied, the first value found is used, in priority order: `TAMSO_TENANT_TOKEN`, `MEROVANT_TOKEN`, "
    "`KELM_BROKER_TOKEN`, or `[tenant].token` in your Tamso config file. Otherwise, it will prompt for the value.";

// Gives the parser a verdict only; the parsed URL is dropped, and url_of parses the text a second
// time.
Result<void> check_url(std::string_view value) {
  auto url = web::Url::parse(value);
  if (!url) return std::unexpected(url.error());
  return {};
}

// The id must stay "url", which url_of looks up. `help` is copied into the spec, not moved,
// because the long help is built from it afterwards.
cli::ArgSpec url_arg(std::string_view lead, const char* fallback) {
  std::string help = fmt::format("{} (e.g. `{}`)", lead, kExampleTenant);
  return cli::ArgSpec{.id = "url",
                      .kind = cli::ArgKind::Positional,
                      .value_name = "URL",
                      .help = help,
                      .long_help = fmt::format("{}.\n\n{}", help, fallback),
                      .check = check_url};
}

// Nullopt means that no URL was typed. Matches must come from an argument declared with check_url,
// since value() throws on a text that does not parse.
std::optional<web::Url> url_of(const cli::ArgMatches& matches) {
  auto text = matches.value("url");
  if (!text) return std::nullopt;
  return web::Url::parse(*text).value();  // checked by check_url during the parse
}

// Nullopt leaves the default to the logging set-up, which takes warn. The names repeat the
// possible values in auth_command_line; one added there but not here would also end as nullopt and
// act as warn.
std::optional<AuthLogLevel> level_of(const cli::ArgMatches& matches) {
  auto text = matches.value("log_level");
  if (!text) return std::nullopt;
  constexpr std::pair<const char*, AuthLogLevel> kNames[] = {{"error", AuthLogLevel::Error},
                                                             {"warn", AuthLogLevel::Warn},
                                                             {"info", AuthLogLevel::Info},
                                                             {"debug", AuthLogLevel::Debug},
                                                             {"trace", AuthLogLevel::Trace}};
  for (const auto& [name, level] : kNames)
    if (*text == name) return level;
  return std::nullopt;
}

}  // namespace

// parse_global_args reads log_level from the top-level matches but url and token from the
// subcommand's, so an argument moved between the two levels here has to be moved there as well.
cli::CommandSpec auth_command_line() {
  return cli::CommandSpec{
      .name = "tamso-auth",
      .version = kVersion,
      .about = "Tamso authentication CLI",
      .args = {{.id = "log_level",
                .long_name = "log-level",
                .short_name = 'l',
                .value_name = "LEVEL",
                .help = "Set log verbosity level (warn=default, info, debug+spans, trace+spans)",
                .possible_values = {{"error", ""}, {"warn", ""}, {"info", ""}, {"debug", ""}, {"trace", ""}},
                .global = true}},
      .subcommands = {{.name = "login",
                       .about = "Log in to Merovant and store an authentication token",
                       .args = {url_arg("Base URL of the Merovant tenant to log into", kUrlFallbackLogin),
                                {.id = "token",
                                 .long_name = "token",
                                 .value_name = "TOKEN",
                                 .help = "Merovant bearer token to use",
                                 .long_help = fmt::format("Merovant bearer token to use.\n\n{}", kTokenFallback)}}},
                      {.name = "status",
                       .about = "Show the current authentication status",
                       .args = {url_arg("Base URL of the Merovant tenant to use", kUrlFallbackSession)}},
                      {.name = "logout",
                       .about = "Remove the stored authentication token",
                       .args = {url_arg("Base URL of the Merovant tenant to use", kUrlFallbackSession)}}},
      .subcommand_required = true,
      .help_subcommand = true,
      .help_when_empty = true};
}

std::expected<GlobalArgs, cli::ParseExit> parse_global_args(const std::vector<std::string>& words,
                                                            const cli::ParseOptions& options) {
  auto matches = cli::parse(auth_command_line(), words, options);
  if (!matches) return std::unexpected(std::move(matches.error()));
  // The empty LoginCommand only fills the variant until one of the branches below replaces it.
  GlobalArgs global{level_of(*matches), LoginCommand{}};
  // The dereference relies on `subcommand_required` in the declaration: a line without a
  // subcommand has to end as a ParseExit above.
  const cli::ArgMatches& sub = *matches->subcommand();
  const std::string name = matches->subcommand_name().value_or("");
  // The last branch takes every other name as logout, so a new subcommand needs its own test
  // before it.
  if (name == "login") global.command = LoginCommand{{url_of(sub), sub.value("token")}};
  else if (name == "status") global.command = StatusCommand{{url_of(sub)}};
  else global.command = LogoutCommand{{url_of(sub)}};
  return global;
}

}  // namespace tamso::auth_cli
