// The tick: plug-in rows once the scan is known, the debounced network checks, and what the
// drawing shows of the world.

#include <filesystem>

#include "wizard/app.h"
#include "wizard/auth_screen.h"
#include "wizard/auth_tasks.h"
#include "wizard/frame.h"

namespace tamso::wizard {

namespace {

namespace fs = std::filesystem;

fs::path current_directory() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path(".") : cwd;
}

}  // namespace

PluginEntry plugin_row_from_info(const InstalledPlugin& info, const std::optional<std::vector<std::string>>& previous,
                                 bool body_present) {
  PluginEntry row{.name = info.name, .version = info.version, .description = info.description};
  row.locked = info.name == "oas";
  if (previous) row.enabled = std::find(previous->begin(), previous->end(), info.name) != previous->end();
  else row.enabled = info.name == "oas" || info.name == "json" || (info.name == "data" && body_present);
  return row;
}

void App::tick(const tui::Rect& terminal_area) {
  refresh_plugin_list();
  maybe_check_server();
  maybe_validate_credentials();
  observe_world();
  // The updates above may have started what the spinner waits for: it moves for the screen drawn
  // next, and stands still while the terminal is too small to show it.
  if (shows_spinner(screen) && fits(terminal_area)) spinner_frame = (spinner_frame + 1) % std::size(SPINNER_FRAMES);
}

void App::observe_world() {
  tick_time = services_.now ? services_.now() : Instant{};
  working_directory = current_directory();
  if (auto* auth = std::get_if<AuthState>(&screen); auth != nullptr && auth->mode == AuthMode::Edit) {
    std::error_code ec;
    auth->config_found = auth->config_path && fs::exists(*auth->config_path, ec);
  }
}

void App::refresh_plugin_list() {
  auto* state = std::get_if<PluginConfigState>(&screen);
  if (state == nullptr || state->loaded || !installed_plugins) return;
  const std::optional<std::vector<std::string>> previous = std::exchange(state->previous_selection, std::nullopt);
  state->plugins.clear();
  for (const InstalledPlugin& plugin : *installed_plugins)
    state->plugins.push_back(plugin_row_from_info(plugin, previous, state->draft.body.has_value()));
  state->loaded = true;
}

void App::maybe_check_server() {
  auto* state = std::get_if<ServerConfigState>(&screen);
  if (state == nullptr || state->server_status == ServerStatus::Checking || state->url_error ||
      !debounce_passed(state->last_edit))
    return;
  state->last_edit.reset();
  state->server_status = ServerStatus::Checking;
  if (services_.check_server) services_.check_server(state->draft.server_url, tx.clone());
}

void App::maybe_validate_credentials() {
  auto* auth = std::get_if<AuthState>(&screen);
  if (auth == nullptr || auth->mode != AuthMode::Edit || auth->tenant_url.empty() || auth->token.empty() ||
      auth->check.kind == CredentialCheck::Kind::Checking || !debounce_passed(auth->last_edit))
    return;
  auth->last_edit.reset();
  // The token goes only to a URL that is complete and safe to send it to.
  if (auto blocker = credential_check_blocker(auth->tenant_url)) {
    auth->check = CredentialCheck{.kind = CredentialCheck::Kind::Invalid, .message = std::move(*blocker)};
    return;
  }
  auth->check = CredentialCheck{.kind = CredentialCheck::Kind::Checking};
  if (services_.login) services_.login(auth->tenant_url, auth->token, tx.clone());
}

}  // namespace tamso::wizard
