// App::draw: the minimum-size guard, then the screen's frame, then the help popup over it; drawn
// from the state alone (the tick reads the clock, the working directory and the settings file's
// existence for it, and moves the spinner on).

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
#include "wizard/overloaded.h"
#include "wizard/welcome.h"

namespace tamso::wizard {

using namespace tui;

namespace {

void draw_too_small(Frame& frame) {
  // Uses the whole frame area rather than the standard layout, because this runs exactly when the
  // area failed the size check.
  frame.render(Paragraph{.text = Text("Terminal too small\nMinimum size: 80x24"), .alignment = Alignment::Center},
               frame.area());
}

// The header, the step line and the help bar the Auth and OpenAPI screens share; returns the body
// rows.
std::vector<Rect> draw_standard(Frame& frame, const Screen& screen, const StepList& steps,
                                const std::pair<Hints, Hints>& hints) {
  // The step row gets height 0 when there are no steps, which leaves that row to the body. One
  // constraint is passed for the body, so the callers read element 0 of the result.
  const StandardAreas areas = standard_layout(frame.area(), steps.empty() ? 0 : 1, {Min(0)});
  render_header(frame, areas.header, Line(Span(std::string(screen_title(screen)), Style::fg_of(Named::Cyan).bold())));
  render_step_line(frame, areas.steps, steps);
  render_help_bar(frame, areas.help_bar, hints.first, hints.second);
  return areas.body;
}

}  // namespace

// Being const, this changes no App state: animation and clock values come from members set
// elsewhere, and the same state paints the same frame.
void App::draw(Frame& frame) const {
  const Rect area = frame.area();
  if (!fits(area)) {
    draw_too_small(frame);
    // Returns before the help popup as well. `help_visible` is untouched, so an open popup shows
    // again once the terminal is large enough.
    return;
  }
  // Computed once for the screens that show a step line; Welcome, the test run and the Error
  // screen are drawn without it.
  const StepList steps = build_step_list(screen, editing_from_review);
  std::visit(Overloaded{
                 [&](const WelcomeState&) { draw_welcome(frame, area); },
                 [&](const AuthState& auth) {
                   // The Rect is copied out of the temporary vector; a reference to element 0
                   // would dangle after this statement. The help hints come from the same `auth`
                   // state as the body, so both match the current mode.
                   const Rect body = draw_standard(frame, screen, steps, auth_help_bar_hints(auth))[0];
                   switch (auth.mode) {
                     case AuthMode::Loading: render_auth_loading(frame, body, spinner_frame); break;
                     case AuthMode::Status: render_auth_status(frame, body, auth); break;
                     case AuthMode::Edit: render_auth_edit(frame, body, auth, spinner_frame); break;
                   }
                 },
                 [&](const OpenApiSelectState& files) {
                   // The file list gets the stored `working_directory`, so showing relative paths
                   // needs no file system query while drawing.
                   const Rect body = draw_standard(frame, screen, steps, openapi_help_bar_hints(files))[0];
                   render_openapi_select(frame, body, files, spinner_frame, working_directory);
                 },
                 [&](const EndpointSelectState& endpoint) { render_endpoint_select(frame, area, endpoint, steps); },
                 [&](const ParamInputState& params) { render_param_input(frame, area, params, steps); },
                 [&](const PluginConfigState& plugins) {
                   render_plugin_config(frame, area, plugins, steps, spinner_frame);
                 },
                 [&](const ServerConfigState& server) {
                   render_server_config(frame, area, server, steps, spinner_frame);
                 },
                 [&](const ReviewState& review) { render_review(frame, area, review, steps, tick_time); },
                 [&](const TestExecutionState& execution) {
                   render_test_execution(frame, area, execution, spinner_frame);
                 },
                 [&](const CompletionState& completion) { render_completion(frame, area, completion, steps); },
                 [&](const ErrorInfo& error) { render_error(frame, area, error); },
             },
             screen);
  // Comes after the visit because later painting overwrites earlier cells. It gets the whole App,
  // not just the screen's state.
  if (help_visible) render_help_overlay(frame, *this);
}

}  // namespace tamso::wizard
