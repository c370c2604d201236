#include "verifier/log_capture.h"

#include <mutex>
#include <optional>

#include "support/text.h"
#include "support/utf8.h"

namespace tamso::verifier {

namespace {

struct CaptureBuffer {
  std::mutex mutex;
  std::optional<std::string> content;
};

// Never destroyed: threads may log while the process ends.
CaptureBuffer& buffer() {
  static auto* instance = new CaptureBuffer();
  return *instance;
}

class CaptureSink final : public log::Sink {
 public:
  void write(const log::Record& record) override {
    const std::string line = log::format_record(record, false);
    // Zero accepted bytes means no window is open: the record is not wanted, and not an error.
    append_captured_log(line);
  }
};

}  // namespace

void start_log_capture() {
  auto& b = buffer();
  std::lock_guard lock(b.mutex);
  b.content.emplace();
}

std::string take_captured_logs() {
  auto& b = buffer();
  std::optional<std::string> taken;
  {
    std::lock_guard lock(b.mutex);
    taken.swap(b.content);
  }
  return taken ? std::move(*taken) : std::string();
}

std::size_t append_captured_log(std::span<const char> bytes) {
  const std::string_view view(bytes.data(), bytes.size());
  auto& b = buffer();
  std::lock_guard lock(b.mutex);
  if (!b.content) return 0;
  *b.content += utf8::lossy(view);
  return bytes.size();
}

std::shared_ptr<log::Sink> make_capture_sink() { return std::make_shared<CaptureSink>(); }

}  // namespace tamso::verifier
