// App::draw: the minimum-size guard, then the screen's frame, then the help popup over it.

#include "tui/paragraph.h"
#include "wizard/app.h"
#include "wizard/auth_screen.h"
#include "wizard/closing_screens.h"
#include "wizard/config_screens.h"
#include "wizard/review_screen.h"
#include "wizard/endpoint_screen.h"
#include "wizard/param_screen.h"
#include "wizard/openapi_screen.h"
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

// The header, the step line and the help bar every standard screen shares; returns the body rows.
std::vector<Rect> draw_standard(Frame& frame, const Screen& screen, const StepList& steps,
                                const std::pair<Hints, Hints>& hints) {
  const bool execution = std::holds_alternative<TestExecutionState>(screen);
  const std::uint16_t step_rows = execution ? 3 : (steps.empty() ? 0 : 1);
  const StandardAreas areas = standard_layout(frame.area(), step_rows, {Min(0)});
  render_header(frame, areas.header, Line(Span(std::string(screen_title(screen)), Style::fg_of(Named::Cyan).bold())));
  if (!execution) render_step_line(frame, areas.steps, steps);
  render_help_bar(frame, areas.help_bar, hints.first, hints.second);
  return areas.body;
}

}  // namespace

void App::draw(Frame& frame) {
  const Rect area = frame.area();
  if (area.width < MIN_TERMINAL_WIDTH || area.height < MIN_TERMINAL_HEIGHT) {
    draw_too_small(frame);
    return;
  }
  const StepList steps = build_step_list(screen, editing_from_review);
  if (std::holds_alternative<WelcomeState>(screen)) {
    draw_welcome(frame, area);
  } else if (const auto* auth = std::get_if<AuthState>(&screen)) {
    const Rect body = draw_standard(frame, screen, steps, auth_help_bar_hints(*auth))[0];
    if (auth->mode == AuthMode::Loading) render_auth_loading(frame, body, spinner_frame);
    else if (auth->mode == AuthMode::Status) render_auth_status(frame, body, *auth);
    else render_auth_edit(frame, body, *auth, spinner_frame);
  } else if (const auto* files = std::get_if<OpenApiSelectState>(&screen)) {
    const Rect body = draw_standard(frame, screen, steps, openapi_help_bar_hints(*files))[0];
    render_openapi_select(frame, body, *files, spinner_frame);
  } else if (const auto* endpoint = std::get_if<EndpointSelectState>(&screen)) {
    render_endpoint_select(frame, area, *endpoint, steps);
  } else if (const auto* params = std::get_if<ParamInputState>(&screen)) {
    render_param_input(frame, area, *params, steps);
  } else if (const auto* plugins = std::get_if<PluginConfigState>(&screen)) {
    render_plugin_config(frame, area, *plugins, steps, spinner_frame);
  } else if (const auto* server = std::get_if<ServerConfigState>(&screen)) {
    render_server_config(frame, area, *server, steps, spinner_frame);
  } else if (const auto* review = std::get_if<ReviewState>(&screen)) {
    render_review(frame, area, *review, steps, services_.now ? services_.now() : Instant{});
  } else if (const auto* execution = std::get_if<TestExecutionState>(&screen)) {
    render_test_execution(frame, area, *execution, spinner_frame);
  } else if (const auto* completion = std::get_if<CompletionState>(&screen)) {
    render_completion(frame, area, *completion, steps);
  } else if (const auto* error = std::get_if<ErrorInfo>(&screen)) {
    render_error(frame, area, *error);
  } else {
    draw_standard(frame, screen, steps, {});
  }
  if (help_visible) render_help_overlay(frame, *this);
}

}  // namespace tamso::wizard
