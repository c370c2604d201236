// Whole frames drawn on the in-memory backend: the minimum size, Welcome's banner and help bar,
// the header and step line, and the help popup.

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "tui/terminal.h"
#include "tui/test_backend.h"
#include "wizard/frame.h"
#include "wizard/help.h"
#include "wizard/welcome.h"

namespace tamso::wizard {
namespace {

using testing::make_app;
using tui::Named;
using tui::Rgb;

tui::TestBackend draw(App& app, std::uint16_t width, std::uint16_t height) {
  tui::TestBackend backend(width, height);
  auto terminal = tui::Terminal::create(backend).value();
  EXPECT_TRUE(terminal.draw([&](tui::Frame& f) { app.draw(f); }));
  return backend;
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string trimmed(const std::string& line) {
  const std::size_t end = line.find_last_not_of(' ');
  return end == std::string::npos ? "" : line.substr(0, end + 1);
}

TEST(Frame, BelowTheMinimumSizeOnlyTheMessageShows) {
  struct Case {
    std::uint16_t width, height;
    bool help;
  };
  for (const Case c : {Case{79, 40, false}, Case{100, 23, false}, Case{79, 40, true}, Case{80, 23, true}}) {
    App app = make_app();
    app.help_visible = c.help;
    const auto lines = draw(app, c.width, c.height).lines();
    const std::size_t first = (c.width - 18) / 2, second = (c.width - 19) / 2;
    EXPECT_EQ(trimmed(lines[0]), std::string(first, ' ') + "Terminal too small") << c.width << "x" << c.height;
    EXPECT_EQ(trimmed(lines[1]), std::string(second, ' ') + "Minimum size: 80x24");
    for (std::size_t y = 2; y < lines.size(); ++y) EXPECT_EQ(trimmed(lines[y]), "") << "row " << y;
  }
  App app = make_app();
  EXPECT_EQ(draw(app, 1, 1).lines(), std::vector<std::string>{"T"});  // a 1x1 window draws what fits
}

TEST(Frame, WelcomeCentresTheSlantedBannerAndTheTagline) {
  App app = make_app();
  const tui::TestBackend backend = draw(app, 80, 24);
  const auto lines = backend.lines();
  // 21 body rows: 6 blank, 7 banner rows, the tagline, 7 blank; 12 columns left of the banner, 13 right.
  for (std::size_t y = 0; y < 6; ++y) EXPECT_EQ(trimmed(lines[y]), "");
  for (std::size_t i = 0; i < 7; ++i) {
    const std::string pad = i < 3 ? (i == 0 ? "░" : "▒") : (i < 6 ? "▓" : "█");
    EXPECT_EQ(lines[6 + i], std::string(12, ' ') + repeat(pad, 6 - i) + BANNER_ROWS[i] + repeat(pad, i) +
                                std::string(13, ' '))
        << "banner row " << i;
  }
  EXPECT_EQ(trimmed(lines[13]), std::string(18, ' ') + std::string(TAGLINE));
  for (std::size_t y = 14; y < 21; ++y) EXPECT_EQ(trimmed(lines[y]), "");
  EXPECT_EQ(backend.screen().at(12, 6).fg, tui::Color(Rgb{140, 60, 0}));
  EXPECT_EQ(backend.screen().at(66, 12).fg, tui::Color(Rgb{255, 230, 90}));
  EXPECT_EQ(backend.screen().at(20, 13).fg, tui::Color(Named::Reset));  // the tagline is unstyled

  // The right hints take 20 columns flush against the right edge, keys black on white and bold.
  EXPECT_EQ(lines[21], std::string(60, ' ') + " ⏎  Start  ^X  Exit ");
  for (std::uint16_t x : {60, 62, 70, 73}) {
    EXPECT_EQ(backend.screen().at(x, 21).style(),
              (tui::Style{.fg = Named::Black, .bg = Named::White, .add = tui::Modifier::Bold}))
        << x;
  }
  EXPECT_EQ(backend.screen().at(63, 21).style(), (tui::Style{.fg = Named::Reset, .bg = Named::Reset}));
  EXPECT_EQ(trimmed(lines[22]) + trimmed(lines[23]), "");
}

TEST(Banner, EveryLineIsSlantedToTheTotalWidth) {
  const auto lines = render_banner_lines(BANNER_ROWS);
  ASSERT_EQ(lines.size(), 7u);
  for (const auto& line : lines) EXPECT_EQ(line.spans.size(), 55u);
  EXPECT_EQ(lines[0].spans[6].content, "░");
  EXPECT_EQ(lines[0].spans[0].style.fg, tui::Color(Rgb{140, 60, 0}));
  EXPECT_EQ(lines[0].spans[54].style.fg, tui::Color(Rgb{210, 110, 0}));
  EXPECT_EQ(lines[6].spans[0].style.fg, tui::Color(Rgb{245, 170, 20}));
  // A row without a shade character is padded with the light shade.
  const tui::Line plain = banner_line_fold(0, "ab", 3, 4);
  EXPECT_EQ(plain.plain(), "░░ab");
}

TEST(Frame, StepStatesFollowTheScreenAndTheReviewEdit) {
  using S = StepState;
  auto review_with_results = ReviewState{};
  review_with_results.results = std::make_shared<const verifier::VerificationRun>();
  struct Case {
    const char* name;
    Screen screen;
    bool editing;
    std::vector<StepState> states;
  };
  const std::vector<Case> cases = {
      {"file selection", OpenApiSelectState{}, false, {S::Done, S::Current, S::Pending, S::Pending, S::Pending, S::Pending, S::Pending, S::Pending, S::Pending}},
      {"review before a run", ReviewState{}, false, {S::Done, S::Done, S::Done, S::Done, S::Done, S::Done, S::Current, S::Pending, S::Pending}},
      {"review after a run", review_with_results, false, {S::Done, S::Done, S::Done, S::Done, S::Done, S::Done, S::Current, S::Available, S::Pending}},
      {"server edited from review", ServerConfigState{}, true, {S::Done, S::Done, S::Done, S::Done, S::Done, S::Current, S::Available, S::Pending, S::Pending}},
      {"endpoint edited from review", EndpointSelectState{}, true, {S::Done, S::Done, S::Current, S::Done, S::Done, S::Done, S::Available, S::Pending, S::Pending}},
      {"completion", CompletionState{}, false, {S::Done, S::Done, S::Done, S::Done, S::Done, S::Done, S::Done, S::Current, S::Done}},
      {"welcome", WelcomeState{}, false, {}},
      {"test execution", TestExecutionState{}, false, {}},
      {"error", ErrorInfo{}, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<StepState> states;
    for (const auto& [name, state] : build_step_list(c.screen, c.editing)) states.push_back(state);
    EXPECT_EQ(states, c.states) << c.name;
  }
}

TEST(Frame, StepLineSpellsIconsNamesAndSeparators) {
  tui::Buffer buf(tui::Rect{0, 0, 200, 1});
  tui::Frame frame(buf);
  render_step_line(frame, buf.area(), build_step_list(OpenApiSelectState{}, false));
  EXPECT_EQ(trimmed(buf.line_text(0)),
            " ✓ Auth › ● File › · Endpoint › · Params › · Plugins › · Server › · Review › · Verify › · Next Steps");
  EXPECT_EQ(buf.at(1, 0).fg, tui::Color(Named::Green));
  EXPECT_EQ(buf.at(7, 0).fg, tui::Color(Named::DarkGray));  // the separator
  EXPECT_EQ(buf.at(10, 0).style(), (tui::Style{.fg = Named::Cyan, .bg = Named::Reset, .add = tui::Modifier::Bold}));

  tui::Buffer empty(tui::Rect{0, 0, 5, 1});
  tui::Frame empty_frame(empty);
  render_step_line(empty_frame, empty.area(), {});
  EXPECT_EQ(empty.line_text(0), "     ");
}

TEST(Frame, StandardScreensHaveTheHeaderBoxAndTheProductWord) {
  App app = make_app();
  app.screen = AuthState{};
  const tui::TestBackend backend = draw(app, 80, 24);
  const auto lines = backend.lines();
  EXPECT_EQ(lines[0], "┌" + repeat("─", 78) + "┐");
  EXPECT_EQ(lines[1], "│TAMSO" + std::string(24, ' ') + "Authentication Setup" + std::string(29, ' ') + "│");
  EXPECT_EQ(lines[2], "└" + repeat("─", 78) + "┘");
  EXPECT_TRUE(lines[3].starts_with(" ● Auth › · File › ")) << lines[3];
  EXPECT_EQ(backend.screen().at(0, 0).fg, tui::Color(Named::White));
  EXPECT_EQ(backend.screen().at(1, 1).style(), (tui::Style{.fg = Rgb{210, 110, 0}, .bg = Named::Reset, .add = tui::Modifier::Bold}));
  EXPECT_EQ(backend.screen().at(5, 1).fg, tui::Color(Rgb{140, 190, 255}));
  EXPECT_EQ(backend.screen().at(30, 1).style(), (tui::Style{.fg = Named::Cyan, .bg = Named::Reset, .add = tui::Modifier::Bold}));

  // Test execution has a header but no step line; the Welcome screen has neither.
  app.screen = TestExecutionState{};
  EXPECT_EQ(draw(app, 80, 24).lines()[3].find("Auth"), std::string::npos);
}

TEST(HelpOverlay, CoversTheMiddleOfTheFrameWithTheScreensKeys) {
  App app = make_app();
  app.help_visible = true;
  const tui::TestBackend backend = draw(app, 80, 24);
  const auto lines = backend.lines();
  // 60% of 80 columns from column 16, 80% of 24 rows (19) from row 2.
  EXPECT_EQ(lines[2].substr(0, 16), std::string(16, ' '));
  EXPECT_EQ(trimmed(lines[2]).substr(16), "┌" + repeat("─", 20) + " Help " + repeat("─", 20) + "┐");
  EXPECT_EQ(backend.screen().at(16, 2).fg, tui::Color(Named::Cyan));
  const std::vector<std::string> inner = {
      "",       "Keyboard Shortcuts", "",      "Global:", " ^X    Exit application", "  ?    Toggle this help",
      " Esc   Close this help", "", "Current Screen:", "    ⏎    Start", ""};
  for (std::size_t i = 0; i < inner.size(); ++i) {
    std::string row = lines[3 + i];
    // The row between the popup's borders.
    const std::size_t left = row.find("│");
    const std::size_t right = row.rfind("│");
    EXPECT_EQ(trimmed(row.substr(left + 3, right - left - 3)), inner[i]) << "popup row " << i;
  }
  EXPECT_EQ(lines[20].find("└"), 16u);  // bottom border on the popup's last row
  EXPECT_EQ(backend.screen().at(17, 7).style(), (tui::Style{.fg = Named::Black, .bg = Named::White, .add = tui::Modifier::Bold}));

  app.screen = TestExecutionState{};
  const auto running = draw(app, 80, 24).lines();
  EXPECT_NE(running[12].find("  (wait)  Test is running..."), std::string::npos);  // a 6-character key shows whole
}

TEST(HelpEntries, FollowTheScreenState) {
  struct Case {
    const char* name;
    Screen screen;
    Hints entries;
  };
  const std::vector<Case> cases = {
      {"auth loading", AuthState{}, {{"␛", "Back"}}},
      {"auth status without a login", AuthState{.mode = AuthMode::Status},
       {{"u", "Update Credentials"}, {"c", "Copy Config"}, {"␛", "Back"}}},
      {"auth editing on the snippet", AuthState{.snippet_focus = true, .mode = AuthMode::Edit},
       {{"⏎", "Continue"}, {"↹", "Switch Field"}, {"␛", "Back"}, {"c", "Copy Config"}}},
      {"scanning", OpenApiSelectState{.scanning = true}, {{"␛", "Back"}}},
      {"no file found", OpenApiSelectState{}, {{"r", "Retry Scan"}, {"␛", "Back"}}},
      {"files found", OpenApiSelectState{.files = {"a.yaml"}},
       {{"↑↓", "Navigate"}, {"⏎", "Select"}, {"PgUp/PgDn", "Scroll preview"}, {"␛", "Back"}}},
      {"endpoint list", EndpointSelectState{},
       {{"↑↓", "Endpoints"}, {"↹/←→", "Switch Panel"}, {"⏎", "Continue"}, {"␛", "Back"}, {"type", "Filter endpoints"},
        {"⌫", "Delete filter character"}, {"PgUp/PgDn", "Scroll details"}}},
      {"review, results focused", ReviewState{.area = ReviewArea::Results}, {{"↑↓", "Navigate"}, {"↹/←→", "Switch Panel"}, {"␛", "Back"}}},
      {"review, continue row", ReviewState{.item = ReviewEntry::Continue}, {{"↑↓", "Navigate"}, {"↹/←→", "Switch Panel"}, {"⏎", "Done"}, {"␛", "Back"}}},
      {"server without suggestions", ServerConfigState{},
       {{"⏎", "Continue"}, {"␛", "Back"}, {"a-z", "Type URL"}, {"⌫", "Delete character"}, {"←→", "Move cursor"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(help_entries(c.screen), c.entries) << c.name;
}

}  // namespace
}  // namespace tamso::wizard
