#include "wizard/frame.h"

#include <algorithm>

#include "tui/block.h"
#include "tui/paragraph.h"

namespace tamso::wizard {

using namespace tui;

namespace {

struct StepLook {
  std::string_view icon;
  Style style;
};

StepLook look(StepState state) {
  switch (state) {
    case StepState::Done: return {"✓", Style::fg_of(Named::Green)};
    case StepState::Current: return {"●", Style::fg_of(Named::Cyan).bold()};
    case StepState::Pending: return {"·", Style::fg_of(Named::DarkGray)};
    case StepState::Available: break;
  }
  return {"○", Style::fg_of(Named::DarkGray)};
}

StepList steps_from(std::size_t current, bool has_results, bool editing) {
  StepList steps;
  for (std::size_t i = 0; i < std::size(WIZARD_STEPS); ++i) {
    StepState state = StepState::Pending;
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

StepList build_step_list(const Screen& screen, bool editing_from_review) {
  switch (screen.index()) {
    case 1: case 2: case 3: case 4: case 5: case 6:
      return steps_from(screen.index() - 1, false, editing_from_review);
    case 7:
      return steps_from(6, std::get<ReviewState>(screen).results != nullptr, editing_from_review);
    case 9: {
      StepList steps;
      for (std::string_view name : WIZARD_STEPS)
        steps.emplace_back(name, name == "Verify" ? StepState::Current : StepState::Done);
      return steps;
    }
    default: return {};
  }
}

void render_header(Frame& frame, const Rect& area, const Line& title) {
  const Block box{.borders = Borders::All, .style = Style::fg_of(Named::White)};
  frame.render(box, area);
  const Rect inner = box.inner(area);
  frame.render(Paragraph{.text = Text(title), .alignment = Alignment::Center}, inner);
  const auto parts = horizontal(inner, {Length(6), Min(0)});
  static const Rgb kLetters[] = {{210, 110, 0}, {230, 150, 10}, {245, 195, 40}, {200, 220, 255}, {140, 190, 255}};
  Line word;
  for (std::size_t i = 0; i < 5; ++i)
    word.spans.emplace_back(std::string(1, "TAMSO"[i]), Style::fg_of(kLetters[i]).bold());
  frame.render(Paragraph{.text = Text(word)}, parts[0]);
}

namespace {

std::string step_label(const StepList& steps, std::size_t i) {
  return std::string(look(steps[i].second).icon) + " " + std::string(steps[i].first);
}

// The steps [first, last] that fit in `width` columns around the current step, which stays whole
// with its neighbours; "… › " and " › …" mark the cut ends.
std::pair<std::size_t, std::size_t> visible_steps(const StepList& steps, std::size_t width) {
  const std::size_t n = steps.size();
  const auto current_at = std::find_if(steps.begin(), steps.end(), [](const auto& s) { return s.second == StepState::Current; });
  const std::size_t current = current_at == steps.end() ? 0 : static_cast<std::size_t>(current_at - steps.begin());
  const auto columns = [&](std::size_t first, std::size_t last) {
    std::size_t w = 1 + (first > 0 ? 4 : 0) + (last + 1 < n ? 4 : 0);
    for (std::size_t i = first; i <= last; ++i) w += Span(step_label(steps, i)).width() + (i > first ? 3 : 0);
    return w;
  };
  std::size_t first = current > 0 ? current - 1 : 0, last = std::min(current + 1, n - 1);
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
    if (i > 0) line.spans.emplace_back(" › ", separator);
    line.spans.emplace_back(step_label(steps, i), look(steps[i].second).style);
  }
  if (last + 1 < steps.size()) line.spans.insert(line.spans.end(), {Span(" › ", separator), Span("…", separator)});
  frame.render(Paragraph{.text = Text(line)}, area);
}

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
    if (pending_break && !out.empty() && out.back() != ' ') out += ' ';
    pending_break = false;
    out += c;
  }
  return out;
}

void scroll_pane(Paragraph& pane, const Rect& area, std::size_t wanted) {
  const Rect inner = pane.block ? pane.block->inner(area) : area;
  const std::size_t rows = pane.line_count(inner.width);
  const std::size_t last = rows > inner.height ? rows - inner.height : 0;
  pane.scroll_y = static_cast<std::uint16_t>(std::min<std::size_t>({wanted, last, 0xFFFF}));
}

StandardAreas standard_layout(const Rect& area, std::uint16_t step_rows, std::vector<Constraint> rows) {
  const auto outer = vertical(area, {Min(0), Length(3)});
  std::vector<Constraint> constraints{Length(3), Length(step_rows)};
  constraints.insert(constraints.end(), rows.begin(), rows.end());
  auto body = split(outer[0], Direction::Vertical, constraints);
  StandardAreas areas{.header = body[0], .steps = body[1], .help_bar = outer[1]};
  areas.body.assign(body.begin() + 2, body.end());
  return areas;
}

std::string_view screen_title(const Screen& screen) {
  static constexpr std::string_view kTitles[] = {"",
                                                 "Authentication Setup",
                                                 "Select OpenAPI Specification",
                                                 "Select API Endpoint",
                                                 "Parameter Input",
                                                 "Configure Plugins & Test Data",
                                                 "Configure Server URL",
                                                 "Review Configuration",
                                                 "Executing Test",
                                                 "Setup Complete",
                                                 ""};
  return kTitles[screen.index()];
}

}  // namespace tamso::wizard
