// The REPL's log lines, level words and duration texts.

#include "repl/repl_log.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/logger.h"
#include "support/planted_secrets.h"

namespace tamso::repl {
namespace {

using namespace std::chrono_literals;

log::Record record(log::Level level, log::Fields fields = {}) {
  log::Record r{level, "tamso_repl", "Collected 2 file(s)", std::move(fields)};
  // 2026-01-02T03:04:05.000600Z
  r.time = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + 3h + 4min + 5s + 600us;
  return r;
}

TEST(ReplLog, LinesWithoutColourCarryNoEscapes) {
  EXPECT_EQ(format_repl_record(record(log::Level::Info), false),
            "2026-01-02T03:04:05.000600Z  INFO tamso_repl: Collected 2 file(s)\n");
  EXPECT_EQ(format_repl_record(record(log::Level::Trace, {{"time", "1ms"}, {"path", "\"a\""}}), false),
            "2026-01-02T03:04:05.000600Z TRACE tamso_repl: Collected 2 file(s) time=1ms path=\"a\"\n");
}

TEST(ReplLog, ColouredLinesWrapEachPiece) {
  const struct {
    log::Level level;
    std::string coloured_level;
  } cases[] = {
      {log::Level::Trace, "\x1b[35mTRACE\x1b[0m"}, {log::Level::Debug, "\x1b[34mDEBUG\x1b[0m"},
      {log::Level::Info, "\x1b[32m INFO\x1b[0m"},  {log::Level::Warn, "\x1b[33m WARN\x1b[0m"},
      {log::Level::Error, "\x1b[31mERROR\x1b[0m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_repl_record(record(c.level, {{"time", "1ms"}}), true),
              "\x1b[2m2026-01-02T03:04:05.000600Z\x1b[0m " + c.coloured_level +
                  " \x1b[2mtamso_repl\x1b[0m\x1b[2m:\x1b[0m Collected 2 file(s) \x1b[3mtime\x1b[0m\x1b[2m=\x1b[0m1ms\n");
  }
}

TEST(ReplLog, OnlyTheThreeExactLevelWordsSwitch) {
  EXPECT_EQ(level_word("debug"), log::Level::Debug);
  EXPECT_EQ(level_word("info"), log::Level::Info);
  EXPECT_EQ(level_word("trace"), log::Level::Trace);
  for (std::string_view line : {"Debug", "DEBUG", "debug x", "warn", "error", ""}) {
    EXPECT_FALSE(level_word(line)) << line;
  }
  EXPECT_EQ(level_switch_text(log::Level::Trace), "Setting TRACE mode\n");
}

TEST(ReplLog, DurationsUseTheLargestUnitThatFits) {
  const struct {
    std::chrono::nanoseconds elapsed;
    std::string text;
  } cases[] = {
      {2500ms, "Duration: 2.5s\n"},      {1s, "Duration: 1s\n"},           {1500000000ns, "Duration: 1.5s\n"},
      {12345000ns, "Duration: 12.345ms\n"}, {1234ns, "Duration: 1.234µs\n"}, {750ns, "Duration: 750ns\n"},
      {0ns, "Duration: 0ns\n"},          {-5ns, "Duration: 0ns\n"},        {1000001ns, "Duration: 1.000001ms\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(duration_line(c.elapsed), c.text) << c.elapsed.count();
}

TEST(ReplLog, TimedCommandsLogAtTheSubscribersLevelOnTheirOwnThreadOnly) {
  ::testing::internal::CaptureStdout();
  run_timed(build_repl_subscriber(log::Level::Trace), "  verify  ", [](std::string_view line) {
    EXPECT_EQ(line, "verify");
    log::trace("tamso_repl", "on the thread");
    std::thread([] { log::trace("tamso_repl", "on another thread"); }).join();
  });
  run_timed(build_repl_subscriber(log::Level::Info), "x", [](std::string_view) { log::debug("tamso_repl", "hidden"); });
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("TRACE"), std::string::npos) << out;
  EXPECT_NE(out.find("on the thread"), std::string::npos) << out;
  EXPECT_EQ(out.find("on another thread"), std::string::npos) << out;
  EXPECT_EQ(out.find("hidden"), std::string::npos) << out;
  // One duration line per command, after its output.
  EXPECT_EQ(out.find("Duration: ", out.find("on the thread")) != std::string::npos, true);
  std::size_t lines = 0;
  for (std::size_t at = out.find("Duration: "); at != std::string::npos; at = out.find("Duration: ", at + 1)) ++lines;
  EXPECT_EQ(lines, 2u);
}

// What the REPL prints at any level hides the planted secrets and keeps the text around them.
TEST(ReplLog, OutputHidesSecretsAtEveryLevel) {
  using support::testing::kPlantedTexts;
  ::testing::internal::CaptureStdout();
  run_timed(build_repl_subscriber(log::Level::Trace), "verify", [](std::string_view) {
    for (const log::Level level :
         {log::Level::Trace, log::Level::Debug, log::Level::Info, log::Level::Warn, log::Level::Error}) {
      for (const std::string& text : kPlantedTexts) log::write(level, "tamso_repl", {{"data", text}}, "{}", text);
    }
  });
  const std::string out = ::testing::internal::GetCapturedStdout();
  support::testing::expect_no_planted_secret(out, "REPL output");
  EXPECT_NE(out.find("?api_key=[redacted]&page=1), then more"), std::string::npos) << out;
}

}  // namespace
}  // namespace tamso::repl
