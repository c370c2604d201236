// The program's log lines: elapsed time, level, spans, fields, colour; and what the level or the
// filter variable selects.

#include "auth_cli/auth_log.h"

#include <gtest/gtest.h>

namespace tamso::auth_cli {
namespace {

// The unit is chosen before rounding, so values just below a limit keep the smaller unit: 999'999
// µs prints as 1000.00ms and 59'999'999 µs as 60.00s. Minutes are decimal too: 123 s / 60 = 2.05m.
TEST(AuthLog, ElapsedTimeHasTwoDecimalsAndAUnit) {
  const struct {
    std::int64_t micros;
    std::string text;
  } cases[] = {{0, "0.00µs"},          {15, "15.00µs"},        {999, "999.00µs"},     {2'500, "2.50ms"},
               {999'999, "1000.00ms"}, {1'250'000, "1.25s"}, {59'999'999, "60.00s"}, {60'000'000, "1.00m"},
               {123'000'000, "2.05m"}};
  for (const auto& c : cases) EXPECT_EQ(format_elapsed(c.micros), c.text) << c.micros;
}

TEST(AuthLog, LineCarriesWhatTheFlagsAsk) {
  // The "log.file" field is there to be left out; none of the expected lines shows it.
  const log::Record record{log::Level::Debug, "tamso_auth::client", "fetching JWKS",
                           {{"url", "http://127.0.0.1:1/jwks.json"}, {"log.file", "x.rs"}}};
  const std::vector<std::string> spans{"cmd_login", "inner"};
  const struct {
    AuthLogFormat format;
    std::string line;
  } cases[] = {
      {{}, "DEBUG fetching JWKS url=http://127.0.0.1:1/jwks.json\n"},
      {{.show_elapsed = true, .show_spans = true},
       "412.33ms DEBUG cmd_login:inner: fetching JWKS url=http://127.0.0.1:1/jwks.json\n"},
      {{.show_elapsed = true, .show_spans = true, .colour = true},
       "\x1b[2m412.33ms\x1b[0m \x1b[34mDEBUG\x1b[0m \x1b[1mcmd_login\x1b[0m:\x1b[1minner\x1b[0m: fetching JWKS "
       "\x1b[3murl\x1b[0m\x1b[2m=\x1b[0mhttp://127.0.0.1:1/jwks.json\n"},
  };
  // Elapsed time and spans are passed in each case, so a line without them shows that the flags
  // decide. 412'330 µs prints as 412.33ms.
  for (const auto& c : cases) EXPECT_EQ(c.format.format(record, 412'330, spans), c.line);
  EXPECT_EQ((AuthLogFormat{.show_spans = true}).format({log::Level::Trace, "t", "done", {}}, std::nullopt, {}),
            "TRACE done\n")
      << "no span prefix outside spans";
}

// The filter variable wins over the level option, and it also keeps elapsed time and spans off:
// Trace with "info" passes Info and sets no flags. Without the variable, Debug and Trace turn both
// on, and no level at all means Warn.
TEST(AuthLog, LevelOrFilterVariableSelectsFilterAndFlags) {
  const struct {
    std::optional<AuthLogLevel> level;
    std::optional<std::string> variable;
    log::Level passes;        // the least verbose level still written
    bool flags;
  } cases[] = {
      {std::nullopt, std::nullopt, log::Level::Warn, false},
      {AuthLogLevel::Error, std::nullopt, log::Level::Error, false},
      {AuthLogLevel::Info, std::nullopt, log::Level::Info, false},
      {AuthLogLevel::Debug, std::nullopt, log::Level::Debug, true},
      {AuthLogLevel::Trace, std::nullopt, log::Level::Trace, true},
      {AuthLogLevel::Trace, std::string("info"), log::Level::Info, false},
      {std::nullopt, std::string("debug"), log::Level::Debug, false},
  };
  for (const auto& c : cases) {
    LogSetup setup = log_setup(c.level, c.variable, false);
    EXPECT_TRUE(setup.filter.enabled(c.passes, "tamso_auth::client"));
    // More verbose levels have lower numbers, so subtracting one gives the next level that must be
    // blocked. Trace is the lowest and has no such neighbour.
    if (c.passes != log::Level::Trace)
      EXPECT_FALSE(setup.filter.enabled(log::Level(int(c.passes) - 1), "tamso_auth::client"));
    EXPECT_EQ(setup.format.show_elapsed, c.flags);
    EXPECT_EQ(setup.format.show_spans, c.flags);
  }
  // The directive for tamso_auth also covers tamso_auth::client, while other targets fall under
  // the plain "warn". The malformed part is skipped with a notice and the rest still applies.
  LogSetup mixed = log_setup(AuthLogLevel::Trace, "warn,tamso_auth=debug,what=ever=x", true);
  EXPECT_TRUE(mixed.format.colour);
  EXPECT_TRUE(mixed.filter.enabled(log::Level::Debug, "tamso_auth::client"));
  EXPECT_FALSE(mixed.filter.enabled(log::Level::Info, "tamso_config::config"));
  EXPECT_EQ(mixed.notices, std::vector<std::string>{"ignoring `what=ever=x`: not a level or a target=level directive"});
}

}  // namespace
}  // namespace tamso::auth_cli
