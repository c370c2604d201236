// Keys of the Welcome, Auth and OpenAPI selection screens.

#include "support/text.h"
#include "support/utf8.h"
#include "wizard/app.h"
#include "wizard/frame.h"
#include "wizard/openapi_screen.h"
#include "wizard/text_field.h"

namespace tamso::wizard {

using tui::KeyCode;

namespace {

// The order of `names` is the priority, and an empty or invalid UTF-8 value counts as unset.
// Example: with TAMSO_TENANT_URL empty and MEROVANT_URL set to "m", environment_url yields {"m",
// "MEROVANT_URL"}.
std::optional<std::pair<std::string, std::string>> first_set(const cli::Environment& env,
                                                              std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const auto value = env(name);
    if (value && !value->empty() && utf8::is_valid(*value)) return std::pair{*value, std::string(name)};
  }
  return std::nullopt;
}

// The field `focus` names, with its cursor and source.
struct FocusedField {
  // These are references into the AuthState, so edits through them change the form directly. They
  // are valid only while `screen` still holds that state.
  std::string& text;
  std::size_t& cursor;
  std::optional<std::string>& source;
};

FocusedField focused(AuthState& auth) {
  if (auth.focus == AuthField::Url) return {auth.tenant_url, auth.url_cursor, auth.url_source};
  return {auth.token, auth.token_cursor, auth.token_source};
}

}  // namespace

std::optional<std::pair<std::string, std::string>> environment_url(const cli::Environment& env) {
  return first_set(env, {"TAMSO_TENANT_URL", "MEROVANT_URL", "KELM_BROKER_BASE_URL"});
}

std::optional<std::pair<std::string, std::string>> environment_token(const cli::Environment& env) {
  return first_set(env, {"TAMSO_TENANT_TOKEN", "MEROVANT_TOKEN", "KELM_BROKER_TOKEN"});
}

void App::handle_welcome_key(const tui::KeyEvent& key) {
  switch (key.code) {
    case KeyCode::Enter:
      // The task may start before the Auth screen exists: its result travels through the channel
      // and is applied by the main loop after this key is done. Applied to any other screen, it
      // would be dropped.
      if (services_.auth_status) services_.auth_status(tx.clone());
      push_history();
      screen = AuthState{.token_page_host = services_.token_page_host};
      break;
    case KeyCode::Esc:
    case KeyCode::Backspace: quit = true; break;
    default: break;
  }
}

void App::copy_snippet(AuthState& auth) {
  // The tenant of a known login comes before the typed text.
  const std::string& url = auth.status.tenant_url ? *auth.status.tenant_url : auth.tenant_url;
  // "Copied!" promises a paste: it shows only when a clipboard took the text.
  auth.copied = services_.copy_to_clipboard && services_.copy_to_clipboard(tenant_snippet(url));
}

void App::continue_from_auth() {
  // Replaces the screen, so a caller's AuthState reference is dead afterwards; the callers return
  // without touching it. `scanning` starts true, which blocks Enter and 'r' on the file list until
  // ScanComplete arrives.
  track_step("auth");
  push_history();
  screen = OpenApiSelectState{.scanning = true};
  if (services_.scan_openapi) services_.scan_openapi(tx.clone());
}

void App::handle_auth_key(AuthState& auth, const tui::KeyEvent& key) {
  const bool back = key.code == KeyCode::Esc || key.code == KeyCode::Backspace;
  switch (auth.mode) {
    case AuthMode::Loading:
      if (back) go_back();
      return;
    case AuthMode::Status:
      if (key.code == KeyCode::Char && key.ch == U'c') {
        copy_snippet(auth);
      } else if (key.code == KeyCode::Enter) {
        // Without a tenant in the status, Enter does nothing here; 'u' leads to the form instead.
        if (auth.status.tenant_url) continue_from_auth();
      } else if (key.code == KeyCode::Char && key.ch == U'u') {
        auth.mode = AuthMode::Edit;
        auth.tenant_url = auth.status.tenant_url.value_or("");
        auth.url_cursor = length(auth.tenant_url);
        // The environment fills only an empty token, so one typed earlier survives switching
        // between Status and Edit. The edit time is set only when a token was filled in, which
        // makes the check due without typing.
        if (auth.token.empty()) {
          if (auto token = environment_token(services_.environment)) {
            auth.token = token->first;
            auth.token_cursor = length(auth.token);
            auth.token_source = token->second;
            auth.last_edit = services_.now();
          }
        }
      } else if (back) {
        go_back();
      }
      return;
    case AuthMode::Edit: handle_auth_edit_key(auth, key); return;
  }
}

void App::handle_auth_edit_key(AuthState& auth, const tui::KeyEvent& key) {
  // 'c' copies only while the snippet has the focus; elsewhere it falls through to the switch and
  // is inserted as an ordinary letter.
  if (key.code == KeyCode::Char && key.ch == U'c' && auth.snippet_focus) {
    copy_snippet(auth);
    return;
  }
  // Enter leaves the form only after a Valid check; in other check states it has no effect.
  if (key.code == KeyCode::Enter && auth.check.kind == CredentialCheck::Kind::Valid) {
    continue_from_auth();
    return;
  }
  // Shared by each change of text: it restarts the debounce and discards the earlier verdict, so
  // Enter cannot continue on the strength of a check made for different texts.
  const auto edited = [&] {
    auth.last_edit = services_.now();
    auth.check = CredentialCheck{};
    auth.copied = false;
  };
  FocusedField field = focused(auth);
  switch (key.code) {
    case KeyCode::Up:
    case KeyCode::BackTab:
      // Up cycles Token, URL, snippet and back to Token. The snippet is skipped while the URL is
      // empty. `focus` is Token whenever the snippet is reached, and `snippet_focus` marks the
      // difference.
      if (auth.snippet_focus) {
        auth.snippet_focus = false;
        auth.focus = AuthField::Token;
      } else if (auth.focus == AuthField::Token) {
        auth.focus = AuthField::Url;
      } else if (!auth.tenant_url.empty()) {
        auth.snippet_focus = true;
        auth.focus = AuthField::Token;
      } else {
        auth.focus = AuthField::Token;
      }
      break;
    case KeyCode::Down:
    case KeyCode::Tab:
      // The opposite cycle: URL, Token, snippet, URL, again without the snippet when the URL is
      // empty.
      if (auth.snippet_focus) {
        auth.snippet_focus = false;
        auth.focus = AuthField::Url;
      } else if (auth.focus == AuthField::Url) {
        auth.focus = AuthField::Token;
      } else if (!auth.tenant_url.empty()) {
        auth.snippet_focus = true;
      } else {
        auth.focus = AuthField::Url;
      }
      break;
    case KeyCode::Left: move_left(field.cursor); break;
    case KeyCode::Right: move_right(field.text, field.cursor); break;
    case KeyCode::Home: move_home(field.cursor); break;
    case KeyCode::End: move_end(field.text, field.cursor); break;
    case KeyCode::Backspace:
      delete_before(field.text, field.cursor);
      // Once changed, the text is no longer the variable's value, so its source is forgotten.
      field.source.reset();
      edited();
      break;
    case KeyCode::Char:
      // The snippet is not editable; without this the letter would go into the token, which
      // `focus` still names.
      if (auth.snippet_focus) break;
      insert(field.text, field.cursor, key.ch);
      field.source.reset();
      edited();
      break;
    case KeyCode::Esc:
      // With a known login Esc only closes the form and returns to the Status view; otherwise it
      // leaves the step. go_back may replace the screen, so `field` and `auth` are not used after
      // it.
      if (auth.status.tenant_url) auth.mode = AuthMode::Status;
      else go_back();
      break;
    default: break;
  }
}

void App::start_scan() {
  // Does not set `scanning`; the caller does that first, so the flag is up before results can be
  // applied.
  if (services_.scan_openapi) services_.scan_openapi(tx.clone());
}

void App::handle_openapi_key(OpenApiSelectState& state, const tui::KeyEvent& key) {
  switch (key.code) {
    case KeyCode::Up:
    case KeyCode::Down: {
      const std::size_t before = state.selected;
      state.selected = key.code == KeyCode::Up ? step_up(state.selected) : step_down(state.selected, state.files.size());
      // The scroll is reset only when the selection really moved, so pressing Down on the last
      // file keeps the reader's place in the preview.
      if (state.selected != before) state.preview_scroll = 0;
      break;
    }
    // The comparison guards the unsigned subtraction against wrapping: a scroll of kPageRows + 3
    // becomes 3, and anything up to kPageRows becomes 0.
    case KeyCode::PageUp: state.preview_scroll = state.preview_scroll > kPageRows ? state.preview_scroll - kPageRows : 0; break;
    case KeyCode::PageDown:
      // Capped at the number of preview lines, so repeated PageDown does not build up an offset
      // that PageUp would first have to work off.
      state.preview_scroll = std::min(state.preview_scroll + kPageRows, openapi_preview_lines(state).size());
      break;
    case KeyCode::Enter:
      // One parse at a time: a second Enter before the result would open endpoint selection twice.
      if (!state.files.empty() && !state.scanning && state.selected < state.files.size() && !parse_pending) {
        // Stays set until OpenApiParsed, or an error without a run id, clears it in the background
        // handlers.
        parse_pending = true;
        if (services_.parse_openapi) services_.parse_openapi(state.files[state.selected], tx.clone());
      }
      break;
    case KeyCode::Char:
      // A rescan is allowed only with an empty list and no scan running: found files are appended
      // without a check for duplicates, so scanning over a filled list would list them twice.
      if (key.ch == U'r' && !state.scanning && state.files.empty()) {
        state.scanning = true;
        start_scan();
      }
      break;
    case KeyCode::Esc:
    case KeyCode::Backspace: go_back(); break;
    default: break;
  }
}

}  // namespace tamso::wizard
