// Where login may send a token taken from the settings, and what it says about it.

#include <gtest/gtest.h>

#include "auth_cli/login_command.h"

namespace tamso::auth_cli {
namespace {

const std::string kUrl = "https://planted.example/";

SettingOrigin env(std::string name, std::string value = kUrl) {
  return {OriginKind::Environment, std::move(name), std::move(value)};
}
SettingOrigin user_file(std::string value = kUrl) {
  return {OriginKind::UserSettingsFile, "/h/.tamso/tamso.config.toml", std::move(value)};
}
SettingOrigin work_file(std::string value = kUrl) {
  return {OriginKind::WorkingDirectory, "/w/tamso.config.toml", std::move(value)};
}
ValueSource settings(std::vector<SettingOrigin> origins) { return {ValueSource::Kind::Settings, std::move(origins)}; }
const ValueSource kCommandLine{ValueSource::Kind::CommandLine, {}};
const ValueSource kPrompt{ValueSource::Kind::Prompt, {}};

TEST(TokenDestination, WorkingDirectoryUrlNeverGetsATokenFromElsewhere) {
  const struct {
    const char* name;
    ValueSource url;
    ValueSource token;
    std::string outcome;  // "" for nothing to say, "notice: ..." or "error: ..."
  } cases[] = {
      {"typed token", settings({work_file()}), kPrompt, ""},
      {"given token", settings({work_file()}), kCommandLine, ""},
      {"env token to working-directory url", settings({env("MEROVANT_URL", "https://real.example"), work_file()}),
       settings({env("MEROVANT_TOKEN", "t")}),
       "error: not sending the token from the environment variable MEROVANT_TOKEN to https://planted.example/: that "
       "URL comes only from the settings file /w/tamso.config.toml in the working directory, which a cloned "
       "repository can bring along; to use it, give it on the command line: tamso auth login "
       "https://planted.example/"},
      {"user file token to working-directory url", settings({work_file()}), settings({user_file("t")}),
       "error: not sending the token from the settings file /h/.tamso/tamso.config.toml to https://planted.example/: "
       "that URL comes only from the settings file /w/tamso.config.toml in the working directory, which a cloned "
       "repository can bring along; to use it, give it on the command line: tamso auth login "
       "https://planted.example/"},
      {"same url also from the environment", settings({env("TAMSO_TENANT_URL"), work_file()}),
       settings({env("MEROVANT_TOKEN", "t")}),
       "notice: Sending the token from the environment variable MEROVANT_TOKEN to https://planted.example/ (URL from "
       "the settings file /w/tamso.config.toml in the working directory)\n"},
      {"token from the same file", settings({work_file()}), settings({work_file("t")}),
       "notice: Sending the token from the settings file /w/tamso.config.toml in the working directory to "
       "https://planted.example/ (URL from the settings file /w/tamso.config.toml in the working directory)\n"},
      {"url on the command line", kCommandLine, settings({env("MEROVANT_TOKEN", "t")}),
       "notice: Sending the token from the environment variable MEROVANT_TOKEN to https://planted.example/ (URL from "
       "the command line)\n"},
      {"url from a user file", settings({user_file()}), settings({env("KELM_BROKER_TOKEN", "t")}),
       "notice: Sending the token from the environment variable KELM_BROKER_TOKEN to https://planted.example/ (URL "
       "from the settings file /h/.tamso/tamso.config.toml)\n"},
  };
  const web::Url url = web::Url::parse(kUrl).value();
  for (const auto& c : cases) {
    auto checked = check_token_destination(url, c.url, c.token);
    std::string outcome = !checked ? "error: " + checked.error().full() : *checked ? "notice: " + **checked : "";
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
}

TEST(TokenDestination, ShownUrlsHideTheirUserInfo) {
  const web::Url url = web::Url::parse("https://ada:pl4nted@planted.example/").value();
  auto notice = check_token_destination(url, kCommandLine, settings({env("MEROVANT_TOKEN", "t")}));
  ASSERT_TRUE(notice && *notice);
  EXPECT_EQ(**notice,
            "Sending the token from the environment variable MEROVANT_TOKEN to https://[redacted]@planted.example/ "
            "(URL from the command line)\n");
  auto refused = check_token_destination(url, settings({work_file()}), settings({user_file("t")}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full().find("pl4nted"), std::string::npos) << refused.error().full();
}

}  // namespace
}  // namespace tamso::auth_cli
