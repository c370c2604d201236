// Keys of the endpoint, parameter, plug-in and server steps.

#include "wizard/app.h"
#include "wizard/config_screens.h"
#include "wizard/endpoint_screen.h"
#include "wizard/param_screen.h"
#include "wizard/text_field.h"

namespace tamso::wizard {

using tui::KeyCode;

namespace {

// A changed filter puts other operations on the same rows, so the row, response and scroll
// position no longer mean anything and the focus returns to the list.
void reset_selection(EndpointSelectState& state) {
  state.selected = 0;
  state.response_selected = 0;
  state.details_scroll = 0;
  state.responses_focus = false;
}

// PageUp and PageDown scroll a pane whose text may not fit, up to its last line.
void scroll_by_page(std::size_t& scroll, std::size_t lines, KeyCode code) {
  // The comparison comes before the subtraction because the values are unsigned: with less than a
  // page above, the scroll goes to 0 instead of wrapping to a huge number.
  if (code == KeyCode::PageUp) scroll = scroll > kPageRows ? scroll - kPageRows : 0;
  else scroll = std::min(scroll + kPageRows, lines);
}

std::size_t filtered_count(const EndpointSelectState& state) {
  return filtered_endpoint_indices(state.draft.endpoints, state.filter).size();
}

// Whether two drafts would generate and run the same test case.
bool same_run(const Draft& a, const Draft& b) {
  // content_type is not compared: choose_operation derives it from the endpoint, which is. A field
  // added to Draft that affects the run has to be added here too, or stale results stay on Review.
  return a.endpoint == b.endpoint && a.expected_response == b.expected_response && a.params == b.params &&
         a.body == b.body && a.credentials == b.credentials && a.plugins == b.plugins && a.server_url == b.server_url;
}

// Results of the last run belong to what ran then: an edit that changes the run drops them, so
// they are never shown as the new operation's.
void apply_review_edit(ReviewState& review, const std::function<void(ReviewState&)>& edit) {
  // The edit works in place, so the comparison needs a copy taken before it.
  const Draft before = review.draft;
  edit(review);
  if (same_run(before, review.draft)) return;
  review.results = nullptr;
  review.result_row = 0;
  // The selection must not stay among results that were just dropped.
  if (review.area == ReviewArea::Results) review.area = ReviewArea::Steps;
}

}  // namespace

// Leaves parameters, body and credentials alone, so choosing another response of the same
// operation keeps what was typed. For a new operation, fill_request_examples has to follow.
void choose_operation(Draft& draft, const init::Endpoint& endpoint, const init::ResponseSummary& expected) {
  draft.endpoint = endpoint;
  draft.expected_response = expected;
  // Cleared first, so an operation without a request body does not keep the content type of the
  // one before it. Where several are listed, the first is taken.
  draft.content_type.reset();
  if (!endpoint.request_body_content_types.empty()) draft.content_type = endpoint.request_body_content_types.front();
}

// Overwrites typed values and reads draft.endpoint, so the operation must be chosen before this is
// called.
void fill_request_examples(Draft& draft) {
  draft.params = build_param_rows(draft.endpoint);
  draft.credentials = build_credential_rows(draft.endpoint);
  draft.body = draft.endpoint.request_body_example;
}

// A body counts as present when the optional is set, even if its text is empty. An operation with
// credentials alone starts on Credentials; one with nothing to fill in starts on Params.
ParamInputState param_input_for(Draft draft) {
  ParamInputState state{.draft = std::move(draft)};
  // The focus starts on the first panel that exists: typing must reach a field from the start.
  if (!state.draft.params.empty()) state.panel = ParamPanel::Params;
  else if (state.draft.body) state.panel = ParamPanel::Body;
  else if (!state.draft.credentials.empty()) state.panel = ParamPanel::Credentials;
  else state.panel = ParamPanel::Params;
  return state;
}

// Takes the Review off the history, edits it and shows it again. Returns false without running the
// edit when there is no Review on top. The editing flag is cleared on every path.
bool App::return_to_review(const std::function<void(ReviewState&)>& apply_edit) {
  editing_from_review = false;
  if (history.empty()) return false;
  Screen top = std::move(history.back());
  history.pop_back();
  auto* review = std::get_if<ReviewState>(&top);
  if (review == nullptr) return false;
  // Must run before the screen is assigned: the callers' edits read from the step state that lives
  // in the old screen. The pointer into top is also valid just until top is moved.
  apply_review_edit(*review, apply_edit);
  screen = std::move(top);
  return true;
}

void App::handle_endpoint_key(EndpointSelectState& state, const tui::KeyEvent& key) {
  switch (key.code) {
    case KeyCode::Char:
      // Any printable character, "/" included, is filter text; an empty filter starts with any but
      // a space, so method, id and summary are reachable without a leading "/".
      if (!state.filter.empty() || key.ch > U' ') {
        append(state.filter, key.ch);
        reset_selection(state);
      }
      break;
    case KeyCode::Backspace:
      // Backspace edits the filter while there is one and leaves the step after that. Esc works
      // alike but clears the whole filter at once, so leaving a filtered list takes two presses.
      if (state.filter.empty()) return go_back();
      remove_last(state.filter);
      reset_selection(state);
      break;
    case KeyCode::Esc:
      if (state.filter.empty()) return go_back();
      state.filter.clear();
      reset_selection(state);
      break;
    case KeyCode::Left:
    case KeyCode::BackTab: state.responses_focus = false; break;
    case KeyCode::Right:
    case KeyCode::Tab:
      // No operation is selected when the filter matches nothing, and one without responses has no
      // rows to move through, so the focus stays on the list in both cases.
      if (const init::Endpoint* e = selected_endpoint(state); e != nullptr && !e->responses.empty())
        state.responses_focus = true;
      break;
    case KeyCode::Up:
      if (state.responses_focus) {
        state.response_selected = step_up(state.response_selected);
      } else if (state.selected > 0) {
        // The response row and the scroll belong to the operation being left, so they restart with
        // the new one. At the first row nothing moves and both are kept.
        --state.selected;
        state.response_selected = 0;
        state.details_scroll = 0;
      }
      break;
    case KeyCode::Down:
      if (state.responses_focus) {
        const init::Endpoint* e = selected_endpoint(state);
        state.response_selected = step_down(state.response_selected, e ? e->responses.size() : 0);
      } else if (state.selected + 1 < filtered_count(state)) {
        // The test adds one to the row instead of subtracting one from the count, which is
        // unsigned. With no matches 0 + 1 < 0 is false, while 0 - 1 would wrap and let the row run
        // on.
        ++state.selected;
        state.response_selected = 0;
        state.details_scroll = 0;
      }
      break;
    case KeyCode::PageUp:
    case KeyCode::PageDown:
      if (const init::Endpoint* e = selected_endpoint(state))
        scroll_by_page(state.details_scroll, endpoint_details_lines(*e).size(), key.code);
      break;
    case KeyCode::Enter: choose_endpoint(state); break;
    default: break;
  }
}

// Ends in one of three ways: on to the parameter step in the first pass, straight back to Review
// for the same operation, or to the parameter step with the return to Review still pending for
// another.
void App::choose_endpoint(const EndpointSelectState& state) {
  const init::Endpoint* found = selected_endpoint(state);
  if (found == nullptr) return;
  // A copy, because found points into the list held by the state, which goes away when the screen
  // is replaced.
  const init::Endpoint endpoint = *found;
  const std::optional<init::ResponseSummary> expected = response_at(endpoint, state.response_selected);
  if (!expected) return;
  // The parameter step of the operation, its request filled with the operation's examples.
  const auto param_screen = [&] {
    Draft draft = state.draft;
    choose_operation(draft, endpoint, *expected);
    fill_request_examples(draft);
    return param_input_for(std::move(draft));
  };
  if (!editing_from_review) {
    // Built in full before the screen is assigned, since it reads the state that lives there.
    ParamInputState next = param_screen();
    track_step("endpoint");
    push_history();
    screen = std::move(next);
    return;
  }
  // Looked at in place and not taken off: when another operation is chosen, this Review must stay
  // in the history for confirm_params to return to.
  auto* review = history.empty() ? nullptr : std::get_if<ReviewState>(&history.back());
  if (review == nullptr) {
    editing_from_review = false;
    if (!history.empty()) history.pop_back();
    return;
  }
  // The id decides, so a changed response alone skips the parameter step and keeps the values
  // already entered. Results are dropped if the response differs from the one that ran.
  if (review->draft.endpoint.operation_id == endpoint.operation_id) {
    return_to_review([&](ReviewState& r) {
      choose_operation(r.draft, endpoint, *expected);
      r.item = ReviewEntry::Run;
    });
    return;
  }
  // Another operation: its parameters are asked for before the return to Review.
  apply_review_edit(*review, [&](ReviewState& r) { choose_operation(r.draft, endpoint, *expected); });
  // editing_from_review stays set, so confirming the parameters writes them into the Review in the
  // history instead of opening the plug-in step.
  screen = param_screen();
}

void App::handle_param_key(ParamInputState& state, const tui::KeyEvent& key) {
  std::optional<std::string>& body = state.draft.body;
  std::string* text = focused_text(state);
  switch (key.code) {
    case KeyCode::Char:
      if (state.panel == ParamPanel::Body) {
        // The body is not typed into: on its panel "c" copies it, "l" replaces it from the
        // clipboard and other characters are ignored. In the other panels both letters are plain
        // text.
        if (key.ch == U'c' && body && services_.copy_to_clipboard) services_.copy_to_clipboard(*body);
        if (key.ch == U'l' && services_.read_clipboard) {
          if (auto pasted = services_.read_clipboard()) {
            // When the clipboard gives nothing, the old body is kept. A new text restarts at the
            // top, as the old scroll position may lie beyond its end.
            body = std::move(*pasted);
            state.body_scroll = 0;
          }
        }
      } else if (text != nullptr) {
        // One cursor serves all the fields, so it is brought within the current text before it is
        // used as a position.
        state.cursor = std::min(state.cursor, length(*text));
        insert(*text, state.cursor, key.ch);
      }
      break;
    case KeyCode::Backspace:
      // With nothing to erase on the body panel, Backspace leaves the step there. In a field it
      // deletes and never leaves, even when the field is empty.
      if (state.panel == ParamPanel::Body) return go_back();
      if (text != nullptr) {
        state.cursor = std::min(state.cursor, length(*text));
        delete_before(*text, state.cursor);
      }
      break;
    case KeyCode::Left: move_left(state.cursor); break;
    case KeyCode::Right:
      if (text != nullptr) move_right(*text, state.cursor);
      else if (state.panel == ParamPanel::Body && body) move_right(*body, state.cursor);
      break;
    case KeyCode::Up:
    case KeyCode::Down:
      if (key.code == KeyCode::Up) focus_up(state);
      else focus_down(state);
      // The pointer fetched above belongs to the field that lost the focus, so it has to be
      // fetched again. The cursor then goes to the end of the new text.
      text = focused_text(state);
      state.cursor = text != nullptr ? length(*text) : body ? length(*body) : 0;
      if (state.panel == ParamPanel::Params) state.params_scroll = params_scroll_for(state);
      break;
    case KeyCode::Enter: confirm_params(state); break;
    case KeyCode::Esc: go_back(); break;
    default: break;
  }
}

void App::confirm_params(const ParamInputState& state) {
  if (editing_from_review) {
    return_to_review([&](ReviewState& r) {
      // All three are copied together, as the step edits them together. If none differs from
      // before, apply_review_edit keeps the last results.
      r.draft.params = state.draft.params;
      r.draft.body = state.draft.body;
      r.draft.credentials = state.draft.credentials;
      r.item = ReviewEntry::Params;
    });
    return;
  }
  PluginConfigState next{.draft = state.draft};
  push_history();
  screen = std::move(next);
}

void App::handle_plugin_key(PluginConfigState& state, const tui::KeyEvent& key) {
  switch (key.code) {
    case KeyCode::Up: state.selected = step_up(state.selected); break;
    case KeyCode::Down: state.selected = step_down(state.selected, state.plugins.size()); break;
    case KeyCode::Char:
      // The bounds check also covers the time before the scan is known, when the list may be
      // empty. Locked rows ignore the space bar.
      if (key.ch == U' ' && state.selected < state.plugins.size() && !state.plugins[state.selected].locked)
        state.plugins[state.selected].enabled = !state.plugins[state.selected].enabled;
      break;
    case KeyCode::Enter: confirm_plugins(state); break;
    case KeyCode::Esc:
    case KeyCode::Backspace: go_back(); break;
    default: break;
  }
}

void App::confirm_plugins(const PluginConfigState& state) {
  // Computed before either path replaces the screen, because state lives in it.
  std::vector<PluginSelection> selection = plugin_selection(state.plugins);
  if (editing_from_review) {
    return_to_review([&](ReviewState& r) {
      // The summary text and the draft come from the same selection, so Review cannot show one set
      // of plug-ins and run another.
      r.plugins_summary = plugin_summary(selection);
      r.draft.plugins = selection;
    });
    return;
  }
  ServerConfigState next{.draft = state.draft};
  next.draft.plugins = std::move(selection);
  push_history();
  screen = std::move(next);
  track_step("plugins");
  if (services_.probe_ports) services_.probe_ports(tx.clone());
}

void App::handle_server_key(ServerConfigState& state, const tui::KeyEvent& key) {
  std::string& url = state.draft.server_url;
  // Every change of the URL has to go through here. The form is checked at once, and the time
  // stamp lets maybe_check_server contact the server after the pause; until then the old status
  // must not stand for the new URL.
  const auto edited = [&] {
    state.url_error = server_url_check(url);
    state.server_status = ServerStatus::NotChecked;
    state.last_edit = services_.now();
  };
  const auto cycle = [&](bool forward) {
    const std::size_t n = state.suggestions.size();
    if (n == 0) return;
    // An empty optional says that no suggestion was taken yet, so the helper picks where to start.
    // Zero suggestions are ruled out above, because the result is dereferenced.
    const std::optional<std::size_t> current =
        state.suggestion_active ? std::optional(state.suggestion_index) : std::nullopt;
    state.suggestion_index = *(forward ? cycle_forward(current, n) : cycle_backward(current, n));
    state.suggestion_active = true;
    url = state.suggestions[state.suggestion_index].url;
    state.cursor = length(url);
    edited();
  };
  state.cursor = std::min(state.cursor, length(url));
  switch (key.code) {
    case KeyCode::Char:
      insert(url, state.cursor, key.ch);
      edited();
      break;
    case KeyCode::Backspace:
      // At the start of the text nothing changes, so no new check is set off. Unlike on the list
      // steps, Backspace does not go back here.
      if (state.cursor > 0) {
        delete_before(url, state.cursor);
        edited();
      }
      break;
    case KeyCode::Left: move_left(state.cursor); break;
    case KeyCode::Right: move_right(url, state.cursor); break;
    case KeyCode::Up:
    case KeyCode::BackTab: cycle(false); break;
    case KeyCode::Down:
    case KeyCode::Tab: cycle(true); break;
    case KeyCode::Enter: confirm_server(state); break;
    case KeyCode::Esc: go_back(); break;
    default: break;
  }
}

void App::confirm_server(ServerConfigState& state) {
  // Checked again on the text being confirmed, not read from url_error. server_status is not
  // consulted, so a server that has not answered does not hold the user up.
  if (auto error = server_url_check(state.draft.server_url)) {
    state.url_error = std::move(error);
    return;
  }
  if (editing_from_review) {
    return_to_review([&](ReviewState& r) {
      r.draft.server_url = state.draft.server_url;
      r.item = ReviewEntry::Run;
    });
    return;
  }
  push_history();
  track_step("server");
  track_step("review");
  // Built as a local first, since assigning the screen ends the state it is copied from.
  ReviewState review{.draft = state.draft, .plugins_summary = plugin_summary(state.draft.plugins)};
  screen = std::move(review);
}

}  // namespace tamso::wizard
