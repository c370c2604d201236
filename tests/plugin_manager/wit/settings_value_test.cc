#include "plugin_manager/wit/settings_value.h"

#include <gtest/gtest.h>

#include "plugin_manager/wit/string_value.h"
#include "plugin_manager/wit/value_tree.h"

namespace tamso::plugin_manager::wit {
namespace {

using models::DataValue;
using Node = DataValueInner;

StringValue sv(std::string_view text) { return string_value_from_str(text); }
DataValue str(std::string text) { return DataValue::string(std::move(text)); }

TEST(SettingsValueTest, MinimalSettingsGiveLevelAndHomeOnly) {
  config::Settings settings;
  settings.home_dir = "/h";
  settings.log_level = config::LogLevel::Info;
  settings.plugin_config = std::map<std::string, DataValue>{{"json", str("secret config")}};
  settings.token_store = "/tokens";
  const WitDataValue expected{Node::map({{sv("home_dir"), 0}, {sv("log_level"), 1}}),
                              std::vector<Node>{Node::str(sv("/h")), Node::str(sv("Info"))}};
  EXPECT_EQ(settings_to_data_value(settings), expected);
}

TEST(SettingsValueTest, SetFieldsAppearUnderTheirKeys) {
  config::Settings settings;
  settings.log_level = config::LogLevel::Trace;
  settings.log_filters = std::map<std::string, std::string>{{"plugin_manager", "debug"}, {"verifier", "warn"}};
  settings.home_dir = "/home/u/.tamso";
  settings.output_dir = "out";
  settings.plugin_dir = "/plugins";
  settings.core_plugins = std::vector<std::string>{"yaml", "json"};
  const Result<WitDataValue> tree = settings_to_data_value(settings);
  ASSERT_TRUE(tree) << tree.error().full();
  EXPECT_EQ(unpack_data_value(*tree),
            DataValue::map({{"log_level", str("Trace")},
                            {"log_filters", DataValue::map({{"plugin_manager", str("debug")}, {"verifier", str("warn")}})},
                            {"home_dir", str("/home/u/.tamso")},
                            {"output_dir", str("out")},
                            {"plugin_dir", str("/plugins")},
                            {"core_plugins", DataValue::list({str("yaml"), str("json")})}}));
}

}  // namespace
}  // namespace tamso::plugin_manager::wit
