#pragma once
// The messages the wizard's background tasks send to its main loop, and the channel they travel on.

#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "init/endpoint.h"
#include "init/file_preview.h"
#include "init/port_suggestion.h"
#include "plugin_manager/plugin_manager.h"
#include "support/channel.h"
#include "support/error.h"
#include "support/log.h"
#include "verifier/verify_run.h"
#include "wizard/auth_status.h"

namespace tamso::wizard {

/// One message to the wizard. Match on `value` (std::visit or std::get_if).
struct AppEvent {
  /// A candidate OpenAPI file, sent as soon as the scan finds it.
  struct FileFound {
    std::filesystem::path path;
  };
  /// The scan has ended; sent once, after every FileFound of that scan.
  struct ScanComplete {};
  /// The preview of a found file (carries the listed path: previews arrive in any order).
  using FilePreview = init::FilePreview;
  /// A found file that could not be loaded for its preview (carries the listed path, as a preview does).
  struct PreviewFailed {
    std::string path;
    Error error;
  };
  /// The endpoints of the chosen file, in enumeration order (possibly none).
  struct OpenApiParsed {
    std::string path;
    std::vector<init::Endpoint> endpoints;
  };
  /// The in-process run reached its end.
  struct ExecutionFinished {
    verifier::VerificationRun run;
    std::uint64_t run_id = 0;  ///< the run it ends, as the caller numbered it
  };
  /// A failure to show the user, as full text; `run_id` names the run that failed, when a run did.
  struct Error {
    std::string message;
    std::optional<std::uint64_t> run_id;
  };
  /// The port probe's suggestions: always one per table row, answering ports first.
  struct PortsProbed {
    std::vector<init::PortSuggestion> suggestions;
  };
  /// The reachability of `url`, exactly the text the check was started with.
  struct ServerChecked {
    std::string url;
    bool reachable = false;
  };
  /// The installed plug-ins (empty when they could not be listed).
  struct PluginsScanned {
    std::vector<plugin_manager::InstalledPluginEntry> plugins;
  };

  /// A log record of any thread, for the wizard's output pane.
  struct LogLine {
    log::Level level = log::Level::Info;
    std::string target;
    std::string message;
  };
  /// The stored login found when the wizard's authentication step opens; `url` is present exactly
  /// when the status names a tenant.
  struct AuthStatus {
    AuthStatusInfo status;
    std::optional<std::string> url;
  };
  /// The outcome of checking a typed URL and API token: the login, or the error text. Carries the
  /// URL and token that were checked, so that a result for texts edited since is recognised.
  struct CredentialsChecked {
    std::string url;
    std::string token;
    std::expected<AuthStatusInfo, std::string> outcome;
  };

  using Variant = std::variant<FileFound, ScanComplete, FilePreview, PreviewFailed, OpenApiParsed, ExecutionFinished, Error,
                               PortsProbed, ServerChecked, PluginsScanned, LogLine, AuthStatus, CredentialsChecked>;

  template <typename T>
    requires std::is_constructible_v<Variant, T&&>
  AppEvent(T&& event) : value(std::forward<T>(event)) {}  // NOLINT: implicit on purpose

  Variant value;
};

/// The sending end every background task holds a clone of.
using AppEventSender = Sender<AppEvent>;
/// The wizard's end.
using AppEventReceiver = Receiver<AppEvent>;

}  // namespace tamso::wizard
