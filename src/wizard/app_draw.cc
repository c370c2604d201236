// App::draw: the minimum-size guard, then the screen's frame, then the help popup over it.

#include "tui/paragraph.h"
#include "wizard/app.h"
#include "wizard/frame.h"
#include "wizard/help.h"
#include "wizard/welcome.h"

namespace tamso::wizard {

using namespace tui;

namespace {

void draw_too_small(Frame& frame) {
  frame.render(Paragraph{.text = Text("Terminal too small\nMinimum size: 80x24"), .alignment = Alignment::Center},
               frame.area());
}

// The standard frame of a screen whose body is drawn elsewhere: header, step line and help bar.
void draw_standard(Frame& frame, const Screen& screen, const StepList& steps) {
  const bool execution = std::holds_alternative<TestExecutionState>(screen);
  const std::uint16_t step_rows = execution ? 3 : (steps.empty() ? 0 : 1);
  const StandardAreas areas = standard_layout(frame.area(), step_rows, {Min(0)});
  render_header(frame, areas.header, Line(Span(std::string(screen_title(screen)), Style::fg_of(Named::Cyan).bold())));
  if (!execution) render_step_line(frame, areas.steps, steps);
}

}  // namespace

void App::draw(Frame& frame) {
  const Rect area = frame.area();
  if (area.width < MIN_TERMINAL_WIDTH || area.height < MIN_TERMINAL_HEIGHT) {
    draw_too_small(frame);
    return;
  }
  if (std::holds_alternative<WelcomeState>(screen)) draw_welcome(frame, area);
  else draw_standard(frame, screen, build_step_list(screen, editing_from_review));
  if (help_visible) render_help_overlay(frame, *this);
}

}  // namespace tamso::wizard
