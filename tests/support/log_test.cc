/*
 * Checks how a filter picks the level for a target, how a record becomes a line of text, and which
 * sinks a record reaches. The filter and format tests use local objects only. The logger tests
 * change the shared installed logger, so each calls install first and then attaches a Collect
 * sink, whose lines it compares at the end.
 */
#include "support/log.h"
#include "support/log_filter.h"
#include "support/logger.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace tamso::log {
namespace {

TEST(LogFilter, LongestMatchingTargetDecides) {
  Filter filter(Level::Warn);
  // "plugin_manager::catalogue" matches two directives and the longer one wins, so Warn is refused
  // there although plugin_manager=debug alone would admit it. "plugin{name=oas}" matches none and
  // falls back to Warn.
  EXPECT_TRUE(filter.add_directives("plugin_manager=debug,plugin_manager::catalogue=error,plugin{name=json}=TRACE").empty());
  struct Case {
    Level level;
    const char* target;
    bool enabled;
  } cases[] = {
      {Level::Info, "verifier::verify", false},
      {Level::Warn, "verifier::verify", true},
      {Level::Debug, "plugin_manager::plugins", true},
      {Level::Trace, "plugin_manager::plugins", false},
      {Level::Warn, "plugin_manager::catalogue", false},
      {Level::Error, "plugin_manager::catalogue", true},
      {Level::Trace, "plugin{name=json}", true},
      {Level::Debug, "plugin{name=oas}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(filter.enabled(c.level, c.target), c.enabled) << c.target;
}

TEST(LogFilter, DirectivesParseCaseInsensitivelyAndRejectGarbage) {
  Filter filter(std::nullopt);
  // A lone level such as DEBUG sets the default for targets without a directive. Bad entries come
  // back trimmed and in order, while the good ones around them still apply.
  const auto rejected = filter.add_directives("DEBUG, verifier=Off, tamso=nonsense, a b=info");
  EXPECT_EQ(rejected, (std::vector<std::string>{"tamso=nonsense", "a b=info"}));
  EXPECT_TRUE(filter.enabled(Level::Debug, "anything"));
  EXPECT_FALSE(filter.enabled(Level::Error, "verifier::verify"));
  EXPECT_EQ(filter.most_verbose(), Level::Debug);
}

TEST(LogFilter, BareTargetEnablesEveryLevel) {
  Filter filter(Level::Error);
  EXPECT_TRUE(filter.add_directive("plugin{name=json}"));
  EXPECT_TRUE(filter.enabled(Level::Trace, "plugin{name=json}"));
  EXPECT_FALSE(filter.enabled(Level::Trace, "other"));
}

TEST(LogFormat, PlainLineHasLevelTargetMessageAndFields) {
  Record record{Level::Warn, "verifier::verify", "Source missing", {{"file", "a.yaml"}, {"n", "2"}}};
  const std::string line = format_record(record, false);
  // Only the end of the line is compared, so whatever precedes the level is left open.
  EXPECT_TRUE(line.ends_with("  WARN verifier::verify: Source missing file=a.yaml n=2\n")) << line;
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_NE(format_record(record, true).find('\x1b'), std::string::npos);
  EXPECT_EQ(plugin_target("json"), "plugin{name=json}");
}

class Collect final : public Sink {
 public:
  void write(const Record& record) override {
    // Records may arrive from several threads. The tests read lines without the lock, which is
    // sound only once every writing thread has been joined.
    std::lock_guard lock(mutex);
    lines.push_back(record.target + ": " + record.message);
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Extra outputs get exactly the records that pass the filter while their handle lives.
TEST(Logger, ExtraSinkSeesFilteredRecordsWhileAttached) {
  install(Filter(Level::Info), make_console_sink(stderr, false));
  auto sink = std::make_shared<Collect>();
  {
    // The inner block ends the handle and so detaches the sink; "after detach" passes the Info
    // filter but is not collected.
    SinkHandle handle = add_sink(sink);
    info("verifier::verify", "kept {}", 1);
    debug("verifier::verify", "dropped");
    write(Level::Error, plugin_target("json"), {{"k", "v"}}, "from plug-in");
  }
  info("verifier::verify", "after detach");
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"verifier::verify: kept 1", "plugin{name=json}: from plug-in"}));
}

// The guard takes sole ownership of its sink, so this one passes records to a shared Collect that
// the test can still read after the guard has ended.
class Forward final : public Sink {
 public:
  explicit Forward(std::shared_ptr<Collect> to) : to_(std::move(to)) {}
  void write(const Record& record) override { to_->write(record); }

 private:
  std::shared_ptr<Collect> to_;
};

// A thread's own logger takes that thread's records at its own level, leaves other threads on the
// installed logger and is gone once the guard ends.
TEST(Logger, ThreadLoggerGuardCoversOnlyItsThreadAndScope) {
  install(Filter(Level::Info), make_console_sink(stderr, false));
  auto global = std::make_shared<Collect>();
  SinkHandle handle = add_sink(global);
  auto own = std::make_shared<Collect>();
  {
    ThreadLoggerGuard guard(Filter(Level::Trace), std::make_unique<Forward>(own));
    trace("config", "mine");
    // Joined inside the block, so the other thread logs while the guard is still alive.
    std::thread([] { info("config", "other thread"); }).join();
  }
  trace("config", "dropped after guard");
  info("config", "after guard");
  EXPECT_EQ(own->lines, (std::vector<std::string>{"config: mine"}));
  EXPECT_EQ(global->lines, (std::vector<std::string>{"config: other thread", "config: after guard"}));
}

}  // namespace
}  // namespace tamso::log
