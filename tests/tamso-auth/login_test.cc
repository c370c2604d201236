// tamso-auth login as a process: with the token given, from the environment, from the prompts on a
// pseudo-terminal; rejected tokens; terminals left as they were; tokens never shown or logged.

#include <signal.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "tamso-auth/auth_world.h"

namespace tamso::auth_cli::testing {
namespace {

namespace fs = std::filesystem;
using support::testing::Answer;
using auth::testing::HostedService;
using auth::testing::now_seconds;
using auth::testing::token_reply;
using nlohmann::json;

// 30 days and 100 seconds is 2,592,100 seconds, or 4.28 weeks, which the program shows as "4
// weeks".
constexpr std::int64_t kThirtyDays = 30 * 86'400 + 100;


// The mask keeps the permission, set-id and sticky bits. For a missing file the zeroed struct
// gives 0, which fails the comparison with 0600.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Each test gets a world whose service accepts any token and answers with a session that ends at
// exp_. A test may install another answer afterwards; line() holds only for this default one.
class Login : public ::testing::Test {
 protected:
  Login() {
    // Fixed once per test, so line() can state the exact expiry that the later exchange puts in
    // its token.
    exp_ = now_seconds() + kThirtyDays;
    world_.service().answer_exchange([this](const auto&) { return token_reply(world_.service().token(exp_)); });
  }
  std::string line() const {
    return fmt::format("\nAuthenticated as Ada Lovelace <ada@example.com> to https://tenant.example  (expires in 4 "
                       "weeks at {})\n",
                       utc_text(exp_));
  }
  // The bearer tokens the exchange received.
  std::vector<std::string> sent_tokens() {
    std::vector<std::string> tokens;
    // Requests of other methods are skipped, and the header is kept whole, with its "Bearer "
    // prefix. Requests add up over a test, so the list grows with each login.
    for (const auto& request : world_.service().requests())
      if (request.method == "POST") tokens.push_back(request.headers.at("authorization"));
    return tokens;
  }
  // Every text a test saw must be free of the token.
  void expect_hidden(const std::string& token, const std::vector<std::string>& texts) const {
    for (const auto& text : texts) EXPECT_EQ(text.find(token), std::string::npos) << text;
    // The store is searched as raw bytes, and only if a login has created it.
    if (fs::exists(world_.store_path())) EXPECT_EQ(read_file(world_.store_path()).find(token), std::string::npos);
  }

  AuthWorld world_;
  std::int64_t exp_ = 0;
};

TEST_F(Login, GivenUrlAndTokenStoreTheSessionWithoutPrompting) {
  const std::string token = "tok-GivenOnTheCommandLine-7781";
  auto result = world_.run({"-l", "trace", "login", world_.service().url() + "/some/path?q=1", "--token", token});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, line());
  // The first "Merovant" must be the start of a "Merovant URL from" log line. A prompt label such
  // as "Merovant token: " before it would make the first position smaller than the second.
  EXPECT_EQ(result.err.find("Merovant"), result.err.find("Merovant URL from")) << "no prompt label";
  EXPECT_EQ(sent_tokens(), std::vector<std::string>{"Bearer " + token});
  // The path the user gave is replaced and the query kept, while the store below is keyed by the
  // bare service URL.
  EXPECT_EQ(world_.service().requests().front().target, "/auth/jwt-tokens?q=1");
  EXPECT_EQ(mode_of(world_.store_path()), 0600u);
  auto stored = world_.stored();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->contains(world_.service().url()));
  expect_hidden(token, {result.out, result.err});
}

TEST_F(Login, ResultLineFollowsTheEmailClaim) {
  // `extra` changes the token's claims: a null email drops the address, an empty one still prints
  // "<>".
  const struct {
    json extra;
    std::string who;
  } cases[] = {{{{"email", nullptr}}, "Ada Lovelace"}, {{{"email", ""}}, "Ada Lovelace <>"},
               {{{"email", "a@b.example"}, {"name", "Ada L."}}, "Ada L. <a@b.example>"}};
  for (const auto& c : cases) {
    world_.service().answer_exchange([&](const auto&) { return token_reply(world_.service().token(exp_, c.extra)); });
    auto result = world_.run({"login", world_.service().url(), "--token", "t"});
    EXPECT_EQ(result.out, fmt::format("\nAuthenticated as {} to https://tenant.example  (expires in 4 weeks at {})\n",
                                      c.who, utc_text(exp_)));
  }
  EXPECT_EQ(world_.stored()->size(), 1u) << "each login replaced the tenant's entry";
}

TEST_F(Login, RejectedTokenLeavesTheStoreAsItWas) {
  HostedService other;
  // A session for another service puts a store file in place, so each rejection can be checked
  // against its bytes.
  world_.login_through_library(other);
  const std::string before = read_file(world_.store_path());
  for (int status : {401, 403}) {
    world_.service().answer_exchange([status](const auto&) { return Answer{status, "No", {}, "{}"}; });
    auto result = world_.run({"login", world_.service().url(), "--token", "rejected-token-5521"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              fmt::format("Error: not authorized to use Tamso: Merovant rejected the bearer token (HTTP {})\n", status));
    EXPECT_EQ(read_file(world_.store_path()), before);
  }
}

TEST_F(Login, TokenFromTheSettingsGoesOnlyWhereTheUserSaid) {
  const std::string token = "env-token-EnvironmentSecret-3390";
  HostedService planted;
  // The working directory's file ranks above the environment, so this URL wins over MEROVANT_URL
  // in the first run, and the token from the environment must not follow it.
  world_.write_work_settings(fmt::format("[tenant]\nurl = \"{}\"\n", planted.url()));

  auto refused = world_.run({"-l", "trace", "login"}, {{"MEROVANT_TOKEN", token}, {"MEROVANT_URL", world_.service().url()}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  const std::string planted_url = planted.url() + "/";
  EXPECT_TRUE(refused.err.ends_with(fmt::format(
      "Error: not sending the token from the environment variable MEROVANT_TOKEN to {}: that URL comes only from the "
      "settings file {} in the working directory, which a cloned repository can bring along; to use it, give it on "
      "the command line: tamso auth login {}\n",
      planted_url, (world_.work() / "tamso.config.toml").string(), planted_url)))
      << refused.err;
  EXPECT_TRUE(planted.requests().empty());
  EXPECT_TRUE(world_.service().requests().empty());

  // The same settings file is still there, but a URL on the command line takes its place and lets
  // the token go out.
  auto given = world_.run({"-l", "trace", "login", world_.service().url()}, {{"MEROVANT_TOKEN", token}});
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_TRUE(given.err.starts_with(fmt::format("Sending the token from the environment variable MEROVANT_TOKEN to {}/ (URL from "
                                   "the command line)\n",
                                   world_.service().url())))
      << given.err;
  // Checked before the last run, whose login would add a second entry.
  EXPECT_EQ(sent_tokens(), std::vector<std::string>{"Bearer " + token});

  fs::remove(world_.work() / "tamso.config.toml");
  auto from_env = world_.run({"login"}, {{"TAMSO_TENANT_TOKEN", token}, {"TAMSO_TENANT_URL", world_.service().url()}});
  EXPECT_EQ(from_env.status, 0) << from_env.err;
  // Without -l the notice is the whole of standard error, hence the exact comparison.
  EXPECT_EQ(from_env.err, fmt::format("Sending the token from the environment variable TAMSO_TENANT_TOKEN to {}/ (URL "
                                      "from the environment variable TAMSO_TENANT_URL)\n",
                                      world_.service().url()));
  expect_hidden(token, {refused.out, refused.err, given.out, given.err, from_env.out, from_env.err});
}

TEST_F(Login, WithoutATerminalOnStandardErrorNothingIsRead) {
  // Each missing value prints its label and then fails at once; the second run gives the URL to
  // reach the token prompt.
  auto result = world_.run({"login"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Merovant URL: Error: Merovant URL cannot be empty\n");
  auto token = world_.run({"login", world_.service().url()});
  EXPECT_EQ(token.err, "Merovant token: Error: Merovant token cannot be empty\n");
  EXPECT_TRUE(world_.service().requests().empty());
}

TEST_F(Login, PromptsReadKeysAndShowOnlyStarsForTheToken) {
  auto run = world_.run_on_terminal({"-l", "trace", "login"});
  ASSERT_TRUE(run->wait_for("Merovant URL: ")) << run->screen();
  run->type(world_.service().url() + "\r");
  ASSERT_TRUE(run->wait_for("Merovant token: ")) << run->screen();
  run->type("tty-Secr");
  // Nine stars stand for "tty-Secr" and the x; DEL then moves the cursor back one column and
  // erases to the end of the line.
  run->type("x\x7f");
  ASSERT_TRUE(run->wait_for("*********\x1b[1D\x1b[0K")) << run->screen();
  // Waiting for the erase first makes sure the program is inside the token prompt when the
  // settings are read.
  EXPECT_NE(run->stty().find(" -echo "), std::string::npos) << "no echo while the token is typed";
  run->type("et-4417\r");
  EXPECT_EQ(run->finish(), 0) << run->screen();
  const std::string screen = run->screen();
  EXPECT_NE(screen.find("Merovant URL: " + world_.service().url() + "\r\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Merovant token: *********\x1b[1D\x1b[0K*******\r\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Authenticated as Ada Lovelace"), std::string::npos) << screen;
  EXPECT_EQ(sent_tokens(), std::vector<std::string>{"Bearer tty-Secret-4417"});
  EXPECT_EQ(run->stty(), run->stty_before());
  expect_hidden("tty-Secret-4417", {screen});
  // Searched apart, because the erase sequence would split an echoed token and hide it from the
  // search for the whole.
  expect_hidden("tty-Secr", {screen});
}

TEST_F(Login, InterruptsLeaveTheTerminalAsItWas) {
  const struct {
    const char* name;
    std::string keys;   // typed at the token prompt
    int signal;         // sent from outside, 0 for none
  } cases[] = {{"Ctrl-C", "abc\x03", 0}, {"SIGTERM", "abc", SIGTERM}, {"SIGINT", "abc", SIGINT}};
  // Expected statuses: Ctrl-C and SIGINT give 128 + 2 = 130, SIGTERM gives 128 + 15 = 143.
  for (const auto& c : cases) {
    auto run = world_.run_on_terminal({"login", world_.service().url()});
    ASSERT_TRUE(run->wait_for("Merovant token: ")) << c.name;
    run->type(c.keys);
    // The stars show that the keys were read, so an outside signal arrives while the prompt has
    // the terminal changed.
    ASSERT_TRUE(run->wait_for("***")) << c.name;
    if (c.signal != 0) run->signal(c.signal);
    EXPECT_EQ(run->finish(), 128 + (c.signal != 0 ? c.signal : SIGINT)) << c.name;
    EXPECT_EQ(run->stty(), run->stty_before()) << c.name;
    EXPECT_EQ(run->screen().find("abc"), std::string::npos) << c.name;
  }
  EXPECT_FALSE(fs::exists(world_.store_path()));
  EXPECT_TRUE(world_.service().requests().empty());
}

TEST_F(Login, APromptErrorIsReportedOnALineOfItsOwn) {
  // With SIGINT ignored, Ctrl-C cannot end the process; the prompt itself fails and the program
  // exits with 1 instead of 130.
  auto run = world_.run_on_terminal({"login"}, {}, {.ignore_interrupt = true});
  ASSERT_TRUE(run->wait_for("Merovant URL: ")) << run->screen();
  run->type("ab\x03");
  EXPECT_EQ(run->finish(), 1) << run->screen();
  EXPECT_NE(run->screen().find("Merovant URL: ab\r\nError: read interrupted\r\n"), std::string::npos) << run->screen();
  EXPECT_EQ(run->stty(), run->stty_before());
}

TEST_F(Login, KeysComeFromTheTerminalEvenWhenStandardInputIsAPipe) {
  // That pipe stays empty and open, so a program reading it would hang until finish() kills it,
  // and the status would be 137.
  auto run = world_.run_on_terminal({"login", world_.service().url()}, {}, {.stdin_from_pipe = true});
  ASSERT_TRUE(run->wait_for("Merovant token: "));
  run->type("piped-away-9\r");
  EXPECT_EQ(run->finish(), 0) << run->screen();
  EXPECT_EQ(sent_tokens(), std::vector<std::string>{"Bearer piped-away-9"});
  EXPECT_EQ(run->stty(), run->stty_before());
  expect_hidden("piped-away-9", {run->screen()});
}

TEST_F(Login, LogLinesOnATerminalAreColouredWhateverNoColorSays) {
  auto run = world_.run_on_terminal({"-l", "debug", "login", world_.service().url(), "--token", "t"},
                                    {{"NO_COLOR", "1"}});
  EXPECT_EQ(run->finish(), 0);
  // Blue level and bold target, although NO_COLOR is set.
  EXPECT_NE(run->screen().find(" \x1b[34mDEBUG\x1b[0m \x1b[1mcmd_login\x1b[0m: exchanging Merovant bearer token"),
            std::string::npos)
      << run->screen();
}

TEST_F(Login, StandardErrorOffTheTerminalReadsNothing) {
  // Standard input and output are still the terminal; standard error going to a file is enough to
  // stop the prompt from waiting for keys.
  auto run = world_.run_on_terminal({"login"}, {}, {.stderr_to_file = true});
  EXPECT_EQ(run->finish(), 1);
  EXPECT_EQ(run->stderr_text(), "Merovant URL: Error: Merovant URL cannot be empty\n");
  EXPECT_EQ(run->stty(), run->stty_before());
}

}  // namespace
}  // namespace tamso::auth_cli::testing
