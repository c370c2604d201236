/*
 * Decides where a log record goes and writes it there. TuiLogLayer::write asks log_route for the
 * destinations, masks the message once, then hands it to the file writer as a formatted line and
 * to the wizard as an event. Copies of the file writer share one State, whose mutex guards the
 * buffer. Lines can stay in that buffer until it fills, so whoever ends the program must call
 * flush() last, as init_main does.
 */
#include "wizard/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "support/files.h"
#include "support/text.h"
#include "support/unique_fd.h"
#include "support/secrets.h"

namespace tamso::wizard {

namespace {

constexpr std::size_t kBufferCapacity = 8192;

// Uses localtime_r with a tm of its own because records can be formatted on several threads at
// once, and localtime would share one static result between them.
std::tm local_tm(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  return tm;
}

std::string format_tm(const std::tm& tm, const char* format) {
  char text[64];
  // strftime returns 0 when the result does not fit, which gives an empty string. The formats used
  // in this code need 19 characters.
  const std::size_t n = std::strftime(text, sizeof text, format, &tm);
  return std::string(text, n);
}

}  // namespace

std::string_view log_filter_directive(std::uint8_t verbosity) {
  switch (verbosity) {
    case 0: return "warn";
    case 1: return "info";
    case 2: return "debug";
    default: return "trace";
  }
}

log::Filter log_filter_for(std::uint8_t verbosity) {
  return log::Filter(log::parse_level(log_filter_directive(verbosity)));
}

LogRoute log_route(log::Level level, std::uint8_t verbosity) {
  using log::Level;
  const bool severe = level == Level::Warn || level == Level::Error;
  // Decided before the verbosity is looked at, so warnings and errors reach the wizard even at 0
  // and stay out of the file even at 3.
  if (severe) return {.file = false, .ui = true};
  switch (verbosity) {
    case 0: return {};
    case 1: return {.file = false, .ui = level == Level::Info};
    case 2: return {.file = level == Level::Debug, .ui = false};
    default: return {.file = true, .ui = false};
  }
}

std::string format_log_line(log::Level level, std::string_view target, std::string_view message,
                            std::chrono::system_clock::time_point time) {
  // std::tm holds whole seconds only, so the milliseconds come from the time point itself:
  // 1700000000456 % 1000 is 456. The format pads them to three digits, so 7 appears as "007".
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
  return fmt::format("[{}.{:03}] [{:<5}] {}: {}", format_tm(local_tm(time), "%Y-%m-%dT%H:%M:%S"), millis,
                     log::level_name(level), target, message);
}

struct LogFileWriter::State {
  std::filesystem::path path;
  UniqueFd fd;
  std::mutex mutex;
  std::string buffer;

  // Caller holds the mutex.
  void write_out() {
    // A write error loses the buffered lines, nothing more.
    [[maybe_unused]] const std::error_code lost = write_all(fd.get(), buffer);
    buffer.clear();
  }
};

void LogFileWriter::write_line(std::string_view line) const {
  std::lock_guard lock(state_->mutex);
  // The 1 is the line break. With 8000 bytes held, a line of 300 needs 8301, more than 8192, so
  // the old content goes out first and the line is not split between two flushes. A line larger
  // than the whole buffer is still appended, and the check below then writes it out at once.
  if (state_->buffer.size() + line.size() + 1 > kBufferCapacity) state_->write_out();
  state_->buffer.append(line);
  state_->buffer.push_back('\n');
  if (state_->buffer.size() >= kBufferCapacity) state_->write_out();
}

void LogFileWriter::flush() const {
  std::lock_guard lock(state_->mutex);
  state_->write_out();
}

const std::filesystem::path& LogFileWriter::path() const { return state_->path; }

Result<LogFileWriter> create_log_file(const std::filesystem::path& directory) {
  const std::string name = "tamso-init." + format_tm(local_tm(std::chrono::system_clock::now()), "%Y-%m-%dT%H-%M-%S") + ".log";
  std::filesystem::path path = directory.empty() ? std::filesystem::path(name) : directory / name;
  // The file may hold request details: only its owner reads it, also when an older file of the
  // same name is truncated, and a link planted under the name is not followed.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  // The mode given to open applies only to a file it creates; fchmod covers one that already
  // existed.
  if (fd.get() < 0 || ::fchmod(fd.get(), 0600) != 0) {
    const std::string reason = std::strerror(errno);
    return fail_with(Error(reason), "Failed to create log file: {}", reason);
  }
  auto state = std::make_shared<LogFileWriter::State>();
  state->path = std::move(path);
  state->fd = std::move(fd);
  state->buffer.reserve(kBufferCapacity);
  return LogFileWriter(std::move(state));
}

TuiLogLayer::TuiLogLayer(std::optional<AppEventSender> sender, std::optional<LogFileWriter> log_file,
                         std::uint8_t verbosity)
    : sender_(std::move(sender)), log_file_(std::move(log_file)), verbosity_(verbosity) {}

void TuiLogLayer::write(const log::Record& record) {
  const LogRoute route = log_route(record.level, verbosity_);
  // Leaves before the redaction when no wanted destination is present, so a dropped record costs
  // little. Below this point both destinations get the same masked text, and record.message itself
  // must not be passed on.
  if (!(route.file && log_file_) && !(route.ui && sender_)) return;
  const std::string message = redact_secrets(record.message);
  if (route.file && log_file_) log_file_->write_line(format_log_line(record.level, record.target, message));
  if (route.ui && sender_)
    sender_->send(AppEvent::LogLine{.level = record.level, .target = record.target, .message = message});
}

}  // namespace tamso::wizard
