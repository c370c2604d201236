// One frame of a 200x60 wizard screen (the Welcome banner under the help popup) through the
// terminal backend into /dev/null: a full redraw after a clear, and a diff flush where one row
// changed, as when a key is typed.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "tui/paragraph.h"
#include "tui/terminal.h"
#include "tui/terminal_backend.h"
#include "wizard/app.h"

namespace {

using namespace tamso;

// The terminal backend with a fixed size, writing to /dev/null.
class NullTerminal final : public tui::Backend {
 public:
  NullTerminal() : fd_(::open("/dev/null", O_WRONLY)), inner_(fd_) {}
  ~NullTerminal() override { ::close(fd_); }
  Result<tui::Rect> size() override { return tui::Rect{0, 0, 200, 60}; }
  Result<void> draw(std::span<const tui::CellUpdate> u) override { return inner_.draw(u); }
  Result<void> clear() override { return inner_.clear(); }
  Result<void> hide_cursor() override { return inner_.hide_cursor(); }
  Result<void> show_cursor() override { return inner_.show_cursor(); }
  Result<void> set_cursor(tui::Position p) override { return inner_.set_cursor(p); }
  Result<void> flush() override { return inner_.flush(); }

 private:
  int fd_;
  tui::TerminalBackend inner_;
};

wizard::App make_app() {
  auto [tx, rx] = unbounded_channel<wizard::AppEvent>();
  wizard::App app(std::move(tx), std::move(rx));
  app.help_visible = true;
  return app;
}

void BM_FullRedraw200x60(benchmark::State& state) {
  NullTerminal backend;
  auto terminal = tui::Terminal::create(backend).value();
  wizard::App app = make_app();
  for (auto _ : state) {
    (void)terminal.clear();
    (void)terminal.draw([&](tui::Frame& f) { app.draw(f); });
  }
}
BENCHMARK(BM_FullRedraw200x60)->Unit(benchmark::kMicrosecond);

void BM_DiffFlush200x60(benchmark::State& state) {
  NullTerminal backend;
  auto terminal = tui::Terminal::create(backend).value();
  wizard::App app = make_app();
  std::size_t turn = 0;
  for (auto _ : state) {
    ++turn;
    (void)terminal.draw([&](tui::Frame& f) {
      app.draw(f);
      f.render(tui::Paragraph{.text = tui::Text(std::string(turn % 40, 'x'))}, tui::Rect{0, 0, 200, 1});
    });
  }
}
BENCHMARK(BM_DiffFlush200x60)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
