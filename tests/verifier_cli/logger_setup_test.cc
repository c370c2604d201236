// The verifier's log filter: the directive list, its text and what the built filter lets through.

#include "verifier_cli/logger_setup.h"

#include <gtest/gtest.h>

namespace tamso::verifier_cli {
namespace {

using Texts = std::vector<std::string>;

TEST(LogDirectives, CommandLineFirstThenSettings) {
  // A settings entry becomes KEY=LEVEL text after the command line's directives. The word
  // "a=warn,b=info" stays one item here and is not split at its comma.
  config::Settings settings;
  settings.log_filters = std::map<std::string, std::string>{{"tamso_auth", "trace"}};
  EXPECT_EQ(log_directives({"plugin_manager=DEBUG", "a=warn,b=info"}, settings),
            (Texts{"plugin_manager=DEBUG", "a=warn,b=info", "tamso_auth=trace"}));
  EXPECT_TRUE(log_directives({}, config::Settings{}).empty());
}

// The level comes first in its capitalised form, followed by the directives, joined by commas.
// Without directives there is no text at all, so callers must handle nullopt as well as a string.
TEST(LogFilterText, LevelDisplayFormAtTheHead) {
  EXPECT_EQ(log_filter_text(config::LogLevel::Info, {"plugin_manager=DEBUG"}), "Info,plugin_manager=DEBUG");
  EXPECT_EQ(log_filter_text(config::LogLevel::Warn, {"a=trace", "b=error"}), "Warn,a=trace,b=error");
  EXPECT_EQ(log_filter_text(config::LogLevel::Debug, {}), std::nullopt);
}

TEST(BuildLogFilter, PlainLevelWithoutDirectives) {
  // With an empty list the level alone decides, whatever the target: Warn passes and Info is held
  // back.
  const auto built = build_log_filter(config::LogLevel::Warn, {});
  EXPECT_TRUE(built.rejected.empty());
  EXPECT_TRUE(built.filter.enabled(log::Level::Warn, "anything"));
  EXPECT_FALSE(built.filter.enabled(log::Level::Info, "anything"));
}

TEST(BuildLogFilter, DirectivesRefineTheLevelAndBadOnesAreSkipped) {
  // "loud" is no level, so "x=loud" lands in rejected while the other three directives still take
  // effect.
  const auto built = build_log_filter(
      config::LogLevel::Info, {"plugin_manager=DEBUG", "[plugin{name=oas}]=trace", "tamso_auth=off", "x=loud"});
  EXPECT_EQ(built.rejected, (Texts{"x=loud"}));
  // A directive also covers targets below its own, so plugin_manager=DEBUG admits
  // plugin_manager::catalogue at Debug but still stops Trace. "off" silences even errors under
  // tamso_auth. The json plugin matches no directive and falls back to Info, which blocks its
  // Debug message.
  const struct {
    log::Level level;
    const char* target;
    bool passes;
  } cases[] = {
      {log::Level::Debug, "plugin_manager::catalogue", true},
      {log::Level::Trace, "plugin_manager", false},
      {log::Level::Trace, "plugin{name=oas}", true},
      {log::Level::Debug, "plugin{name=json}", false},
      {log::Level::Error, "tamso_auth::client", false},
      {log::Level::Info, "tamso_verify", true},
      {log::Level::Debug, "tamso_verify", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(built.filter.enabled(c.level, c.target), c.passes) << c.target << " " << log::level_name(c.level);
  }
}

TEST(BuildLogFilter, BracketFormWithoutLevelEnablesThePlugin) {
  // A directive without a level opens its target fully, down to Trace, while other targets keep
  // the strict Error level.
  const auto built = build_log_filter(config::LogLevel::Error, {"[plugin{name=oas}]"});
  EXPECT_TRUE(built.rejected.empty());
  EXPECT_TRUE(built.filter.enabled(log::Level::Trace, "plugin{name=oas}"));
  EXPECT_FALSE(built.filter.enabled(log::Level::Warn, "tamso_verify"));
}

}  // namespace
}  // namespace tamso::verifier_cli
