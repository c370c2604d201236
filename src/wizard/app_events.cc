// Background results: each message applied to the screen it belongs to, or dropped.

#include <filesystem>

#include "wizard/app.h"
#include "wizard/step_events.h"
#include "wizard/text_field.h"

namespace tamso::wizard {

namespace {

namespace fs = std::filesystem;

// The settings file the configuration snippet is meant for.
std::string snippet_config_path(const cli::Environment& env) {
  // The error_code overloads keep a missing or unreadable directory from throwing. An existing
  // project file wins, then an existing one under HOME, and if neither exists the project path is
  // returned as the place to create it. Example: in /work with HOME=/home/u and only
  // /home/u/.tamso/tamso.config.toml present, the result is that file; with neither present it is
  // /work/tamso.config.toml.
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  const fs::path project = ec ? fs::path("tamso.config.toml") : cwd / "tamso.config.toml";
  if (fs::exists(project, ec)) return project.string();
  if (auto home = env("HOME"); home && !home->empty()) {
    const fs::path user = fs::path(*home) / ".tamso" / "tamso.config.toml";
    if (fs::exists(user, ec)) return user.string();
  }
  return project.string();
}

}  // namespace

void App::handle_background_results(AppEvent event) {
  // Overload resolution picks the `apply` for the message's type, so each alternative of AppEvent
  // needs an overload. The overloads take their message by value and may move its parts out.
  std::visit([this](auto&& message) { apply(std::move(message)); }, std::move(event.value));
}

void App::apply(AppEvent::FileFound message) {
  auto* state = std::get_if<OpenApiSelectState>(&screen);
  if (state == nullptr) return;
  // This string is the file's identity from here on: it is the row in `files`, the argument of the
  // preview task, and the key under which the preview or its error is stored.
  const std::string path = message.path.string();
  state->files.push_back(path);
  if (services_.preview_openapi) services_.preview_openapi(path, tx.clone());
}

void App::apply(AppEvent::ScanComplete) {
  // Clearing `scanning` is what lets handle_openapi_key accept Enter on a file, or 'r' for a new
  // scan when nothing was found.
  if (auto* state = std::get_if<OpenApiSelectState>(&screen)) state->scanning = false;
}

void App::apply(init::FilePreview message) {
  // std::move is only a cast here: the key is copied from `message.path` before the assignment
  // moves the message's contents.
  if (auto* state = std::get_if<OpenApiSelectState>(&screen)) state->previews[message.path] = std::move(message);
}

void App::apply(AppEvent::PreviewFailed message) {
  auto* state = std::get_if<OpenApiSelectState>(&screen);
  if (state != nullptr) state->preview_errors.insert_or_assign(std::move(message.path), std::move(message.error));
}

void App::apply(AppEvent::OpenApiParsed message) {
  parse_pending = false;
  // The path is read for the event before it is moved into the draft below, and the current screen
  // is pushed before it is replaced. An empty endpoint list opens the selection step too.
  track_step("file", file_name_text(message.path));
  push_history();
  screen = EndpointSelectState{
      .draft = {.spec_path = std::move(message.path), .endpoints = std::move(message.endpoints)}};
}

void App::apply(AppEvent::ExecutionFinished message) {
  // Only the awaited run's result counts; an aborted run's late result is not the next run's.
  if (current_run != message.run_id) return;
  current_run.reset();
  executor.reset();
  const auto* execution = std::get_if<TestExecutionState>(&screen);
  std::string testcase_path = execution ? execution->testcase_path : "tests/unknown.testcase.yaml";
  // Takes the kept Review and clears `pending_run` in one step, so the same Review cannot be
  // restored twice.
  std::optional<ReviewState> run = std::exchange(pending_run, std::nullopt);
  if (!run) return;  // the run was aborted
  // The Review shown next comes from `pending_run`, so the top history entry is dropped rather
  // than returned to.
  if (!history.empty()) history.pop_back();
  // Has to read the statistics and the path before the following lines move both into the Review.
  track_step("verify", file_name_text(testcase_path), message.run.stats.testcases_failed != 0 ? "failure" : "success");
  run->testcase_path = std::move(testcase_path);
  run->results = std::make_shared<const verifier::VerificationRun>(std::move(message.run));
  run->item = ReviewEntry::Run;
  needs_clear = true;
  screen = std::move(*run);
}

void App::apply(AppEvent::Error message) {
  // An error with a run id counts only for the awaited run. One without an id leaves the run alone
  // and clears `parse_pending`, so that Enter can start a parse again.
  if (message.run_id) {
    if (current_run != message.run_id) return;  // a run that was aborted
    current_run.reset();
    executor.reset();
    // The run has ended: back from the Error screen shows it failed, not still running.
    if (auto* execution = std::get_if<TestExecutionState>(&screen)) {
      const std::string& text = message.message;
      // The status takes the first line only: "connect failed\ndetails" becomes "connect failed".
      // Without a line break, find returns npos and substr keeps the whole text. This must happen
      // before show_error moves the screen away; the Error screen gets the full message.
      execution->status = {.kind = ExecutionStatus::Kind::Failed, .message = text.substr(0, text.find('\n'))};
      execution->progress = 1.0;
    }
  } else {
    parse_pending = false;
  }
  show_error(ErrorInfo{.title = "Error", .message = std::move(message.message)});
}

void App::apply(AppEvent::PortsProbed message) {
  if (auto* state = std::get_if<ServerConfigState>(&screen)) {
    state->suggestions = std::move(message.suggestions);
    state->probe_done = true;
  }
}

void App::apply(AppEvent::ServerChecked message) {
  auto* state = std::get_if<ServerConfigState>(&screen);
  if (state == nullptr || message.url != state->draft.server_url) return;  // an answer for an older URL
  state->server_status = message.reachable ? ServerStatus::Responding : ServerStatus::NotResponding;
}

void App::apply(AppEvent::PluginsScanned message) {
  std::vector<InstalledPlugin> plugins;
  // Entries without a usable outcome are left out. The list is set even when it ends up empty,
  // which differs from the unset optional of a scan that has not reported yet.
  for (auto& entry : message.plugins)
    if (entry.outcome) plugins.push_back(std::move(*entry.outcome));
  installed_plugins = std::move(plugins);
  // The rows of a shown plug-in step are rebuilt from the new list.
  if (auto* state = std::get_if<PluginConfigState>(&screen)) {
    state->loaded = false;
    refresh_plugin_list();
  }
}

void App::apply(AppEvent::LogLine message) {
  // Records that arrive while another screen is shown are dropped, not kept for the next run.
  if (auto* state = std::get_if<TestExecutionState>(&screen))
    state->log.push_back(fmt::format("[{}] {}: {}", log::level_name(message.level), message.target, message.message));
}

void App::apply(AppEvent::AuthStatus message) {
  auto* auth = std::get_if<AuthState>(&screen);
  if (auth == nullptr) return;
  auth->status = std::move(message.status);
  auth->tenant_url = message.url.value_or("");
  auth->url_cursor = length(auth->tenant_url);
  auth->config_path = snippet_config_path(services_.environment);
  // A status that names a tenant shows the stored login. Otherwise the form opens for typing, and
  // only then are the environment variables used to fill it.
  auth->mode = auth->status.tenant_url ? AuthMode::Status : AuthMode::Edit;
  if (auth->mode != AuthMode::Edit) return;
  // A URL that came with the message takes precedence over the environment. `url_source` records
  // the variable's name so the form can tell where the text came from.
  if (auth->tenant_url.empty()) {
    if (auto url = environment_url(services_.environment)) {
      auth->tenant_url = url->first;
      auth->url_cursor = length(auth->tenant_url);
      auth->url_source = url->second;
    }
  }
  if (auto token = environment_token(services_.environment)) {
    auth->token = token->first;
    auth->token_cursor = length(auth->token);
    auth->token_source = token->second;
  }
  // Prefilled texts count as an edit made now, so the debounced credential check becomes due
  // without a keystroke. With either text missing there is nothing to check yet.
  if (!auth->tenant_url.empty() && !auth->token.empty()) auth->last_edit = services_.now();
}

void App::apply(AppEvent::CredentialsChecked message) {
  auto* auth = std::get_if<AuthState>(&screen);
  // A result for texts edited since the check started says nothing about the texts shown.
  if (auth == nullptr || message.url != auth->tenant_url || message.token != auth->token) return;
  // Only a check still marked Checking takes a result, so a second answer for the same texts
  // cannot overwrite a Valid or Invalid one.
  if (auth->check.kind != CredentialCheck::Kind::Checking) return;
  if (message.outcome) {
    auth->check = CredentialCheck{.kind = CredentialCheck::Kind::Valid};
    // The confirmed login replaces the status, and its tenant URL, when present, is then the one
    // copy_snippet uses and the reason Esc leads to the Status view. A failed check leaves the
    // earlier status as it was.
    auth->status = std::move(*message.outcome);
  } else {
    auth->check = CredentialCheck{.kind = CredentialCheck::Kind::Invalid, .message = std::move(message.outcome.error())};
  }
}

}  // namespace tamso::wizard
