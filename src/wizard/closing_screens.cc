/*
 * Draws the last screens of the wizard: a running test, the closing summary and an error. The
 * render functions split their area into rows, fill them from a state they only read, and end with
 * the key hints. Small text helpers turn a progress value, a log or a message into strings, which
 * the screens then put in styles and boxes. Nothing is kept between frames, so the spinner moves
 * only when the caller passes a new number.
 */
#include "wizard/closing_screens.h"

#include <fmt/format.h>

#include <algorithm>

#include "support/text.h"
#include "support/utf8.h"
#include "tui/block.h"
#include "tui/layout.h"
#include "tui/paragraph.h"
#include "wizard/auth_screen.h"
#include "wizard/help.h"

// TAMSO_DOCS_URL and TAMSO_SKILLS_URL come from the build settings (src/wizard/CMakeLists.txt).

namespace tamso::wizard {

using namespace tui;

namespace {

const Style kDim = Style::fg_of(Named::DarkGray);
const Style kLink = Style::fg_of(Named::Cyan).underline();

Block box(std::optional<Line> title = std::nullopt) {
  return Block{.borders = Borders::All, .style = Style::fg_of(Named::White), .title = std::move(title)};
}

double clamped(double progress) { return std::clamp(progress, 0.0, 1.0); }

// The finished states return at once with a fixed mark; the three running states leave the switch
// and share one layout of spinner, space and text.
Line status_line(const ExecutionStatus& status, std::uint64_t spinner) {
  using K = ExecutionStatus::Kind;
  switch (status.kind) {
    case K::Completed: return Line(Span("✓ Execution completed successfully", Style::fg_of(Named::Green).bold()));
    case K::Failed:
      return Line(Span("✗ Execution failed: " + status.message, Style::fg_of(Named::Red).bold()));
    case K::Preparing:
    case K::Generating:
    case K::Executing: break;
  }
  const char* text = status.kind == K::Preparing    ? "Preparing test environment..."
                     : status.kind == K::Generating ? "Generating test case..."
                                                    : "Executing test...";
  return Line({Span(std::string(spinner_symbol(spinner)), Style::fg_of(Named::Cyan)), Span(" "),
               Span(text, Style::fg_of(Named::Yellow))});
}

}  // namespace

std::string progress_bar(double progress) {
  // The cast drops the fraction, so the last cell fills only at 1.0: 0.999 gives 49.95, which is
  // 49 cells.
  const auto filled = static_cast<std::size_t>(50 * clamped(progress));
  std::string bar = "[";
  for (std::size_t i = 0; i < 50; ++i) bar += i < filled ? "█" : "░";
  return bar + "]";
}

std::string progress_percent(double progress) {
  return fmt::format("{}%", static_cast<int>(clamped(progress) * 100));
}

std::vector<std::string> visible_log(const std::vector<std::string>& log, std::size_t height) {
  if (log.size() <= height) return log;
  // The log is longer than height here, so the subtraction cannot pass its start. Ten lines and a
  // height of 3 give the last three; a height of 0 gives none.
  return {log.end() - static_cast<std::ptrdiff_t>(height), log.end()};
}

std::vector<std::string> message_lines(std::string_view message) {
  std::vector<std::string> lines;
  // Each pass cuts one line off the front. "a\r\n\nb\n" gives "a", "" and "b": nothing remains
  // after the last feed, so the loop ends without adding a fourth.
  while (!message.empty()) {
    const std::size_t end = message.find('\n');
    std::string_view line = message.substr(0, end);
    // Only a carriage return that belongs to a line feed goes; one at the very end of the text is
    // kept.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    // Without this exit the next line would add 1 to npos, which wraps to 0, and the loop would
    // not advance.
    if (end == std::string_view::npos) break;
    message.remove_prefix(end + 1);
  }
  return lines;
}

void render_test_execution(Frame& frame, const Rect& area, const TestExecutionState& state, std::uint64_t spinner) {
  const StandardAreas areas = standard_layout(area, 3, {Length(5), Min(0)});
  render_header(frame, areas.header, Line(Span("Executing Test", Style::fg_of(Named::Cyan).bold())));
  // The status box takes the rows the standard layout keeps for the step line.
  frame.render(Paragraph{.text = Text(status_line(state.status, spinner)), .block = box(), .alignment = Alignment::Center},
               areas.steps);
  const std::vector<Line> progress{Line(""), Line(Span(progress_bar(state.progress), Style::fg_of(Named::Cyan))),
                                   Line(progress_percent(state.progress))};
  frame.render(Paragraph{.text = Text(progress), .block = box(Line("Progress")), .alignment = Alignment::Center},
               areas.body[0]);
  const Block output = box(Line("Output"));
  std::vector<Line> lines;
  // The height is taken inside the borders, so the newest line lands on the last visible row
  // instead of being cut off.
  for (const std::string& line : visible_log(state.log, output.inner(areas.body[1]).height)) lines.emplace_back(line);
  if (lines.empty()) lines.emplace_back("");
  frame.render(Paragraph{.text = Text(std::move(lines)), .block = output}, areas.body[1]);
  render_help_bar(frame, areas.help_bar, {}, {{"␛/⌫", "Cancel"}, {"^X", "Exit"}});
}

void render_completion(Frame& frame, const Rect& area, const CompletionState& state, const StepList& steps) {
  // Indices into rows are the same as into areas.body. The heights before the final Min(0) add up
  // to 19: seven single rows, the command box of 3, then 1, 1, 1, 2, 1 and 3.
  std::vector<Constraint> rows(7, Length(1));
  rows.insert(rows.end(), {Length(3), Length(1), Length(1), Length(1), Length(2), Length(1), Length(3), Min(0)});
  // On a short terminal empty rows go first, so the prompt-file lines at the bottom stay readable.
  const std::size_t chrome = 6 + (steps.empty() ? 0u : 1u);  // header, step line, help bar
  const std::size_t room = area.height > chrome ? area.height - chrome : 0;
  std::size_t needed = 19;
  // These are the indices of the empty rows, in the order they are given up. With 24 terminal rows
  // and a step line, chrome is 7 and room 17, so rows 0 and 5 collapse and the other three stay. A
  // change to the rows above also means updating this list, the 19 and the numbers passed to put.
  for (const std::size_t blank : std::initializer_list<std::size_t>{0, 5, 8, 12, 2}) {
    if (needed <= room) break;
    // The row gets zero height rather than being erased, so the later indices keep their meaning.
    rows[blank] = Length(0);
    --needed;
  }
  const StandardAreas areas = standard_layout(area, steps.empty() ? 0 : 1, rows);
  render_header(frame, areas.header, Line(Span("Setup Complete", Style::fg_of(Named::Cyan).bold())));
  render_step_line(frame, areas.steps, steps);
  // Row n of the body is areas.body[n - 2]: rows 0 and 1 are the header and the step line.
  const auto put = [&](std::size_t row, Text text) { frame.render(Paragraph{.text = std::move(text)}, areas.body[row - 2]); };
  put(3, Line(Span("  You now have Tamso set up!", Style::fg_of(Named::Green).bold())));
  put(5, Line(Span("  Your test case has been saved to:", kDim)));
  const std::string testcase_path = state.review.testcase_path.value_or("");
  put(6, Line(Span("  " + testcase_path, Style::fg_of(Named::White))));
  put(8, Line(Span("  Run tests again with:", kDim)));
  const std::string command = fmt::format("  tamso verify -u {} -f {}", state.review.draft.server_url, testcase_path);
  frame.render(Paragraph{.text = Text(Line(Span(command, Style::fg_of(Named::Cyan)))),
                         .block = box()},
               areas.body[7]);
  put(11, Line(Span("  To work more with Tamso:", kDim)));
  // TAMSO_DOCS_URL must expand to a string literal, because the compiler joins it with the text
  // after it.
  put(12, Line({Span("  • Documentation: "), Span(TAMSO_DOCS_URL "/tutorials", kLink)}));
  put(13, Text(std::vector<Line>{Line({Span("  • Use the "), Span("tamso skill.md"), Span(" with AI assistants for continued help")}),
                                 Line({Span("    ("), Span(TAMSO_SKILLS_URL, kLink), Span(")")})}));
  put(15, Text(std::vector<Line>{Line(Span("  AI prompt files will be saved on exit:", kDim)),
                                 Line(Span("    • tamso-generate-tests.prompt.md", kDim)),
                                 Line(Span("    • tamso-fix-tests.prompt.md (on test failure)", kDim))}));
  render_help_bar(frame, areas.help_bar, {}, {{"␛/⌫", "Back"}, {"^X", "Exit"}});
}

void render_error(Frame& frame, const Rect& area, const ErrorInfo& error) {
  // The options row keeps its height even when there are no options, so the message box has the
  // same size either way.
  const auto rows = vertical(area, {Length(3), Min(10), Length(5), Length(1)});
  const Style red = Style::fg_of(Named::Red).bold();
  render_header(frame, rows[0], Line({Span("✗ ", red), Span(error.title, red)}));
  std::vector<Line> lines{Line("")};
  for (const std::string& line : message_lines(error.message)) lines.emplace_back(line);
  // The details say what to fix; they follow the message after an empty line.
  if (error.details && !error.details->empty()) {
    lines.emplace_back("");
    for (const std::string& line : message_lines(*error.details)) lines.emplace_back(Span(line, kDim));
  }
  frame.render(Paragraph{.text = Text(std::move(lines)), .block = box(), .wrap = Wrap{.trim = true}}, rows[1]);
  if (!error.recovery_options.empty()) {
    std::vector<Line> options{Line("")};
    for (const RecoveryOption& option : error.recovery_options) {
      std::string key;
      utf8::append(key, option.key);
      options.emplace_back(std::vector<Span>{Span(" " + key + " ", Style::fg_of(Named::Black).with_bg(Named::White).bold()),
                                             Span(" " + option.label + " ")});
    }
    frame.render(Paragraph{.text = Text(std::move(options)), .block = box(Line("Recovery Options")),
                           .alignment = Alignment::Center},
                 rows[2]);
  }
  render_help_bar(frame, rows[3], {}, {{"␛/⌫", "Back"}, {"^X", "Exit"}});
}

}  // namespace tamso::wizard
