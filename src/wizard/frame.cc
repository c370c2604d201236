/*
 * Derives from the current `Screen` what the wizard's frames have in common: a step list, a header
 * box, row areas, a title and a spinner flag. `build_step_list` gives each step a state, and
 * `render_step_line` takes that list, picks the run of steps that fits the width and draws it with
 * the looks chosen per state. Functions here keep no state between calls, so a frame depends on
 * the arguments alone. The `std::visit` calls name every screen type without a fallback, so a new
 * screen type does not compile until each of them handles it.
 */
#include "wizard/frame.h"

#include <algorithm>

#include "tui/block.h"
#include "tui/paragraph.h"
#include "wizard/overloaded.h"

namespace tamso::wizard {

using namespace tui;

namespace {

// `icon` is a view that owns nothing. `look` fills it from string literals, which live as long as
// the program.
struct StepLook {
  std::string_view icon;
  Style style;
};

// Pending and Available share one colour, so only the icon tells them apart. Available leaves the
// switch by `break`, which gives the function a return on every path.
StepLook look(StepState state) {
  switch (state) {
    case StepState::Done: return {"✓", Style::fg_of(Named::Green)};
    case StepState::Current: return {"●", Style::fg_of(Named::Cyan).bold()};
    case StepState::Pending: return {"·", Style::fg_of(Named::DarkGray)};
    case StepState::Available: break;
  }
  return {"○", Style::fg_of(Named::DarkGray)};
}

// With `current` 3 while editing, steps 0 to 2 are Done, 3 is Current, 4 and 5 are Done, 6 is
// Available, and 7 and 8 stay Pending. With `current` 6 and results present, step 7 becomes
// Available as well.
StepList steps_from(std::size_t current, bool has_results, bool editing) {
  StepList steps;
  for (std::size_t i = 0; i < std::size(WIZARD_STEPS); ++i) {
    StepState state = StepState::Pending;
    // The first matching test wins, so the order counts: on the review screen itself step 6 is
    // Current, although the editing rule further down would call it Available. The literals 6 and
    // 7 are the positions of "Review" and "Verify" in `WIZARD_STEPS` and must move with them.
    if (i < current) state = StepState::Done;
    else if (i == current) state = StepState::Current;
    else if (editing && i < 6) state = StepState::Done;
    else if (editing && i == 6) state = StepState::Available;
    else if (i == 7 && has_results) state = StepState::Available;
    steps.emplace_back(WIZARD_STEPS[i], state);
  }
  return steps;
}

}  // namespace

// Each screen type maps to its index in `WIZARD_STEPS`. An empty list makes `render_step_line`
// draw nothing.
StepList build_step_list(const Screen& screen, bool editing_from_review) {
  const auto at = [&](std::size_t current) { return steps_from(current, false, editing_from_review); };
  return std::visit(Overloaded{
                        [](const WelcomeState&) { return StepList{}; },
                        [&](const AuthState&) { return at(0); },
                        [&](const OpenApiSelectState&) { return at(1); },
                        [&](const EndpointSelectState&) { return at(2); },
                        [&](const ParamInputState&) { return at(3); },
                        [&](const PluginConfigState&) { return at(4); },
                        [&](const ServerConfigState&) { return at(5); },
                        [&](const ReviewState& review) {
                          // Only the review screen can hold results, so `at`, which passes false
                          // for them, does not serve here.
                          return steps_from(6, review.results != nullptr, editing_from_review);
                        },
                        [](const TestExecutionState&) { return StepList{}; },
                        [](const CompletionState&) {
                          StepList steps;
                          for (std::string_view name : WIZARD_STEPS)
                            steps.emplace_back(name, name == "Verify" ? StepState::Current : StepState::Done);
                          return steps;
                        },
                        [](const ErrorInfo&) { return StepList{}; },
                    },
                    screen);
}

// With three rows, the borders leave one inner row, which the title and the product word share.
// The word is drawn last, so its letters replace whatever a very long title put in those columns.
void render_header(Frame& frame, const Rect& area, const Line& title) {
  const Block box{.borders = Borders::All, .style = Style::fg_of(Named::White)};
  frame.render(box, area);
  const Rect inner = box.inner(area);
  frame.render(Paragraph{.text = Text(title), .alignment = Alignment::Center}, inner);
  const auto parts = horizontal(inner, {Length(6), Min(0)});
  // One colour per letter: this table, the loop bound 5 and the literal "TAMSO" must change
  // together. Each letter is its own span because a span carries a single style.
  static const Rgb kLetters[] = {{210, 110, 0}, {230, 150, 10}, {245, 195, 40}, {200, 220, 255}, {140, 190, 255}};
  Line word;
  for (std::size_t i = 0; i < 5; ++i)
    word.spans.emplace_back(std::string(1, "TAMSO"[i]), Style::fg_of(kLetters[i]).bold());
  frame.render(Paragraph{.text = Text(word)}, parts[0]);
}

namespace {

// `visible_steps` measures this text and `render_step_line` draws it, so both must go through here
// for the widths to agree.
std::string step_label(const StepList& steps, std::size_t i) {
  return std::string(look(steps[i].second).icon) + " " + std::string(steps[i].first);
}

// The steps [first, last] that fit in `width` columns around the current step, which stays whole
// with its neighbours; "… › " and " › …" mark the cut ends.
std::pair<std::size_t, std::size_t> visible_steps(const StepList& steps, std::size_t width) {
  // `steps` must not be empty, or `n - 1` below would wrap around. `render_step_line` returns
  // early in that case.
  const std::size_t n = steps.size();
  const auto current_at = std::find_if(steps.begin(), steps.end(), [](const auto& s) { return s.second == StepState::Current; });
  const std::size_t current = current_at == steps.end() ? 0 : static_cast<std::size_t>(current_at - steps.begin());
  // Counts the leading space, 4 columns for each cut end and 3 for each separator. Steps 2 to 4
  // with both ends cut take 1 + 4 + 4 + (10 + 8 + 9) + 2 * 3 = 42 columns. `Span::width` is used
  // because the icons are multi-byte, so a byte count would be too large.
  const auto columns = [&](std::size_t first, std::size_t last) {
    std::size_t w = 1 + (first > 0 ? 4 : 0) + (last + 1 < n ? 4 : 0);
    for (std::size_t i = first; i <= last; ++i) w += Span(step_label(steps, i)).width() + (i > first ? 3 : 0);
    return w;
  };
  // The starting window is clamped to the list but not tested against `width`, which is what keeps
  // the neighbours in view.
  std::size_t first = current > 0 ? current - 1 : 0, last = std::min(current + 1, n - 1);
  // Each pass tries one step on the right, then one on the left, and the loop ends when neither
  // fits. At 80 columns with step 0 current, the window grows to steps 0 to 6, which take 78
  // columns; adding step 7 would need 89. The whole list needs 100.
  for (bool grew = true; grew;) {
    grew = false;
    if (last + 1 < n && columns(first, last + 1) <= width) {
      ++last;
      grew = true;
    }
    if (first > 0 && columns(first - 1, last) <= width) {
      --first;
      grew = true;
    }
  }
  return {first, last};
}

}  // namespace

void render_step_line(Frame& frame, const Rect& area, const StepList& steps) {
  if (steps.empty()) return;
  Line line;
  line.spans.emplace_back(" ");
  const Style separator = Style::fg_of(Named::DarkGray);
  const auto [first, last] = visible_steps(steps, area.width);
  if (first > 0) line.spans.emplace_back("…", separator);
  for (std::size_t i = first; i <= last; ++i) {
    // The test is against 0 and not `first`, so a cut line also gets a separator between "…" and
    // its first step. `columns` counts on that.
    if (i > 0) line.spans.emplace_back(" › ", separator);
    line.spans.emplace_back(step_label(steps, i), look(steps[i].second).style);
  }
  if (last + 1 < steps.size()) line.spans.insert(line.spans.end(), {Span(" › ", separator), Span("…", separator)});
  frame.render(Paragraph{.text = Text(line)}, area);
}

// "One \r\n\r\n  two" becomes "One two". Breaks at the very start or end leave nothing behind, and
// runs of spaces away from a break are kept.
std::string joined_lines(std::string_view text) {
  std::string out;
  bool pending_break = false;
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      pending_break = true;
      continue;
    }
    // Blank lines (paragraph breaks) and the spaces around a break collapse into the one space.
    if (pending_break && c == ' ') continue;
    // The space is added only once a further character arrives, which is why a trailing break adds
    // none.
    if (pending_break && !out.empty() && out.back() != ' ') out += ' ';
    pending_break = false;
    out += c;
  }
  return out;
}

// The pane's text and block must be set before the call, since both decide the row count. With 30
// wrapped rows in a pane 10 high, a `wanted` of 25 becomes 20.
void scroll_pane(Paragraph& pane, const Rect& area, std::size_t wanted) {
  const Rect inner = pane.block ? pane.block->inner(area) : area;
  const std::size_t rows = pane.line_count(inner.width);
  // Text shorter than the pane gives 0; the plain subtraction would wrap around.
  const std::size_t last = rows > inner.height ? rows - inner.height : 0;
  // The 0xFFFF cap keeps the cast from wrapping: 65536 would otherwise turn into 0 and jump to the
  // top.
  pane.scroll_y = static_cast<std::uint16_t>(std::min<std::size_t>({wanted, last, 0xFFFF}));
}

// The help bar is split off first, so `rows` share only what remains. An area 24 rows high with
// one step row leaves 24 - 3 - 3 - 1 = 17 for them.
StandardAreas standard_layout(const Rect& area, std::uint16_t step_rows, std::vector<Constraint> rows) {
  const auto outer = vertical(area, {Min(0), Length(3)});
  std::vector<Constraint> constraints{Length(3), Length(step_rows)};
  constraints.insert(constraints.end(), rows.begin(), rows.end());
  auto body = split(outer[0], Direction::Vertical, constraints);
  StandardAreas areas{.header = body[0], .steps = body[1], .help_bar = outer[1]};
  // The first two areas are the header and the step line; dropping them makes `body[i]` the area
  // of `rows[i]`.
  areas.body.assign(body.begin() + 2, body.end());
  return areas;
}

std::string_view screen_title(const Screen& screen) {
  using Title = std::string_view;
  // Every lambda returns `Title` because `std::visit` needs one common return type. The views
  // point to literals, so a caller may keep them.
  return std::visit(Overloaded{
                        [](const WelcomeState&) { return Title(""); },
                        [](const AuthState&) { return Title("Authentication Setup"); },
                        [](const OpenApiSelectState&) { return Title("Select OpenAPI Specification"); },
                        [](const EndpointSelectState&) { return Title("Select API Endpoint"); },
                        [](const ParamInputState&) { return Title("Parameter Input"); },
                        [](const PluginConfigState&) { return Title("Configure Plugins & Test Data"); },
                        [](const ServerConfigState&) { return Title("Configure Server URL"); },
                        [](const ReviewState&) { return Title("Review Configuration"); },
                        [](const TestExecutionState&) { return Title("Executing Test"); },
                        [](const CompletionState&) { return Title("Setup Complete"); },
                        [](const ErrorInfo&) { return Title(""); },
                    },
                    screen);
}

bool shows_spinner(const Screen& screen) {
  return std::visit(
      Overloaded{
          [](const WelcomeState&) { return false; },
          [](const AuthState& auth) {
            // The state of the credential check counts only in Edit mode; in other modes a check
            // marked Checking shows no spinner.
            return auth.mode == AuthMode::Loading ||
                   (auth.mode == AuthMode::Edit && auth.check.kind == CredentialCheck::Kind::Checking);
          },
          [](const OpenApiSelectState& files) { return files.files.empty() && files.scanning; },
          [](const EndpointSelectState&) { return false; },
          [](const ParamInputState&) { return false; },
          [](const PluginConfigState& plugins) { return !plugins.loaded; },
          [](const ServerConfigState& server) {
            // A URL error takes precedence: the spinner stays off even while the status still says
            // Checking.
            return !server.url_error && server.server_status == ServerStatus::Checking;
          },
          [](const ReviewState&) { return false; },
          [](const TestExecutionState& execution) {
            // There is no `default`, so compilers that warn about unhandled enum values can point
            // here when a kind is added. The kinds that `break` are the unfinished ones.
            switch (execution.status.kind) {
              case ExecutionStatus::Kind::Completed:
              case ExecutionStatus::Kind::Failed: return false;
              case ExecutionStatus::Kind::Preparing:
              case ExecutionStatus::Kind::Generating:
              case ExecutionStatus::Kind::Executing: break;
            }
            return true;
          },
          [](const CompletionState&) { return false; },
          [](const ErrorInfo&) { return false; },
      },
      screen);
}

}  // namespace tamso::wizard
