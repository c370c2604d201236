/*
 * Builds the wizard's usage events and passes them to a sink. Pure helpers turn the screen state
 * or a run context into event fields, leaving a field unset where there is nothing to report. The
 * delivery function is the usual sink: it loads the settings afresh for each event and sends
 * through one client shared by the whole process.
 */
#include "wizard/step_events.h"

#include <filesystem>
#include <set>

#include "analytics/usage_client.h"
#include "auth/auth_client.h"
#include "auth/tenant_url.h"
#include "config/loader.h"
#include "support/text.h"
#include "support/utf8.h"
#include "wizard/app.h"
#include "wizard/init_main.h"

namespace tamso::wizard {

namespace {

std::vector<std::string> names_of(const std::vector<PluginSelection>& plugins) {
  std::vector<std::string> names;
  for (const PluginSelection& plugin : plugins) names.push_back(plugin.name);
  return names;
}

// Keeps an empty list out of the event: the field is then absent rather than present with no
// items.
std::optional<analytics::TextList> unless_empty(std::vector<std::string> list) {
  if (list.empty()) return std::nullopt;
  return list;
}

}  // namespace

void deliver_usage_event(analytics::Event event, bool wait) {
  auto settings = config::load_settings(std::nullopt, std::nullopt, std::nullopt);
  // Stays empty if the settings, the tenant or the client fails; the event is still sent, only
  // without it.
  std::optional<auth::AuthClient> auth;
  if (settings) {
    if (auto tenant = auth::resolve_tenant_url(*settings, std::nullopt)) {
      if (auto client = auth::make_auth_client(std::move(*tenant))) auth = std::move(*client);
    }
  }
  // Initialised once, from the settings of the first call, or from defaults if those failed to
  // load. Later calls reload settings only for the authentication client, so a change made in
  // between does not reach this one.
  static const analytics::UsageClient usage =
      analytics::usage_client_new(settings ? *settings : config::Settings{}, std::nullopt, std::string(kInitVersion));
  analytics::send_usage_event(usage, std::move(event), auth, wait);
}

std::optional<std::string> file_name_text(std::string_view path) {
  // A path ending in a separator has an empty file name and gives nothing; "specs/api.yaml" gives
  // "api.yaml".
  const std::filesystem::path name = std::filesystem::path(path).filename();
  if (name.empty()) return std::nullopt;
  return utf8::lossy(name.string());
}

std::vector<std::string> collect_source_types(const RunContext& context) {
  std::set<std::string> types;
  const std::string extension = std::filesystem::path(context.spec_path).extension().string();
  // The extension includes its dot, so a size of 1 means a name ending in a bare dot, which is
  // skipped. "API.YAML" yields "yaml".
  if (extension.size() > 1 && utf8::is_valid(extension)) types.insert(text::to_lower_ascii(extension.substr(1)));
  return {types.begin(), types.end()};
}

// The screen's own draft wins over the pending run, which is consulted only when neither of the
// two screens is shown.
std::vector<std::string> step_plugin_names(const App& app) {
  if (const auto* server = std::get_if<ServerConfigState>(&app.screen)) return names_of(server->draft.plugins);
  if (const auto* review = std::get_if<ReviewState>(&app.screen)) return names_of(review->draft.plugins);
  if (app.pending_run) return names_of(app.pending_run->draft.plugins);
  return {};
}

analytics::ProjectInitialized step_event(std::string step, std::optional<std::string> file,
                                         std::optional<std::string> status, std::vector<std::string> plugins) {
  analytics::ProjectInitialized event{.contract_step_completed = std::move(step),
                                      .contract_initialization_status = std::move(status),
                                      .contract_plugins = unless_empty(std::move(plugins))};
  if (file) event.contract_files_used = analytics::TextList{std::move(*file)};
  return event;
}

analytics::PromptGenerated prompt_event(std::string_view prompt_word, const std::optional<RunContext>& context) {
  analytics::PromptGenerated event{.contract_prompt_type = std::string(prompt_word)};
  if (context) {
    event.contract_source_types = unless_empty(collect_source_types(*context));
    event.contract_plugins = unless_empty(context->plugins);
  }
  return event;
}

void send_prompt_event(std::string_view prompt_word, const std::optional<RunContext>& context, bool wait,
                       const UsageEventSink& sink) {
  // An empty sink drops the event without building it.
  if (sink) sink(prompt_event(prompt_word, context), wait);
}

// Plug-in names are read from the screen at the moment of the call, so calling this before or
// after a screen change can give different names. It never waits for the send.
void App::track_step(std::string step, std::optional<std::string> file, std::optional<std::string> status) {
  if (!services_.send_usage_event) return;
  services_.send_usage_event(step_event(std::move(step), std::move(file), std::move(status), step_plugin_names(*this)),
                             false);
}

}  // namespace tamso::wizard
