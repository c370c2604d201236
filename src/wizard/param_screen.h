#pragma once
// The parameter input screen: the rows built from an operation, the focus order, the scroll rule
// of the parameter panel, the request body panel and the screen's drawing.

#include <utility>

#include "tui/frame.h"
#include "wizard/frame.h"
#include "wizard/help.h"
#include "wizard/state.h"

namespace tamso::wizard {

/// One row per path, query, header and cookie parameter, in that order, filled with the examples.
std::vector<ParamField> build_param_rows(const init::Endpoint& endpoint);
/// The credential rows the operation's security asks for (schemes that tamso cannot send get none).
std::vector<CredentialField> build_credential_rows(const init::Endpoint& endpoint);
/// Every credential but a basic-auth user name is secret and never drawn as typed.
bool is_secret(init::CredentialKind kind);

/// The focused row after Down or Up: parameters, then credentials, then the body, then around.
void focus_down(ParamInputState& state);
void focus_up(ParamInputState& state);
/// The offset of the parameter panel that keeps the focused parameter row in view.
std::size_t params_scroll_for(const ParamInputState& state);
/// The text being edited: the focused parameter or credential value; none on the body panel or
/// for a row that does not exist.
std::string* focused_text(ParamInputState& state);

/// The body as shown: pretty JSON (two spaces, members in their order) when it is one JSON value,
/// else as loaded; empty without a body.
std::string body_display_text(const std::optional<std::string>& body);

void render_param_input(tui::Frame& frame, const tui::Rect& area, const ParamInputState& state,
                        const StepList& steps);
void render_body_panel(tui::Frame& frame, const tui::Rect& area, const ParamInputState& state, bool focused);
std::pair<Hints, Hints> param_help_bar_hints(const ParamInputState& state);

}  // namespace tamso::wizard
