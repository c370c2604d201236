/*
 * Checks that each log level agrees with its name, display text, help text and logging facility
 * level, and that names parse back to the level. One table drives all the conversions, so a level
 * without a row goes unchecked.
 */
#include "config/log_level.h"

#include <gtest/gtest.h>

namespace tamso::config {
namespace {

TEST(LogLevel, NamesTextsAndFacilityLevelsCorrespond) {
  struct Case {
    LogLevel level;
    std::string_view name, text, help;
    log::Level facility;
  } cases[] = {
      {LogLevel::Trace, "trace", "Trace", "Trace level (very verbose)", log::Level::Trace},
      {LogLevel::Debug, "debug", "Debug", "Debug level (less verbose, includes object dumps)", log::Level::Debug},
      {LogLevel::Info, "info", "Info", "Info level (default)", log::Level::Info},
      {LogLevel::Warn, "warn", "Warn", "Warnings and errors only", log::Level::Warn},
      {LogLevel::Error, "error", "Error", "Only errors", log::Level::Error},
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    // Rows must keep the order of kAllLogLevels, because the running index pairs them by position:
    // the first row, Trace, is compared with kAllLogLevels[0].
    EXPECT_EQ(kAllLogLevels[index++], c.level);
    EXPECT_EQ(log_level_name(c.level), c.name);
    EXPECT_EQ(log_level_text(c.level), c.text);
    EXPECT_EQ(log_level_help(c.level), c.help);
    EXPECT_EQ(to_log_level(c.level), c.facility);
    EXPECT_EQ(log_level_from_name(c.name), c.level);
    // The settings override is the text form in lower case, which must read back.
    std::string lowered(c.text);
    for (char& ch : lowered) ch = static_cast<char>(std::tolower(ch));
    EXPECT_EQ(log_level_from_name(lowered), c.level);
  }
}

TEST(LogLevel, NamesAreCaseSensitive) {
  // Lookup neither trims nor accepts aliases: " info" and "warning" fail just as "INFO" does, and
  // an empty name gives no value rather than a default.
  for (std::string_view name : {"Info", "INFO", " info", "warning", ""}) {
    EXPECT_FALSE(log_level_from_name(name).has_value()) << name;
  }
}

}  // namespace
}  // namespace tamso::config
