// tamso-auth status and logout as processes, over sessions stored by real logins through the
// library against the hosted-service stand-in; and the program frame's outcomes and log lines.

#include <ctime>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "auth/token_store_cipher.h"
#include "tamso-auth/auth_world.h"

namespace tamso::auth_cli::testing {
namespace {

namespace fs = std::filesystem;
using auth::testing::HostedService;
using auth::testing::now_seconds;
using auth::testing::token_reply;

// 10 days are 864,000 seconds; the 100 spare ones keep the whole-day count at 10 while the
// commands run. Without them it would fall to 9 after a second.
constexpr std::int64_t kTenDays = 10 * 86'400 + 100;


// Makes the stand-in issue tokens for `name` expiring at `exp`; returns exp.
std::int64_t issue(HostedService& service, const std::string& name, std::int64_t exp) {
  // name and exp are copied because the callback outlives this call; the service is held by
  // reference, as it keeps the callback itself.
  service.answer_exchange([&service, name, exp](const auto&) {
    return token_reply(service.token(exp, {{"name", name}}));
  });
  return exp;
}

class SessionCommands : public ::testing::Test {
 protected:
  // The logout messages print the tenant's URL with a slash at the end.
  std::string url(HostedService& service) const { return service.url() + "/"; }
  std::string line(const std::string& name, std::int64_t exp) const {
    return fmt::format("Authenticated as {} <ada@example.com> to https://tenant.example  (expires in 10 days at {})\n",
                       name, utc_text(exp));
  }

  AuthWorld world_;
  HostedService other_;
};

TEST_F(SessionCommands, StatusShowsTheChosenTenant) {
  // Without a URL argument the tenant comes from the settings first and then from the store; the
  // test builds up these sources one by one, and no tenant at all gives the shortest message.
  auto nothing = world_.run({"status"});
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.out, "Not authenticated.\n") << "no tenant anywhere: no hint";
  EXPECT_EQ(nothing.err, "");

  const auto ada = issue(world_.service(), "Ada", now_seconds() + kTenDays);
  world_.login_through_library(world_.service());
  EXPECT_EQ(world_.run({"status"}).out, line("Ada", ada)) << "the only stored tenant";
  // This tenant is known but has no session, and that is what brings the login hint.
  EXPECT_EQ(world_.run({"status", other_.url()}).out, "Not authenticated. Run `tamso auth login`.\n");

  const auto bob = issue(other_, "Bob", now_seconds() + kTenDays);
  world_.login_through_library(other_);
  EXPECT_EQ(world_.run({"status"}).out, line("Bob", bob)) << "the most recent of two";
  EXPECT_EQ(world_.run({"status", world_.service().url()}).out, line("Ada", ada));
  world_.write_work_settings(fmt::format("[tenant]\nurl = \"{}\"\n", world_.service().url()));
  EXPECT_EQ(world_.run({"status"}).out, line("Ada", ada)) << "[tenant].url before the store";
  EXPECT_EQ(world_.run({"status"}, {{"MEROVANT_URL", other_.url()}}).out, line("Ada", ada))
      << "the working directory's file ranks above the environment";
  // For status an unusable URL in the settings means no tenant, even with two sessions stored;
  // logout treats such a URL as an error.
  world_.write_work_settings("[tenant]\nurl = \"not a url\"\n");
  EXPECT_EQ(world_.run({"status"}).out, "Not authenticated.\n");
}

TEST_F(SessionCommands, StatusOfExpiredAndInvalidTokens) {
  world_.service().answer_exchange([&](const auto&) { return token_reply(world_.service().token(now_seconds() - 30)); });
  world_.login_through_library(world_.service());  // still inside the validation leeway
  auto leeway = world_.run({"status"});
  // The remaining time is negative, at about -30 seconds; matching only "-3" leaves room for a few
  // seconds between login and status.
  EXPECT_TRUE(leeway.out.find("(expires in -3") != std::string::npos) << leeway.out;

  // Stored tokens that no longer validate: past the leeway, and with a key set that lacks the key.
  auto entries = *world_.stored();
  // A reference into `entries`, so each change is part of the next save.
  auto& entry = entries.begin()->second;
  // An hour is past the leeway, and the message then names the moment of expiry.
  const std::int64_t exp = now_seconds() - 3600;
  entry.jwt = world_.service().token(exp);
  ASSERT_TRUE(auth::save_token_store({world_.store_path(), std::nullopt}, entries));
  auto expired = world_.run({"status"});
  EXPECT_EQ(expired.status, 0);
  EXPECT_EQ(expired.out, fmt::format("Token for https://tenant.example expired at {}. Run `tamso auth login`.\n",
                                     utc_text(exp)));
  // The new token has an hour left, so only the empty key set can make it invalid, and the message
  // no longer speaks of expiry.
  entry.jwks = "{\"keys\":[]}";
  entry.jwt = world_.service().token(now_seconds() + 3600);
  ASSERT_TRUE(auth::save_token_store({world_.store_path(), std::nullopt}, entries));
  EXPECT_EQ(world_.run({"status"}).out, "Not authenticated. Run `tamso auth login`.\n");
}

TEST_F(SessionCommands, StatusLeavesAStoreItCannotDecrypt) {
  world_.login_through_library(world_.service());
  // A well-formed store sealed with different key material, so reading fails at decryption and not
  // at the format.
  const std::string foreign = auth::seal_token_store("{}", "some other key material").value();
  { std::ofstream(world_.store_path(), std::ios::binary) << foreign; }
  auto status = world_.run({"status", world_.service().url()});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.out, "Not authenticated. Run `tamso auth login`.\n");
  EXPECT_EQ(status.err, fmt::format("The token store was left as it is: storage error: failed to decrypt token store "
                                    "at \"{}\" (key may have changed): decryption failed: aead error\n",
                                    world_.store_path().string()));
  EXPECT_EQ(read_file(world_.store_path()), foreign);
  world_.run({"status"});  // resolving the tenant from the store reads it as well
  EXPECT_EQ(read_file(world_.store_path()), foreign);

  // logout, in contrast to status, succeeds by moving the store aside under a new name, still with
  // its bytes unchanged.
  auto logout = world_.run({"logout", world_.service().url()});
  EXPECT_EQ(logout.status, 0);
  const fs::path aside = world_.store_path().string() + ".unreadable";
  EXPECT_EQ(logout.out, fmt::format("The token store could not be decrypted (key may have changed) and was moved to "
                                    "\"{}\"; no usable session remains for {}\n",
                                    aside.string(), url(world_.service())));
  EXPECT_FALSE(fs::exists(world_.store_path()));
  EXPECT_EQ(read_file(aside), foreign);
}

TEST_F(SessionCommands, LogoutRemovesOneTenantAndTheStoreWithTheLast) {
  // Ada logs in first and Bob second, so after Ada's logout the store holds Bob alone.
  issue(world_.service(), "Ada", now_seconds() + kTenDays);
  world_.login_through_library(world_.service());
  const auto bob = issue(other_, "Bob", now_seconds() + kTenDays);
  world_.login_through_library(other_);

  auto first = world_.run({"logout", world_.service().url()});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "Logged out from " + url(world_.service()) + "\n");
  auto left = world_.stored();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->size(), 1u);
  EXPECT_EQ(world_.run({"status"}).out, line("Bob", bob));

  // Logging out twice is no error: the status stays 0 and the other session is untouched.
  auto again = world_.run({"logout", world_.service().url()});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "No session was stored for " + url(world_.service()) + "\n");
  EXPECT_EQ(world_.stored()->size(), 1u);

  auto last = world_.run({"logout"});  // the most recent remaining session
  EXPECT_EQ(last.out, "Logged out from " + url(other_) + "\n");
  EXPECT_FALSE(fs::exists(world_.store_path()));
  EXPECT_EQ(world_.run({"status"}).out, "Not authenticated.\n");
  // With neither setting nor store there is no tenant to name; a URL argument supplies one, and
  // the message changes.
  EXPECT_EQ(world_.run({"logout"}).out, "Not authenticated.\n");
  EXPECT_EQ(world_.run({"logout", other_.url()}).out, "No session was stored for " + url(other_) + "\n");
  EXPECT_FALSE(fs::exists(world_.store_path())) << "no store is created";
}

TEST_F(SessionCommands, LogoutWithAnUnparsableTenantUrlFailsAndKeepsTheToken) {
  world_.login_through_library(world_.service());
  // Without a scheme this parses as a relative URL. logout fails instead of falling back to the
  // only stored session, which must remain.
  world_.write_user_settings("[tenant]\nurl = \"tenant.example\"\n");
  auto logout = world_.run({"logout"});
  EXPECT_EQ(logout.status, 1);
  EXPECT_EQ(logout.out, "");
  EXPECT_EQ(logout.err, "Error: configuration error: invalid [tenant].url: relative URL without a base\n");
  EXPECT_EQ(world_.stored()->size(), 1u);
}

TEST_F(SessionCommands, MalformedSettingsFailEveryCommand) {
  world_.login_through_library(world_.service());
  // The table header has no closing bracket. Each command must stop before its own work: login,
  // for one, prints no prompt label, as standard error begins with "Error: ".
  world_.write_work_settings("[tenant\nurl = \n");
  for (std::string command : {"status", "logout", "login"}) {
    auto result = world_.run({command});
    EXPECT_EQ(result.status, 1) << command;
    EXPECT_TRUE(result.err.starts_with("Error: ")) << result.err;
    // One newline means the whole error fits on a single line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  EXPECT_EQ(world_.stored()->size(), 1u);
}

TEST_F(SessionCommands, LogLinesFollowTheLevelAndTheFilterVariable) {
  world_.login_through_library(world_.service());
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string first_line_pattern;  // a regular expression for the first line of standard error
    std::string last_line;
  } cases[] = {
      {"default", {"status"}, {}, "", ""},
      {"info", {"-l", "info", "status"}, {}, "INFO resolved Merovant URL from single stored JWT merovant_url=.*",
       "INFO resolved Merovant URL from single stored JWT merovant_url=" + world_.service().url()},
      {"trace", {"status", "-l", "trace"}, {}, "[0-9]+\\.[0-9]{2}(µs|ms) TRACE cmd_status: resolving Merovant URL from settings",
       "TRACE Process completed successfully"},
      {"variable wins", {"-l", "trace", "status"}, {{"TAMSO_LOG", "debug"}},
       "INFO resolved Merovant URL from single stored JWT merovant_url=.*",
       "INFO resolved Merovant URL from single stored JWT merovant_url=" + world_.service().url()},
  };
  // Each case compares the first line in full and the last line by its ending. In "variable wins"
  // the trace line of the case before must not come first, since TAMSO_LOG=debug outranks -l
  // trace.
  for (const auto& c : cases) {
    auto result = world_.run(c.args, c.env);
    EXPECT_EQ(result.status, 0) << c.name;
    if (c.first_line_pattern.empty()) {
      EXPECT_EQ(result.err, "") << c.name;
      continue;
    }
    const std::string first = result.err.substr(0, result.err.find('\n'));
    EXPECT_TRUE(std::regex_match(first, std::regex(c.first_line_pattern))) << c.name << ": " << first;
    // The final newline goes first, so rfind() finds the one before the last line. If there is
    // just one line, rfind() gives npos, and npos + 1 wraps to 0, which takes the whole text.
    std::string trimmed = result.err.substr(0, result.err.size() - 1);
    std::string last = trimmed.substr(trimmed.rfind('\n') + 1);
    EXPECT_TRUE(last.ends_with(c.last_line)) << c.name << ": " << last;
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << "no colour off a terminal";
  }
}

TEST_F(SessionCommands, UsageHelpAndVersionNeedNoLogger) {
  // Nothing is logged even at trace level: standard error stays empty for help, and for a bad
  // argument it begins with the usage error.
  auto help = world_.run({"--help"}, {{"TAMSO_LOG", "trace"}});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Tamso authentication CLI\n"));
  EXPECT_EQ(help.err, "");
  auto version = world_.run({"-V"});
  EXPECT_EQ(version.out, "tamso-auth 0.0.3\n");
  // Running without arguments prints the help text as well, but on standard error and with status
  // 2.
  auto empty = world_.run({});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.out, "");
  EXPECT_TRUE(empty.err.starts_with("Tamso authentication CLI\n"));
  auto bad = world_.run({"logout", "tenant.example"}, {{"TAMSO_LOG", "trace"}});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.starts_with("error: invalid value 'tenant.example' for '<URL>'")) << bad.err;
}

}  // namespace
}  // namespace tamso::auth_cli::testing
