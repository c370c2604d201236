// The main loop with scripted input: one input event per turn, key presses only, the prompt files
// on quit, errors ending the loop at once.

#include "wizard/event_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>

#include "app_fixture.h"
#include "tui/test_backend.h"

namespace tamso::wizard {
namespace {

using testing::ctrl;
using testing::make_app;

// Hands out its events one per poll; after the last one, reports `end` (an error) when set.
class ScriptedInput final : public tui::EventSource {
 public:
  ScriptedInput(std::vector<tui::Event> events, std::optional<Error> end = std::nullopt)
      : events_(events.begin(), events.end()), end_(std::move(end)) {}
  // Ignores the timeout, so tests do not wait. Once the events are used up and no error is set it
  // keeps answering false, so a script has to finish with the quit key or an error for the loop to
  // end.
  Result<bool> poll(std::chrono::milliseconds) override {
    ++polls;
    if (!events_.empty()) return true;
    if (end_) return std::unexpected(*end_);
    return false;
  }
  // Call only after poll() has returned true, since front() on an empty deque is undefined.
  tui::Event read() override {
    tui::Event e = events_.front();
    events_.pop_front();
    return e;
  }
  int polls = 0;

 private:
  std::deque<tui::Event> events_;
  std::optional<Error> end_;
};

// Holds copies of what the tests look at, because the app, input and backend end with run_loop().
struct LoopRun {
  Result<void> result;
  int prompt_writes = 0;
  int polls = 0;
  bool help_visible = false;
  std::string screen;
};

LoopRun run_loop(std::vector<tui::Event> events, std::optional<Error> end = std::nullopt,
        Result<void> prompt_result = {}, std::uint16_t width = 80, std::uint16_t height = 24) {
  tui::TestBackend backend(width, height);
  auto terminal = tui::Terminal::create(backend).value();
  ScriptedInput input(std::move(events), std::move(end));
  App app = make_app();
  LoopRun r;
  // Counts the calls in r and returns the scripted result, so a test can see both that the hook
  // ran and how its failure is passed on.
  LoopHooks hooks{.write_prompt_files = [&](const App&) {
    ++r.prompt_writes;
    return prompt_result;
  }};
  r.result = run_event_loop(terminal, input, app, hooks);
  r.polls = input.polls;
  r.help_visible = app.help_visible;
  // Taken after the loop has ended, so it shows what was drawn last.
  r.screen = backend.dump();
  return r;
}

TEST(EventLoop, QuitWritesThePromptFilesAfterTheTurn) {
  // The first key opens the help and the second still quits with the help open.
  const LoopRun r = run_loop({tui::KeyEvent::character(U'?'), ctrl(U'x')});
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.prompt_writes, 1);
  EXPECT_EQ(r.polls, 2);  // one input event per turn
  EXPECT_TRUE(r.help_visible);
  EXPECT_NE(r.screen.find("Keyboard Shortcuts"), std::string::npos);  // drawn before the second key
}

TEST(EventLoop, OnlyKeyPressesReachTheApp) {
  // The paste and both key events carry the ? that opens the help when pressed, so hidden help at
  // the end shows that they were not taken as key presses.
  tui::KeyEvent release = tui::KeyEvent::character(U'?');
  release.kind = tui::KeyKind::Release;
  tui::KeyEvent repeat = release;
  repeat.kind = tui::KeyKind::Repeat;
  const LoopRun r = run_loop({tui::PasteEvent{"?"}, release, repeat, tui::FocusEvent{true}, tui::ResizeEvent{100, 30}, ctrl(U'x')});
  ASSERT_TRUE(r.result);
  EXPECT_FALSE(r.help_visible);
}

TEST(EventLoop, ErrorsEndTheLoopWithoutPromptFiles) {
  // The ? is read in the first turn and the error comes from the second poll. The loop ends
  // without a quit, so the hook must not have run.
  const LoopRun input_error = run_loop({tui::KeyEvent::character(U'?')}, Error("Failed to read terminal input: EIO"));
  ASSERT_FALSE(input_error.result);
  EXPECT_EQ(input_error.result.error().message(), "Failed to read terminal input: EIO");
  EXPECT_EQ(input_error.prompt_writes, 0);

  // Here the quit itself works, and the error of the hook becomes the result of the loop.
  const LoopRun prompt_error = run_loop({ctrl(U'x')}, std::nullopt, std::unexpected(Error("Failed to write prompt file")));
  ASSERT_FALSE(prompt_error.result);
  EXPECT_EQ(prompt_error.result.error().message(), "Failed to write prompt file");
}

TEST(EventLoop, StartsThePluginScanOnItsOwnThread) {
  tui::TestBackend backend(80, 24);
  auto terminal = tui::Terminal::create(backend).value();
  ScriptedInput input({ctrl(U'x')});
  App app = make_app();
  std::promise<std::thread::id> scanned;
  LoopHooks hooks{.plugin_scan = [&](AppEventSender sender) {
    sender.send(AppEvent::PluginsScanned{});
    scanned.set_value(std::this_thread::get_id());
  }};
  ASSERT_TRUE(run_event_loop(terminal, input, app, hooks));
  // get() waits for the scan to report its thread, so the test does not depend on whether the scan
  // or the quit key comes first.
  EXPECT_NE(scanned.get_future().get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace tamso::wizard
