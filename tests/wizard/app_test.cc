// The App's global keys, the Welcome keys, the screen history with the error screen's
// save-and-restore, and the tick's spinner beside a draw that changes nothing.

#include "wizard/app.h"

#include <gtest/gtest.h>

#include <utility>

#include "app_fixture.h"
#include "tui/terminal.h"
#include "tui/test_backend.h"

namespace tamso::wizard {
namespace {

using testing::ch;
using testing::ctrl;
using testing::key;
using testing::make_app;
using tui::KeyCode;

struct Flags {
  bool quit = false;
  bool help = false;
  std::size_t screen = 0;
  std::size_t history = 0;
  bool operator==(const Flags&) const = default;
};

Flags flags_of(const App& app) { return {app.quit, app.help_visible, app.screen.index(), app.history.size()}; }

TEST(AppKeys, GlobalAndWelcomeKeys) {
  struct Case {
    const char* name;
    bool help_shown;
    std::vector<tui::KeyEvent> keys;
    Flags after;
  };
  const Case cases[] = {
      {"? shows the help", false, {ch(U'?')}, {.help = true}},
      {"? with any modifier toggles it off", true, {ch(U'?', tui::KeyModifiers::Alt)}, {}},
      {"Ctrl+X quits", false, {ctrl(U'x')}, {.quit = true}},
      {"Ctrl+X quits while the help shows", true, {ctrl(U'x')}, {.quit = true, .help = true}},
      {"a plain x does not quit", false, {ch(U'x')}, {}},
      {"Esc closes the help and nothing else", true, {key(KeyCode::Esc)}, {}},
      {"other keys are ignored while the help shows", true, {key(KeyCode::Enter), key(KeyCode::Backspace)},
       {.help = true}},
      {"Enter on Welcome opens Auth", false, {key(KeyCode::Enter)}, {.screen = 1, .history = 1}},
      {"Esc on Welcome quits", false, {key(KeyCode::Esc)}, {.quit = true}},
      {"Backspace on Welcome quits", false, {key(KeyCode::Backspace)}, {.quit = true}},
      {"other keys on Welcome do nothing", false, {ch(U'a'), key(KeyCode::Down), key(KeyCode::Tab)}, {}},
  };
  for (const Case& c : cases) {
    App app = make_app();
    app.help_visible = c.help_shown;
    for (const tui::KeyEvent& k : c.keys) app.handle_key(k);
    EXPECT_EQ(flags_of(app), c.after) << c.name;
  }
}

TEST(AppKeys, EnterOnWelcomeStartsTheStatusTaskAndOpensAFreshAuthScreen) {
  int started = 0;
  App app = make_app(Services{.auth_status = [&](AppEventSender sender) {
    ++started;
    EXPECT_TRUE(sender.send(AppEvent::ScanComplete{}));  // a live clone of the app's channel
  }});
  app.handle_key(key(KeyCode::Enter));
  EXPECT_EQ(started, 1);
  EXPECT_EQ(std::get<AuthState>(app.screen), AuthState{});
  EXPECT_EQ(std::get<AuthState>(app.screen).mode, AuthMode::Loading);
  EXPECT_TRUE(std::holds_alternative<WelcomeState>(app.history.back()));
  EXPECT_TRUE(app.rx.try_recv());
}

TEST(AppHistory, BackRestoresTheScreenAsItWasLeft) {
  App app = make_app();
  app.go_back();  // nothing to go back to
  EXPECT_TRUE(std::holds_alternative<WelcomeState>(app.screen));

  const AuthState left{.tenant_url = "https://t.example", .token = "tok", .url_cursor = 3, .focus = AuthField::Token,
                       .mode = AuthMode::Edit};
  app.screen = left;
  app.push_history();
  app.screen = OpenApiSelectState{.files = {"a.yaml"}};
  app.editing_from_review = true;
  app.go_back();
  EXPECT_EQ(std::get<AuthState>(app.screen), left);
  EXPECT_TRUE(app.history.empty());
  EXPECT_FALSE(app.editing_from_review);
}

TEST(AppHistory, CopiesInTheHistoryAreIndependent) {
  App app = make_app();
  app.screen = OpenApiSelectState{.files = {"a.yaml"}};
  app.push_history();
  std::get<OpenApiSelectState>(app.screen).files.push_back("b.yaml");
  EXPECT_EQ(std::get<OpenApiSelectState>(app.history.back()).files, std::vector<std::string>{"a.yaml"});
}

TEST(AppErrors, ErrorScreenSavesAndRestoresTheScreenItReplaced) {
  App app = make_app();
  app.screen = OpenApiSelectState{.files = {"a.yaml"}};
  app.spinner_frame = 7;
  app.show_error(ErrorInfo{.title = "Error", .message = "first"});
  EXPECT_EQ(std::get<ErrorInfo>(app.screen).message, "first");
  EXPECT_TRUE(app.needs_clear);
  EXPECT_EQ(app.spinner_frame, 0u);
  EXPECT_TRUE(app.history.empty());

  // A second error keeps the first Error screen to return to; the screen before it is lost.
  app.show_error(ErrorInfo{.title = "Error", .message = "second"});
  app.apply_recovery_option(RecoveryAction::Retry);
  EXPECT_EQ(std::get<ErrorInfo>(app.screen).message, "first");
  app.apply_recovery_option(RecoveryAction::Back);
  EXPECT_TRUE(std::holds_alternative<WelcomeState>(app.screen));  // nothing saved any more

  app.screen = OpenApiSelectState{};
  app.show_error(ErrorInfo{});
  app.apply_recovery_option(RecoveryAction::StartOver);
  EXPECT_TRUE(std::holds_alternative<WelcomeState>(app.screen));
  EXPECT_TRUE(app.screen_before_error.has_value());  // starting over keeps the saved screen
}

TEST(AppTick, TheSpinnerMovesWithTheTickWhileTheNextFrameShowsIt) {
  App app = make_app();
  app.screen = AuthState{};  // loading
  app.tick(tui::Rect{0, 0, 80, 24});
  EXPECT_EQ(app.spinner_frame, 1u);
  app.tick(tui::Rect{0, 0, 79, 24});
  EXPECT_EQ(app.spinner_frame, 1u) << "not while the terminal is too small to show it";
  app.screen = WelcomeState{};
  app.tick(tui::Rect{0, 0, 80, 24});
  EXPECT_EQ(app.spinner_frame, 1u) << "not on a screen without one";
}

TEST(AppDraw, AFrameIsDrawnFromTheStateAlone) {
  App app = make_app();
  app.screen = OpenApiSelectState{.scanning = true};
  app.working_directory = "/work/project";
  std::vector<std::string> frames;
  for (int i = 0; i < 2; ++i) {
    tui::TestBackend backend(80, 24);
    auto terminal = tui::Terminal::create(backend).value();
    ASSERT_TRUE(terminal.draw([&](tui::Frame& f) { std::as_const(app).draw(f); }));
    frames.push_back(backend.dump());
  }
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_EQ(app.spinner_frame, 0u);
  EXPECT_NE(frames[0].find("⠋ Scanning for OpenAPI files..."), std::string::npos) << frames[0];
}

}  // namespace
}  // namespace tamso::wizard
