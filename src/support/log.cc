/*
 * Turns log records into text lines and writes them to a C stream. A console sink passes each
 * record to format_record, which puts together the time stamp, level, target, message and fields,
 * and then writes the finished line under its own mutex. Level names are also read back from text
 * here, ignoring case.
 */
#include "support/log.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "support/text.h"

namespace tamso::log {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  // Reached only by a value outside the enumeration, which is then shown as INFO.
  return "INFO";
}

std::optional<Level> parse_level(std::string_view text) {
  const std::string lower = text::to_lower_ascii(text);
  if (lower == "trace") return Level::Trace;
  if (lower == "debug") return Level::Debug;
  if (lower == "info") return Level::Info;
  if (lower == "warn" || lower == "warning") return Level::Warn;
  if (lower == "error") return Level::Error;
  return std::nullopt;
}

std::string plugin_target(std::string_view plugin_name) {
  // Doubled braces are fmt's escape for single ones, so "x" gives plugin{name=x}.
  return fmt::format("plugin{{name={}}}", plugin_name);
}

namespace {

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[31m";
  }
  return "";
}

std::string timestamp(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  // Subtracting the whole seconds leaves the fraction: 1.25 s gives 1 and 250000, printed as
  // ".250000".
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch - seconds);
  std::time_t raw = seconds.count();
  std::tm utc{};
  gmtime_r(&raw, &utc);
  // tm counts years from 1900 and months from 0, so 124 and 0 print as 2024-01.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros.count());
}

}  // namespace

std::string format_record(const Record& record, bool colour) {
  std::string line = timestamp(record.time);
  const std::string_view name = level_name(record.level);
  // Level names are right-aligned to five columns so that messages line up.
  const std::string padded = fmt::format("{:>5}", name);
  // The name is padded before the colour codes go in, since their characters would count towards
  // the five columns.
  if (colour) {
    fmt::format_to(std::back_inserter(line), " {}{}\x1b[0m \x1b[2m{}:\x1b[0m {}", level_colour(record.level),
                   padded, record.target, record.message);
  } else {
    fmt::format_to(std::back_inserter(line), " {} {}: {}", padded, record.target, record.message);
  }
  for (const auto& field : record.fields) {
    if (colour) {
      fmt::format_to(std::back_inserter(line), " \x1b[3m{}\x1b[0m={}", field.name, field.value);
    } else {
      fmt::format_to(std::back_inserter(line), " {}={}", field.name, field.value);
    }
  }
  line += '\n';
  return line;
}

namespace {

class ConsoleSink final : public Sink {
 public:
  ConsoleSink(std::FILE* stream, bool colour) : stream_(stream), colour_(colour) {}
  void write(const Record& record) override {
    const std::string line = format_record(record, colour_);
    // Formatting is already done, so the lock covers only the write and the flush, and lines from
    // several threads don't mix.
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
  }

 private:
  // Not owned: the sink never closes it, so it must stay open while the sink lives.
  std::FILE* stream_;
  bool colour_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Sink> make_console_sink(std::FILE* stream, bool colour) {
  return std::make_unique<ConsoleSink>(stream, colour);
}

bool no_color_requested() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

}  // namespace tamso::log
