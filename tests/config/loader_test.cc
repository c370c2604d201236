/*
 * Loads settings from real files in a scratch directory and from a fake environment, and checks
 * which source wins for each key. Values are merged key by key, from weakest to strongest: user
 * file, personal file, file in the home argument's directory, tenant variables, prefixed
 * variables, file in the working directory. The log level argument beats the files, whereas the
 * directory arguments are defaults that files may replace. The later tests cover refusals, the
 * warning about a replaced directory, and the hiding of credentials, which begins when a load has
 * read them.
 */
#include "config/loader.h"

#include <gtest/gtest.h>

#include "config/fake_environment.h"
#include "support/secrets.h"

namespace tamso::config {
namespace {

using testing::FakeEnvironment;
using testing::ScratchDir;

// A machine with a working directory, a home, a configuration directory and an executable, all
// inside one scratch directory.
class LoaderTest : public ::testing::Test {
 protected:
  // Points every location the loader looks at into the scratch directory, so files on the real
  // machine cannot affect a result. The working directory is the one folder created here; the
  // others appear when a test writes a file into them, so loads also run with folders that do not
  // exist.
  LoaderTest() {
    env.cwd = dir.path() / "work";
    env.exe = dir.path() / "bin" / "tamso-verify";
    env.vars["HOME"] = (dir.path() / "home").string();
    env.vars["XDG_CONFIG_HOME"] = (dir.path() / "xdg").string();
    std::filesystem::create_directories(env.cwd);
  }

  Result<Settings> load(LoadArguments arguments = {}) { return load_settings(arguments, env); }
  std::string under(std::string_view relative) const { return (dir.path() / relative).string(); }

  ScratchDir dir;
  FakeEnvironment env;
};

// Each layer overrides the ones before it; tenant.url can be set by all of them.
TEST_F(LoaderTest, LayersOverrideInTheirOrder) {
  const std::pair<const char*, const char*> xdg = {"xdg/tamso.config.toml", "[tenant]\nurl = 'xdg'\n"};
  const std::pair<const char*, const char*> personal = {"home/.tamso/tamso.config.json",
                                                        R"({"tenant": {"url": "personal"}})"};
  const std::pair<const char*, const char*> home_arg = {"app/tamso.config.ini", "[tenant]\nurl = home-arg\n"};
  const std::pair<const char*, const char*> cwd = {"work/tamso.config.ron", "(tenant: (url: \"cwd\"))"};
  const std::pair<const char*, const char*> home_config = {"home/.config/tamso.config.json5", "{tenant: {url: 'hc'}}"};
  // Each case gives the files to write, the variables to set and the URL that must win. An empty
  // value is treated in two ways: an empty MEROVANT_URL is passed over for the next tenant
  // variable, while an empty TAMSO_TENANT_URL counts as a value and replaces what the files say.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    std::map<std::string, std::string> vars;
    std::optional<std::string> expected;
  } cases[] = {
      {"nothing", {}, {}, std::nullopt},
      {"user file", {xdg}, {}, "xdg"},
      {"personal over user", {xdg, personal}, {}, "personal"},
      {"personal in YAML", {xdg, {"home/.tamso/tamso.config.yml", "tenant:\n  url: yml\n"}}, {}, "yml"},
      {"home argument over personal", {personal, home_arg}, {}, "home-arg"},
      {"tenant variable over files", {home_arg}, {{"MEROVANT_URL", "merovant"}}, "merovant"},
      {"empty first tenant variable falls through", {}, {{"MEROVANT_URL", ""}, {"KELM_BROKER_BASE_URL", "kelm"}},
       "kelm"},
      {"invalid text counts as unset", {}, {{"MEROVANT_URL", "\xff"}, {"KELM_BROKER_BASE_URL", "kelm"}}, "kelm"},
      {"prefixed over tenant variable", {}, {{"MEROVANT_URL", "merovant"}, {"TAMSO_TENANT_URL", "tamso"}}, "tamso"},
      {"lower-case prefix", {}, {{"tamso_tenant_url", "lower"}}, "lower"},
      {"empty prefixed value wins over files", {xdg, personal, home_arg}, {{"TAMSO_TENANT_URL", ""}}, ""},
      {"working directory over everything", {xdg, cwd}, {{"TAMSO_TENANT_URL", "tamso"}}, "cwd"},
      {"relative XDG falls back to home", {xdg, home_config}, {{"XDG_CONFIG_HOME", "relative"}}, "hc"},
  };
  for (const auto& c : cases) {
    // A fresh directory and a copy of the environment for each case keep its files and variables
    // from reaching the next one.
    ScratchDir scratch;
    FakeEnvironment fake = env;
    fake.cwd = scratch.path() / "work";
    std::filesystem::create_directories(fake.cwd);
    fake.vars["HOME"] = (scratch.path() / "home").string();
    fake.vars["XDG_CONFIG_HOME"] = (scratch.path() / "xdg").string();
    // The case's variables come after HOME and XDG_CONFIG_HOME so that they can replace them, as
    // the case with the relative XDG path does.
    for (const auto& [name, value] : c.vars) fake.vars[name] = value;
    for (const auto& [path, content] : c.files) scratch.write(path, content);
    // The home argument is passed in every case, but it matters only where a case writes a file
    // under "app".
    const auto settings = load_settings(LoadArguments{.home_dir = (scratch.path() / "app").string()}, fake);
    ASSERT_TRUE(settings.has_value()) << c.name << ": " << settings.error().full();
    // A missing tenant and a tenant without a URL both become "no value" here.
    const std::optional<std::string> url = settings->tenant ? settings->tenant->url : std::nullopt;
    EXPECT_EQ(url, c.expected) << c.name;
  }
}

TEST_F(LoaderTest, DefaultsComeFromTheExecutableAndInfo) {
  auto settings = load();
  ASSERT_TRUE(settings.has_value()) << settings.error().full();
  EXPECT_EQ(settings->home_dir, under("bin"));
  EXPECT_EQ(settings->log_level, LogLevel::Info);
  EXPECT_EQ(settings->output_dir, std::nullopt);
  EXPECT_EQ(settings->tenant, std::nullopt);

  // Without a known executable, the home directory falls back to the working directory.
  env.exe.reset();
  settings = load();
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->home_dir, under("work"));
}

TEST_F(LoaderTest, ArgumentPathsAreMadeAbsoluteLexically) {
  dir.write("work/x/tamso.config.toml", "plugin_dir = 'from-x'\n");
  // Doubled slashes, "." and the trailing slash go, but ".." stays: if b were a symbolic link,
  // dropping "b/.." would name another folder. The result is "work/out/a/b/../c".
  auto settings = load(LoadArguments{.home_dir = "./x", .output_dir = "out//a/./b/../c/"});
  ASSERT_TRUE(settings.has_value()) << settings.error().full();
  EXPECT_EQ(settings->home_dir, under("work/x"));
  EXPECT_EQ(settings->output_dir, under("work/out/a/b/../c"));
  // The file was found through the relative home argument, and its own relative value is kept as
  // written, not made absolute.
  EXPECT_EQ(settings->plugin_dir, "from-x");

  const auto empty_output = load(LoadArguments{.output_dir = ""});
  ASSERT_FALSE(empty_output.has_value());
  EXPECT_EQ(empty_output.error().full(), "cannot make an empty path absolute");
}

// An empty home argument keeps the executable's directory and names the working directory's file
// a second time; without one the executable's directory is not searched.
TEST_F(LoaderTest, HomeArgumentNamesTheThirdFile) {
  dir.write("bin/tamso.config.toml", "plugin_dir = 'from-bin'\n");
  dir.write("work/tamso.config.json", R"({"token_store": "from-work"})");
  auto settings = load(LoadArguments{.home_dir = ""});
  ASSERT_TRUE(settings.has_value()) << settings.error().full();
  EXPECT_EQ(settings->home_dir, under("bin"));
  EXPECT_EQ(settings->token_store, "from-work");
  // The file in bin was not read although bin is the home directory: being the default home does
  // not make a folder a source of settings.
  EXPECT_EQ(settings->plugin_dir, std::nullopt);
}

TEST_F(LoaderTest, FilesWinOverArgumentsExceptTheLogLevel) {
  // Both files ask for debug, so the Warn expected below can come only from the argument. The two
  // directories come from different files, and both replace their arguments.
  dir.write("xdg/tamso.config.toml", "home_dir = 'plugins-home'\nlog_level = 'debug'\n");
  dir.write("work/tamso.config.json", R"({"log_level": "debug", "output_dir": "rel-out"})");
  auto settings = load(LoadArguments{.home_dir = "/elsewhere", .output_dir = "/out", .log_level = LogLevel::Warn});
  ASSERT_TRUE(settings.has_value()) << settings.error().full();
  EXPECT_EQ(settings->home_dir, "plugins-home");
  EXPECT_EQ(settings->output_dir, "rel-out");
  EXPECT_EQ(settings->log_level, LogLevel::Warn);

  // With no argument the level from the files applies, ahead of the Info default.
  settings = load();
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->log_level, LogLevel::Debug);
}

// The argument stays a default, but whatever replaces it is named in a warning.
TEST_F(LoaderTest, AReplacedOutputDirectoryIsWarnedAbout) {
  // Turns colour off, so that escape codes cannot split the text searched for below.
  env.vars["NO_COLOR"] = "1";
  const std::string warning = "WARN tamso_config::config: The output directory '/out' given by -o (or "
                              "TAMSO_OUTPUT_DIR) is replaced by ";
  // A warning is expected when the directory really changes: "/out/" names the same folder as
  // "/out" and gives none. The text has to name both the new value and the file it came from.
  struct Case {
    const char* name;
    const char* work_file;      // work/tamso.config.json
    const char* personal_file;  // home/.tamso/tamso.config.toml
    std::string warning;        // empty: none expected
  } cases[] = {
      {"settings file", R"({"output_dir": "/from-file"})", nullptr,
       warning + "'/from-file' from the settings file '" + under("work/tamso.config.json") + "'"},
      {"personal file", nullptr, "output_dir = '/personal'\n",
       warning + "'/personal' from the settings file '" + under("home/.tamso/tamso.config.toml") + "'"},
      {"same folder", R"({"output_dir": "/out/"})", nullptr, ""},
      {"not set elsewhere", nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    // The cases share the fixture's directory, so the files of the previous case must go first.
    // Removing a file that does not exist is not an error.
    std::filesystem::remove(dir.path() / "work/tamso.config.json");
    std::filesystem::remove(dir.path() / "home/.tamso/tamso.config.toml");
    if (c.work_file) dir.write("work/tamso.config.json", c.work_file);
    if (c.personal_file) dir.write("home/.tamso/tamso.config.toml", c.personal_file);
    ::testing::internal::CaptureStdout();
    auto settings = load_settings_with_bootstrap_logging(LoadArguments{.output_dir = "/out"}, env);
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(settings.has_value()) << c.name << ": " << settings.error().full();
    if (c.warning.empty()) {
      EXPECT_EQ(output.find("WARN"), std::string::npos) << c.name << ": " << output;
    } else {
      EXPECT_NE(output.find(c.warning), std::string::npos) << c.name << ": " << output;
    }
  }
}

// "_" separates levels, so names holding "_" themselves are out of reach of the variables.
TEST_F(LoaderTest, PrefixedVariablesMapUnderscoresToKeyLevels) {
  // Read as log.level, not log_level, so the level stays at Info; TAMSO_HOME_DIR misses home_dir
  // in the same way. TAMSO_SERVERS_1_URL does fit, as servers, 1, url.
  env.vars["TAMSO_LOG_LEVEL"] = "debug";
  env.vars["TAMSO_HOME_DIR"] = "/not-read";
  env.vars["TAMSO_SERVERS_1_URL"] = "https://api.example.com";
  // The prefix and the key match in mixed case, and "true" must stay text, not become a boolean.
  env.vars["Tamso_Servers_1_Username"] = "true";
  env.vars["TAMSO_SERVERS_1_SECRET"] = "000123456789012345678901234567";
  env.vars["TAMSO_TENANT_TOKEN"] = "0123";
  // The prefix has to end at the underscore, so this name is not taken; the tenant compared at the
  // end has no URL.
  env.vars["TAMSOX_TENANT_URL"] = "ignored";
  const auto settings = load();
  ASSERT_TRUE(settings.has_value()) << settings.error().full();
  EXPECT_EQ(settings->log_level, LogLevel::Info);
  EXPECT_EQ(settings->home_dir, under("bin"));
  ASSERT_TRUE(settings->servers.has_value());
  const Server& server = settings->servers->at(1);
  EXPECT_EQ(server.url, "https://api.example.com");
  EXPECT_EQ(server.username, "true");
  // Tokens and secrets are never read as numbers: leading zeros and long digit runs survive.
  EXPECT_EQ(server.secret, "000123456789012345678901234567");
  EXPECT_EQ(settings->tenant, (Tenant{std::nullopt, "0123"}));
}

// A variable naming more key levels than a settings file may nest is refused by name, not
// expanded into a tree that overflows the stack later.
TEST_F(LoaderTest, DeeplyNestedVariableNamesAreRefused) {
  std::string name = "TAMSO";
  // Gives 30000 levels, far above the limit of 128. The error quotes just the first 40 characters
  // of the name.
  for (int i = 0; i < 30000; ++i) name += "_A";
  env.vars[name] = "1";
  const auto deep = load();
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().full(),
            "Environment variable \"" + name.substr(0, 40) + "…\" names a key nested deeper than 128 levels");
  // The long name must go, or the next load would be refused for the same reason.
  env.vars.erase(name);
  name = "TAMSO_PLUGIN_CONFIG_X";
  // PLUGIN, CONFIG and X are three levels, and 125 more make exactly 128, the deepest name that is
  // still accepted.
  for (int i = 0; i < 125; ++i) name += "_A";
  env.vars[name] = "1";
  EXPECT_TRUE(load().has_value());
}

TEST_F(LoaderTest, TenantTokenVariablesFeedTheTenant) {
  // The token replaces the one in the file and keeps its leading zeros, while the URL from the
  // file remains: a variable overrides its own key, not the whole tenant.
  env.vars["KELM_BROKER_TOKEN"] = "007";
  dir.write("home/.tamso/tamso.config.toml", "[tenant]\ntoken = 'file'\nurl = 'https://t'\n");
  const auto settings = load();
  ASSERT_TRUE(settings.has_value()) << settings.error().full();
  EXPECT_EQ(settings->tenant, (Tenant{"https://t", "007"}));
}

TEST_F(LoaderTest, ServerEntriesFromSeveralSourcesAddUp) {
  dir.write("xdg/tamso.config.toml", "[servers.1]\nurl = 'https://a'\nsecret = 'one'\n[servers.2]\nurl = 'https://b'\n");
  // The JSON key "2" and the TOML table servers.2 are the same entry, so its URL comes from one
  // file and its secret from the other.
  dir.write("work/tamso.config.json", R"({"servers": {"2": {"secret": "two"}}, "core_plugins": ["x"]})");
  env.vars["TAMSO_SERVERS_1_SECRET"] = "env";
  const auto settings = load();
  ASSERT_TRUE(settings.has_value()) << settings.error().full();
  EXPECT_EQ(settings->servers->at(1).secret, "env");
  EXPECT_EQ(settings->servers->at(2), (Server{"https://b", std::nullopt, std::nullopt, std::nullopt, "two"}));
}

// A missing file is fine, but one that exists and cannot be parsed stops the load, with its path
// and format in the message.
TEST_F(LoaderTest, BrokenOptionalFileFailsTheLoad) {
  const auto path = dir.write("xdg/tamso.config.toml", "log_level = \n");
  const auto settings = load();
  ASSERT_FALSE(settings.has_value());
  EXPECT_EQ(settings.error().message(), "Failed to parse settings file \"" + path.string() + "\" as TOML");

  std::filesystem::remove(path);
  // Level names are case-sensitive in files: 'debug' is accepted in other tests, 'Debug' is not.
  // The broken file was removed first because its error would hide this one.
  dir.write("work/tamso.config.toml", "log_level = 'Debug'\n");
  const auto bad_level = load();
  ASSERT_FALSE(bad_level.has_value());
  EXPECT_EQ(bad_level.error().full(), "enum LogLevel does not have variant constructor Debug for key `log_level`");
}

// Once read, the credentials of the settings are hidden wherever they show, under any name.
TEST_F(LoaderTest, LoadedCredentialsAreHiddenEverywhere) {
  env.vars["TAMSO_TENANT_TOKEN"] = "tenant-t0ken-value";
  dir.write("work/tamso.config.toml",
            "[servers.1]\nurl = 'https://h'\nheader = 'X-Tenant-Gate'\nsecret = 'server-s3cret-value'\n");
  const std::string echoed = "echo tenant-t0ken-value server-s3cret-value\nX-Tenant-Gate: gate";
  // Nothing is hidden before the load, which shows that loading is what registers the credentials.
  // The values must be ones that no earlier load in the same run has read, or this check would
  // fail.
  EXPECT_EQ(redact_secrets(echoed), echoed);
  ASSERT_TRUE(load());
  // The gate value is not in the settings at all: it is hidden because the server entry names
  // X-Tenant-Gate as its header.
  EXPECT_EQ(redact_secrets(echoed), "echo [redacted] [redacted]\nX-Tenant-Gate: [redacted]");
}

TEST_F(LoaderTest, InterimLoggerPrintsRedactedTraceRecordsOnlyAtTrace) {
  env.vars["NO_COLOR"] = "1";
  env.vars["TAMSO_TENANT_TOKEN"] = "tok-very-secret";
  // This token loses to the prefixed one, but the trace lists the layers too, so a value that is
  // overridden must be hidden as well.
  env.vars["MEROVANT_TOKEN"] = "merovant-secret";
  dir.write("work/tamso.config.toml", "[servers.1]\nurl = 'https://user:pw@h'\nsecret = 'server-secret'\n");

  ::testing::internal::CaptureStdout();
  auto settings = load_settings_with_bootstrap_logging(LoadArguments{.log_level = LogLevel::Trace}, env);
  const std::string trace_output = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(settings.has_value()) << settings.error().full();
  // Hiding affects the printed text alone; the settings still carry the real token.
  EXPECT_EQ(settings->tenant->token, "tok-very-secret");

  EXPECT_NE(trace_output.find("TRACE tamso_config::config: Layers {"), std::string::npos) << trace_output;
  EXPECT_NE(trace_output.find("TRACE tamso_config::config: config = {"), std::string::npos) << trace_output;
  EXPECT_NE(trace_output.find(R"("tenant__token": [redacted])"), std::string::npos) << trace_output;
  EXPECT_NE(trace_output.find(R"("secret": [redacted])"), std::string::npos) << trace_output;
  EXPECT_NE(trace_output.find("https://[redacted]@h"), std::string::npos) << trace_output;
  // Searches the whole output, so a secret that slips through in any record is found, not just in
  // the ones matched above.
  for (const char* secret : {"tok-very-secret", "merovant-secret", "server-secret", "user:pw"}) {
    EXPECT_EQ(trace_output.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(trace_output.find('\x1b'), std::string::npos);

  ::testing::internal::CaptureStdout();
  // At Debug the same load prints nothing whatsoever, so the dumps of layers and configuration are
  // bound to Trace.
  settings = load_settings_with_bootstrap_logging(LoadArguments{.log_level = LogLevel::Debug}, env);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(settings.has_value());
}

}  // namespace
}  // namespace tamso::config
