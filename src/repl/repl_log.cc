/*
 * Formats log records and writes them to standard output, with an uncoloured copy for the
 * verifier's capture. Records reach ReplSink by two routes: the process-wide logger at INFO, and
 * the thread logger that run_timed sets up for the length of one command with the level of the
 * subscriber it is given. The sink does not look at the level itself; the filter installed beside
 * it does. Subscribers are const and shared, so changing the level means building another one, not
 * altering the one in use.
 */
#include "repl/repl_log.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "support/logger.h"
#include "support/text.h"
#include "verifier/console_report.h"
#include "verifier/log_capture.h"

namespace tamso::repl {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";

std::string_view level_colour(log::Level level) {
  switch (level) {
    case log::Level::Trace: return "\x1b[35m";
    case log::Level::Debug: return "\x1b[34m";
    case log::Level::Info: return "\x1b[32m";
    case log::Level::Warn: return "\x1b[33m";
    case log::Level::Error: return "\x1b[31m";
  }
  return "";
}

std::string timestamp(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  // Rounding down, not towards zero, keeps the microseconds between 0 and 999999 for times before
  // 1970 too: 0.25 s before the epoch gives second -1 and 750000 microseconds, shown as
  // 23:59:59.750000.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch - seconds);
  const std::time_t raw = seconds.count();
  std::tm utc{};
  // gmtime_r returns null when the year does not fit its field; the record is then still written,
  // with this text as its time.
  if (gmtime_r(&raw, &utc) == nullptr) return "<unknown time>";
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec, micros.count());
}

// `text` between `style` and the reset when colour is on.
void piece(std::string& line, bool colour, std::string_view style, std::string_view text) {
  if (colour) {
    fmt::format_to(std::back_inserter(line), "{}{}{}", style, text, kReset);
  } else {
    line += text;
  }
}

// A failed write is reported straight to standard error; sending it through the logger could lead
// back into this function.
void write_stdout(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fputs("tamso-repl: cannot write a log line to standard output\n", stderr);
  }
}

class ReplSink final : public log::Sink {
 public:
  // The sink shares ownership, so its subscriber lives as long as the sink does, even if the
  // caller has moved on to another.
  explicit ReplSink(std::shared_ptr<const ReplSubscriber> subscriber) : subscriber_(std::move(subscriber)) {}
  void write(const log::Record& record) override {
    write_stdout(format_repl_record(record, subscriber_->colour));
    // Operations carry their log text, as in tamso-verify; nothing is kept outside a capture window.
    verifier::append_captured_log(format_repl_record(record, false));
  }

 private:
  std::shared_ptr<const ReplSubscriber> subscriber_;
};

}  // namespace

std::string format_repl_record(const log::Record& record, bool colour) {
  std::string line;
  piece(line, colour, kDim, timestamp(record.time));
  line += ' ';
  // The level is padded before it is coloured, so INFO takes five columns with and without
  // escapes. Plain output looks like "<time>  INFO tamso_repl: message name=value".
  piece(line, colour, level_colour(record.level), fmt::format("{:>5}", log::level_name(record.level)));
  line += ' ';
  piece(line, colour, kDim, record.target);
  piece(line, colour, kDim, ":");
  line += ' ';
  line += record.message;
  for (const log::Field& field : record.fields) {
    line += ' ';
    piece(line, colour, "\x1b[3m", field.name);
    piece(line, colour, kDim, "=");
    line += field.value;
  }
  line += '\n';
  return line;
}

std::shared_ptr<const ReplSubscriber> build_repl_subscriber(log::Level level) {
  return std::make_shared<const ReplSubscriber>(ReplSubscriber{level, !log::no_color_requested()});
}

Result<void> install_process_subscriber() {
  static std::atomic<bool> installed{false};
  // exchange tests and sets in one step, so of two simultaneous callers only one goes on to
  // install.
  if (installed.exchange(true)) return fail("a process-wide subscriber is installed already");
  log::install(log::Filter(log::Level::Info), std::make_unique<ReplSink>(build_repl_subscriber(log::Level::Info)));
  return {};
}

// The comparison is exact, so "DEBUG" or "debug now" gives none.
std::optional<log::Level> level_word(std::string_view line) {
  if (line == "debug") return log::Level::Debug;
  if (line == "info") return log::Level::Info;
  if (line == "trace") return log::Level::Trace;
  return std::nullopt;
}

std::string level_switch_text(log::Level level) { return fmt::format("Setting {} mode\n", log::level_name(level)); }

std::string duration_line(std::chrono::nanoseconds elapsed) {
  if (elapsed < std::chrono::nanoseconds::zero()) elapsed = std::chrono::nanoseconds::zero();
  return fmt::format("Duration: {}\n", verifier::format_duration(elapsed));
}

void run_timed(const std::shared_ptr<const ReplSubscriber>& subscriber, std::string_view line,
               const std::function<void(std::string_view)>& command) {
  // The guard is a named local because it must live until the function ends; a temporary would be
  // gone before the command runs. Its filter takes the subscriber's level, which lets debug
  // records through although the process-wide logger stops at INFO.
  log::ThreadLoggerGuard guard(log::Filter(subscriber->level), std::make_unique<ReplSink>(subscriber));
  const auto started = std::chrono::steady_clock::now();
  // The command receives a view into `line` and must not keep it after returning. If it throws, no
  // duration is printed.
  command(text::trim_unicode(line));
  write_stdout(duration_line(std::chrono::steady_clock::now() - started));
}

}  // namespace tamso::repl
