// The wizard's services in the real program: background work on task threads, the system clipboard.

#include "config/loader.h"
#include "init/testcase_generation.h"
#include "plugin_manager/plugin_manager.h"
#include "tui/clipboard.h"
#include "wizard/app.h"
#include "wizard/auth_tasks.h"
#include "wizard/pipeline_tasks.h"
#include "wizard/plugin_scan.h"
#include "support/logger.h"
#include "wizard/step_events.h"

namespace tamso::wizard {

// Failing settings or a failing plug-in manager give an empty list, so a caller cannot tell either
// failure from a machine without plug-ins.
std::vector<plugin_manager::InstalledPluginEntry> scan_installed_plugins() {
  auto settings = config::load_settings(std::nullopt, std::nullopt, std::nullopt);
  if (!settings) return {};
  auto manager = plugin_manager::build_plugin_linker(*settings, nullptr, "tamso-init");
  if (!manager) return {};
  auto entries = (*manager)->list_installed_plugins(plugin_manager::plugin_directory(*settings));
  // An entry whose outcome is an error is logged but stays in the returned list, so receivers must
  // check each outcome before using it.
  for (const auto& entry : entries)
    if (!entry.outcome) log::warn("tamso_init::plugins", "Skipped the plug-in '{}': {:#}", entry.path, entry.outcome.error());
  return entries;
}

// Sends the event even when no scan function is set, with an empty list, so that the receiver gets
// an answer in either case.
void send_plugin_scan(const AppEventSender& sender, const InstalledPluginScan& scan) {
  sender.send(AppEvent::PluginsScanned{scan ? scan() : std::vector<plugin_manager::InstalledPluginEntry>{}});
}

// Scans on the calling thread and starts none itself; loading settings and listing the directory
// hold that thread until the event is sent.
void plugin_scan_thread(AppEventSender sender) { send_plugin_scan(sender, scan_installed_plugins); }

Services production_services() {
  Services services;
  // Tasks take their arguments by value because they run on a detached thread after this call has
  // returned. The handle is dropped here, and the result comes back only through the sender.
  services.auth_status = [](AppEventSender tx) { spawn_task([tx] { auth_status_task(tx); }); };
  services.login = [](std::string url, std::string token, AppEventSender tx) {
    spawn_task([url = std::move(url), token = std::move(token), tx] { wizard_login_task(url, token, tx); });
  };
  services.scan_openapi = [](AppEventSender tx) { spawn_task([tx] { scan_openapi_task(tx); }); };
  services.preview_openapi = [](std::string path, AppEventSender tx) {
    spawn_task([path = std::move(path), tx] { preview_openapi_task(path, path, tx); });
  };
  services.parse_openapi = [](std::string path, AppEventSender tx) {
    spawn_task([path = std::move(path), tx] { parse_openapi_task(path, tx); });
  };
  services.check_server = [](std::string url, AppEventSender tx) {
    spawn_task([url = std::move(url), tx] { check_server_task(url, tx); });
  };
  services.probe_ports = [](AppEventSender tx) { spawn_task([tx] { probe_ports_task(tx); }); };
  // Both clipboard services run on the caller's thread and detect the clipboard again at each
  // call, so no clipboard object is kept between calls.
  services.read_clipboard = []() -> std::optional<std::string> {
    auto clipboard = tui::Clipboard::detect();
    if (!clipboard) return std::nullopt;
    auto text = clipboard->get();
    if (!text) return std::nullopt;
    return std::move(*text);
  };
  services.copy_to_clipboard = [](std::string text) {
    auto clipboard = tui::Clipboard::detect();
    if (!clipboard) return false;
    if (auto copied = clipboard->set(text); !copied) {
      // A missing clipboard and a failed copy both come back as false; only the failed copy has an
      // error to pass on.
      ignore_error(copied.error(), "a copy is a convenience");
      return false;
    }
    return true;
  };
  services.generate_test_case = init::generate_test_case;
  services.execute_test = [](std::filesystem::path test_case, web::Url url, std::uint64_t run_id,
                             AppEventSender tx,
                             std::shared_ptr<const verifier::GivenEnvironment> secrets) -> std::optional<TaskHandle> {
    // The one service here that returns its handle, so the caller can ask whether the run has
    // finished. The shared pointer in the capture keeps the environment alive until the task lets
    // go of it.
    return spawn_task([test_case = std::move(test_case), url = std::move(url), run_id, tx, secrets = std::move(secrets)] {
      execute_test_task(test_case, url, tx, run_id, secrets);
    });
  };
  services.send_usage_event = deliver_usage_event;
  // When the settings do not load, the host keeps its default and the other services work as
  // usual.
  if (auto settings = config::load_settings(std::nullopt, std::nullopt, std::nullopt))
    services.token_page_host = settings->token_page_host;
  return services;
}

}  // namespace tamso::wizard
