/*
 * Checks how read_settings turns a merged JSON tree into Settings or into a single error. Most
 * tests pass JSON text through read(), which parses it first; the plugin_config test builds the
 * tree itself, because it needs a value that JSON text cannot express. Failures are compared by
 * the complete text of error().full(), so wording and key path are both fixed here. Successes are
 * compared field by field or against a whole expected Settings.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

namespace tamso::config {
namespace {

using models::DataValue;

// The text must be well-formed JSON: parse() throws on a syntax error, so only problems found by
// read_settings itself arrive as an error in the Result.
Result<Settings> read(std::string_view json) { return read_settings(nlohmann::json::parse(json)); }

// Every reading problem stops at the first error, whose text carries the key path.
TEST(ReadSettings, ReportsTheFirstProblemWithItsKeyPath) {
  // Each row breaks one rule, and the rows before it show what is already accepted. An empty table
  // lacks home_dir too, yet log_level is the field reported. Server keys must read as unsigned
  // numbers: "-1" is refused, while "+1" passes and fails later on its missing url, with the path
  // keeping the spelling "+1". A server in array form needs exactly five elements, so four give a
  // length error before any element is looked at.
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({})", R"(missing configuration field "log_level")"},
      {R"({"log_level": "info"})", R"(missing configuration field "home_dir")"},
      {R"({"log_level": "INFO", "home_dir": "/h"})",
       "enum LogLevel does not have variant constructor INFO for key `log_level`"},
      {R"({"log_level": {"Debug": 1}, "home_dir": "/h"})",
       "enum LogLevel does not have variant constructor Debug for key `log_level`"},
      {R"({"log_level": 5, "home_dir": "/h"})",
       "value of enum LogLevel should be represented by either string or table with exactly one key for key `log_level`"},
      {R"({"log_level": null, "home_dir": "/h"})",
       "value of enum LogLevel should be represented by either string or table with exactly one key for key `log_level`"},
      {R"({"log_level": {"debug": 1, "info": 2}, "home_dir": "/h"})",
       "value of enum LogLevel should be represented by either string or table with exactly one key for key `log_level`"},
      {R"({"log_level": "info", "home_dir": {}})", "invalid type: map, expected a string for key `home_dir`"},
      {R"({"log_level": "info", "home_dir": null})", "invalid type: null, expected a string for key `home_dir`"},
      {R"({"log_level": "info", "home_dir": "/h", "core_plugins": "oas"})",
       R"(invalid type: string "oas", expected a sequence for key `core_plugins`)"},
      {R"({"log_level": "info", "home_dir": "/h", "core_plugins": ["a", "b", [1]]})",
       "invalid type: sequence, expected a string for key `core_plugins[2]`"},
      {R"({"log_level": "info", "home_dir": "/h", "log_filters": ["a=b"]})",
       "invalid type: sequence, expected a map for key `log_filters`"},
      {R"({"log_level": "info", "home_dir": "/h", "log_filters": {"a": {}}})",
       "invalid type: map, expected a string for key `log_filters.a`"},
      {R"({"log_level": "info", "home_dir": "/h", "plugin_config": 3})",
       "invalid type: integer `3`, expected a map for key `plugin_config`"},
      {R"({"log_level": "info", "home_dir": "/h", "servers": [1]})",
       "invalid type: sequence, expected a map for key `servers`"},
      {R"({"log_level": "info", "home_dir": "/h", "servers": {"primary": {}}})",
       R"(invalid type: string "primary", expected an integer for key `servers`)"},
      {R"({"log_level": "info", "home_dir": "/h", "servers": {"-1": {}}})",
       R"(invalid type: string "-1", expected an integer for key `servers`)"},
      {R"({"log_level": "info", "home_dir": "/h", "servers": {"1": {"url": "https://h"}}})",
       R"(missing configuration field "servers.1.secret")"},
      {R"({"log_level": "info", "home_dir": "/h", "servers": {"+1": {}}})",
       R"(missing configuration field "servers.+1.url")"},
      {R"({"log_level": "info", "home_dir": "/h", "servers": {"1": ["u", null, null, null]}})",
       "invalid length 4, expected struct Server with 5 elements for key `servers.1`"},
      {R"({"log_level": "info", "home_dir": "/h", "servers": {"1": ["u", null, null, null, null]}})",
       "invalid type: null, expected a string for key `servers.1[4]`"},
      {R"({"log_level": "info", "home_dir": "/h", "servers": {"1": {"url": "u", "secret": {}}}})",
       "invalid type: map, expected a string for key `servers.1.secret`"},
      // Texts where credentials live are described by kind only, never quoted.
      {R"({"log_level": "info", "home_dir": "/h", "servers": {"1": "hunter2"}})",
       "invalid type: a string, expected struct Server for key `servers.1`"},
      {R"({"log_level": "info", "home_dir": "/h", "tenant": "tok-123"})",
       "invalid type: a string, expected struct Tenant for key `tenant`"},
      {R"({"log_level": "info", "home_dir": "/h", "tenant": ["https://t"]})",
       "invalid length 1, expected struct Tenant with 2 elements for key `tenant`"},
      {R"({"log_level": "info", "home_dir": "/h", "metrics_api_key": []})",
       "invalid type: sequence, expected a string for key `metrics_api_key`"},
  };
  for (const auto& c : cases) {
    const auto settings = read(c.json);
    // Stops the test before error() is asked of a result that holds a value; the streamed JSON
    // tells which row failed.
    ASSERT_FALSE(settings.has_value()) << c.json;
    EXPECT_EQ(settings.error().full(), c.message) << c.json;
  }
}

TEST(ReadSettings, MinimalTableLeavesOptionalFieldsAbsentAndServiceDefaults) {
  // A key that Settings does not know is ignored together with everything nested in it, including
  // the null.
  const auto settings = read(R"({"log_level": "warn", "home_dir": "/h", "unknown": {"deep": [1, {"x": null}]}})");
  ASSERT_TRUE(settings.has_value()) << settings.error().full();
  // Starting from a default Settings and setting just the two required fields makes the comparison
  // cover the defaults of the other fields as well.
  Settings expected;
  expected.log_level = LogLevel::Warn;
  expected.home_dir = "/h";
  EXPECT_EQ(*settings, expected);
  // No built-in metrics host or key, as no built-in key material.
  EXPECT_EQ(settings->metrics_endpoint_url, "");
  EXPECT_TRUE(settings->token_store_key_material.empty());
  EXPECT_EQ(settings->metrics_api_key, "");
}

TEST(ReadSettings, ConvertsScalarsToTextAndReadsEveryField) {
  // Numbers and booleans are accepted wherever text is expected, so 42 becomes "42" and 1.5
  // becomes "1.5". An enum may also be a table with one key: the key names the variant and its
  // value is dropped. Null makes an optional field absent, though the required home_dir refuses it
  // in the error table above.
  const auto settings = read(R"({
    "log_level": {"debug": "ignored"}, "home_dir": 42, "output_dir": null, "plugin_dir": true,
    "core_plugins": [1, true, 1.5, "oas"], "log_filters": {"verifier": "trace", "n": 3},
    "token_store": "auth.tok", "tenant": {"url": "https://t", "token": 123, "extra": [1]},
    "metrics_endpoint_url": "http://127.0.0.1:9", "release_download_host": null,
    "token_page_host": "app.tenant.example:8443"
  })");
  ASSERT_TRUE(settings.has_value()) << settings.error().full();
  EXPECT_EQ(settings->log_level, LogLevel::Debug);
  EXPECT_EQ(settings->home_dir, "42");
  EXPECT_EQ(settings->output_dir, std::nullopt);
  EXPECT_EQ(settings->plugin_dir, "true");
  EXPECT_EQ(settings->core_plugins, (std::vector<std::string>{"1", "true", "1.5", "oas"}));
  EXPECT_EQ(settings->log_filters, (std::map<std::string, std::string>{{"n", "3"}, {"verifier", "trace"}}));
  EXPECT_EQ(settings->token_store, "auth.tok");
  EXPECT_EQ(settings->tenant, (Tenant{"https://t", "123"}));
  EXPECT_EQ(settings->metrics_endpoint_url, "http://127.0.0.1:9");
  // For a field with a default, null means the same as leaving the key out.
  EXPECT_EQ(settings->release_download_host, kDefaultReleaseDownloadHost);
  EXPECT_EQ(settings->token_page_host, "app.tenant.example:8443");
}

TEST(ReadSettings, ServersAreOrderedByEntryNumberInTableOrArrayForm) {
  // Keys are converted to numbers before ordering: as text "10" would sort before "2", but the
  // result is 0, 1, 2, 10. The words "off" and "yes" count as 0 and 1.
  const auto settings = read(R"({"log_level": "info", "home_dir": "/h", "servers": {
    "10": {"url": "https://ten", "secret": "s10", "other": {"x": 1}},
    "2": ["https://two", "Bearer", null, "me", 7],
    "yes": {"url": "https://one", "secret": "s1"},
    "off": {"url": "https://zero", "secret": "s0"}
  }})");
  ASSERT_TRUE(settings.has_value()) << settings.error().full();
  ASSERT_TRUE(settings->servers.has_value());
  std::vector<std::uint64_t> numbers;
  for (const auto& [number, server] : *settings->servers) numbers.push_back(number);
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{0, 1, 2, 10}));
  // The array form fills the fields by position, with null for an absent optional one, and the
  // trailing 7 is turned into text like any other scalar.
  EXPECT_EQ(settings->servers->at(2), (Server{"https://two", "Bearer", std::nullopt, "me", "7"}));
  EXPECT_EQ(settings->servers->at(10).secret, "s10");

  // "1" and "+1" are different JSON keys but the same entry number, so they end up as one server.
  // Their contents are equal, so this does not settle which of two differing entries would be
  // kept.
  const auto same = read(R"({"log_level": "info", "home_dir": "/h", "servers": {
    "1": {"url": "a", "secret": "s"}, "+1": {"url": "a", "secret": "s"}}, "tenant": null})");
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->servers->size(), 1u);
  EXPECT_EQ(same->tenant, std::nullopt);
}

TEST(ReadSettings, PluginConfigKeepsNumberKinds) {
  nlohmann::json merged = nlohmann::json::parse(R"({"log_level": "info", "home_dir": "/h", "plugin_config": {
    "http": {"port": 8080, "neg": -1, "ratio": 1.5, "on": true, "list": ["a", 2], "none": null}}})");
  // JSON text has no notation for NaN, so it is put into the parsed tree afterwards. It has to
  // come out as null, like the "none" member.
  merged["plugin_config"]["http"]["nan"] = std::nan("");
  const auto settings = read_settings(merged);
  ASSERT_TRUE(settings.has_value()) << settings.error().full();
  // The parser stores 8080 as unsigned and -1 as signed, and the expected value keeps that
  // difference: uinteger for one, integer for the other.
  const DataValue expected = DataValue::map({
      {"port", DataValue::uinteger(8080)},
      {"neg", DataValue::integer(-1)},
      {"ratio", DataValue::real(1.5)},
      {"on", DataValue::boolean(true)},
      {"list", DataValue::list({DataValue::string("a"), DataValue::uinteger(2)})},
      {"none", DataValue::null()},
      {"nan", DataValue::null()},
  });
  EXPECT_EQ(settings->plugin_config->at("http"), expected);
}

}  // namespace
}  // namespace tamso::config
