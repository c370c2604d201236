/*
 * Feeds command-line arguments to the parser and checks the parts it cuts out and the exact
 * message for each malformed form. Expected values are built with parse_data_value(), so the tests
 * fix where an argument is cut and leave the grammar of literals to that function.
 */
#include "verifier/plugin_config_value.h"

#include <gtest/gtest.h>

#include "models/data_literal.h"

namespace tamso::verifier {
namespace {

using models::DataValue;

TEST(ParsePluginConfigValue, SplitsAtTheFirstColonAndTheFirstEqualsAfterIt) {
  struct Case {
    std::string argument;
    std::string name;
    std::string key;
    std::string value_text;
  };
  // In "a=b:c=true" the equals sign before the colon belongs to the name, and in "p:k='a=b:c'" the
  // later separators stay in the value. Blanks around name and key are kept, and an empty value is
  // accepted.
  const Case cases[] = {
      {"http:timeout=30", "http", "timeout", "30"},
      {"http:mode='fast'", "http", "mode", "'fast'"},
      {"a=b:c=true", "a=b", "c", "true"},
      {"a:b:c=1", "a", "b:c", "1"},
      {"http:timeout=", "http", "timeout", ""},
      {" http : key =[1, 'a']", " http ", " key ", "[1, 'a']"},
      {"p:k='a=b:c'", "p", "k", "'a=b:c'"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_plugin_config_value(c.argument);
    ASSERT_TRUE(parsed.has_value()) << c.argument << ": " << parsed.error().full();
    EXPECT_EQ(parsed->name, c.name) << c.argument;
    EXPECT_EQ(parsed->key, c.key) << c.argument;
    // The dereference needs each value_text to be a valid literal, the empty one included.
    EXPECT_EQ(parsed->value, *models::data::parse_data_value(c.value_text)) << c.argument;
  }
}

TEST(ParsePluginConfigValue, MalformedArgumentsNameTheExpectedForm) {
  // The cases fail at successive points: no colon, nothing before it, nothing after it, no equals
  // sign, and nothing between the two.
  const std::pair<std::string, std::string> cases[] = {
      {"http", "Plugin configuration values must be in the form <NAME>:<KEY>=<VALUE>"},
      {":timeout=1", "Plugin NAME is empty, expected <NAME>:<KEY>=<VALUE>"},
      {"http:", "Plugin configuration is empty, expected <NAME>:<KEY>=<VALUE>"},
      {"http:timeout", "Plugin configuration is invalid, expected <NAME>:<KEY>=<VALUE>"},
      {"http:=1", "Plugin configuration KEY is empty, expected <NAME>:<KEY>=<VALUE>"},
  };
  for (const auto& [argument, message] : cases) {
    auto parsed = parse_plugin_config_value(argument);
    ASSERT_FALSE(parsed.has_value()) << argument;
    EXPECT_EQ(parsed.error().full(), message) << argument;
  }
}

TEST(ParsePluginConfigValue, LiteralErrorsComeBackUnchanged) {
  auto parsed = parse_plugin_config_value("http:mode='unclosed");
  ASSERT_FALSE(parsed.has_value());
  // Equal to the error for the value alone, so the plug-in name and key are not added to it.
  EXPECT_EQ(parsed.error(), models::data::parse_data_value("'unclosed").error());
}

}  // namespace
}  // namespace tamso::verifier
