/*
 * Renders log records as single lines on standard error, with a filter and layout chosen once at
 * start-up. init_auth_logging gathers the environment and terminal state, log_setup decides from
 * them, and the installed AuthSink formats and writes the records handed to it. Spans keep their
 * names on a per-thread stack, and the sink reads the stack of the thread it runs on.
 */
#include "auth_cli/auth_log.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "support/logger.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::auth_cli {

namespace {

// Only Span changes this list, so a new thread starts without spans even when its creator has some
// open.
thread_local std::vector<std::string> open_spans;

std::string_view level_colour(log::Level level) {
  switch (level) {
    case log::Level::Error: return "\x1b[31m";
    case log::Level::Warn: return "\x1b[33m";
    case log::Level::Info: return "\x1b[32m";
    case log::Level::Debug: return "\x1b[34m";
    case log::Level::Trace: return "\x1b[35m";
  }
  return "";
}

constexpr std::string_view kReset = "\x1b[0m";

std::string paint(bool on, std::string_view sgr, std::string_view text) {
  if (!on) return std::string(text);
  return fmt::format("{}{}{}", sgr, text, kReset);
}

// No level counts as warn.
const char* directive_of(std::optional<AuthLogLevel> level) {
  switch (level.value_or(AuthLogLevel::Warn)) {
    case AuthLogLevel::Error: return "error";
    case AuthLogLevel::Warn: return "warn";
    case AuthLogLevel::Info: return "info";
    case AuthLogLevel::Debug: return "debug";
    case AuthLogLevel::Trace: return "trace";
  }
  return "warn";
}

// The log start instant: set by the first line that shows an elapsed time.
std::int64_t micros_since_start() {
  // Set before the second clock reading, so the first result is not negative; the steady clock
  // ignores changes of the system time.
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

class AuthSink final : public log::Sink {
 public:
  explicit AuthSink(AuthLogFormat format) : format_(format) {}
  void write(const log::Record& record) override {
    std::optional<std::int64_t> elapsed;
    if (format_.show_elapsed) elapsed = micros_since_start();
    // Formatted before the lock is taken, so threads wait for each other only during the write;
    // the span list belongs to this thread and needs no lock.
    const std::string line = format_.format(record, elapsed, open_spans);
    // One write per record, so that other output never splits a line.
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }

 private:
  AuthLogFormat format_;
  std::mutex mutex_;
};

}  // namespace

std::string format_elapsed(std::int64_t m) {
  // The unit is chosen before rounding: 2'500 gives "2.50ms", but 999'999 gives "1000.00ms", not
  // "1.00s".
  if (m < 1'000) return fmt::format("{:.2f}µs", double(m));
  if (m < 1'000'000) return fmt::format("{:.2f}ms", double(m) / 1e3);
  if (m < 60'000'000) return fmt::format("{:.2f}s", double(m) / 1e6);
  return fmt::format("{:.2f}m", double(m) / 6e7);
}

std::string AuthLogFormat::format(const log::Record& record, std::optional<std::int64_t> elapsed_micros,
                                  const std::vector<std::string>& spans) const {
  std::string line;
  if (show_elapsed && elapsed_micros) line += paint(colour, "\x1b[2m", format_elapsed(*elapsed_micros)) + " ";
  line += paint(colour, level_colour(record.level), log::level_name(record.level)) + " ";
  if (show_spans && !spans.empty()) {
    // Spans "a" and "b" come out as "a:b: " before the message.
    for (const auto& span : spans) line += paint(colour, "\x1b[1m", span) + ":";
    line += " ";
  }
  line += record.message;
  for (const auto& field : record.fields) {
    if (field.name.starts_with("log.")) continue;
    line += " " + paint(colour, "\x1b[3m", field.name) + paint(colour, "\x1b[2m", "=") + field.value;
  }
  line += '\n';
  return line;
}

LogSetup log_setup(std::optional<AuthLogLevel> level, const std::optional<std::string>& filter_variable,
                   bool stderr_is_terminal) {
  LogSetup setup{log::Filter(std::nullopt), {}, {}};
  // Set ahead of the branch because colour depends on the terminal alone, whichever source picks
  // the filter.
  setup.format.colour = stderr_is_terminal;
  if (filter_variable) {
    // Without a bare level among the directives, only errors pass.
    setup.filter = log::Filter(log::Level::Error);
    for (const auto& rejected : setup.filter.add_directives(*filter_variable))
      setup.notices.push_back(fmt::format("ignoring `{}`: not a level or a target=level directive", rejected));
    return setup;
  }
  setup.filter = log::Filter(log::parse_level(directive_of(level)));
  // An absent level compares unequal to both, so the default layout shows neither elapsed time nor
  // spans.
  const bool verbose = level == AuthLogLevel::Debug || level == AuthLogLevel::Trace;
  setup.format.show_elapsed = verbose;
  setup.format.show_spans = verbose;
  return setup;
}

void init_auth_logging(std::optional<AuthLogLevel> level) {
  std::optional<std::string> variable;
  // A value that is not valid UTF-8 counts as unset, without a notice, and the level decides.
  if (const char* value = std::getenv(kLogFilterVariable); value != nullptr && utf8::is_valid(value))
    variable = value;
  LogSetup setup = log_setup(level, variable, ::isatty(STDERR_FILENO) == 1);
  for (const auto& notice : setup.notices) std::fprintf(stderr, "%s\n", notice.c_str());
  log::install(std::move(setup.filter), std::make_unique<AuthSink>(setup.format));
}

Span::Span(std::string name) {
  // The filter is asked once, on entry; `entered_` keeps the answer so that the destructor pops
  // only a name this span pushed.
  if (!log::enabled(log::Level::Info, kTarget)) return;
  open_spans.push_back(std::move(name));
  entered_ = true;
}

// Removes the last name, whichever it is, so spans must end in reverse order on the thread that
// opened them, as local variables do.
Span::~Span() {
  if (entered_) open_spans.pop_back();
}

// A reference to the live list: later spans on this thread change what it shows.
const std::vector<std::string>& current_spans() { return open_spans; }

}  // namespace tamso::auth_cli
