#pragma once
// The wizard's screens and the state each one keeps. Every record is a plain value: the history
// keeps independent copies. The choices made so far travel from step to step in one Draft.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "init/endpoint.h"
#include "init/file_preview.h"
#include "support/error.h"
#include "init/port_suggestion.h"
#include "init/review_inputs.h"
#include "verifier/verify_run.h"
#include "wizard/auth_status.h"

namespace tamso::wizard {

using Instant = std::chrono::steady_clock::time_point;
using ParamField = init::ParamValue;
using CredentialField = init::CredentialValue;
using PluginSelection = init::EnabledPlugin;

struct WelcomeState {
  bool operator==(const WelcomeState&) const = default;
};

/// What the wizard has been told so far about the test case to write, carried from step to step:
/// each step fills its part and hands the whole record on.
struct Draft {
  /// The chosen OpenAPI description and the operations found in it.
  std::string spec_path;
  std::vector<init::Endpoint> endpoints;
  /// The chosen operation, the response it is expected to give, and the request body's content
  /// type (the operation's first).
  init::Endpoint endpoint;
  init::ResponseSummary expected_response;
  std::optional<std::string> content_type;
  /// The request's values, filled with the operation's examples and edited on the parameter step.
  std::vector<ParamField> params;
  std::vector<CredentialField> credentials;
  std::optional<std::string> body;
  /// The enabled plug-ins and the server under test.
  std::vector<PluginSelection> plugins;
  std::string server_url;
  bool operator==(const Draft&) const = default;
};

struct CredentialCheck {
  enum class Kind : std::uint8_t { NotChecked, Checking, Valid, Invalid };
  Kind kind = Kind::NotChecked;
  std::string message;  ///< for Invalid
  bool operator==(const CredentialCheck&) const = default;
};

enum class AuthMode : std::uint8_t { Loading = 0, Status = 1, Edit = 2 };

/// The text field of the Auth form that keys edit.
enum class AuthField : std::uint8_t { Url, Token };

struct AuthState {
  std::string tenant_url;
  std::string token;
  AuthStatusInfo status;
  std::optional<std::string> url_source;
  std::optional<std::string> token_source;
  std::optional<std::string> config_path;
  /// Whether the file at config_path exists; the tick keeps it current.
  bool config_found = false;
  /// The host of the API token page when the settings name one.
  std::optional<std::string> token_page_host;
  CredentialCheck check;
  std::optional<Instant> last_edit;
  std::size_t url_cursor = 0;
  std::size_t token_cursor = 0;
  AuthField focus = AuthField::Url;
  bool copied = false;
  /// The snippet box has the focus; `focus` is then the token, which the cursor keys and Backspace
  /// still edit.
  bool snippet_focus = false;
  AuthMode mode = AuthMode::Loading;
  bool operator==(const AuthState&) const = default;
};

struct OpenApiSelectState {
  std::vector<std::string> files;
  std::map<std::string, init::FilePreview> previews;
  std::map<std::string, Error> preview_errors;  ///< files whose preview could not be loaded
  std::size_t selected = 0;
  /// Rows the preview pane is scrolled by (PageUp, PageDown); back to 0 with the selection.
  std::size_t preview_scroll = 0;
  bool scanning = false;
  bool operator==(const OpenApiSelectState&) const = default;
};

struct EndpointSelectState {
  Draft draft;  ///< with the description and its operations
  std::string filter;
  std::size_t selected = 0;
  std::size_t response_selected = 0;
  /// Rows the details pane is scrolled by (PageUp, PageDown); back to 0 with the selection.
  std::size_t details_scroll = 0;
  bool responses_focus = false;
  bool operator==(const EndpointSelectState&) const = default;
};

enum class ParamPanel : std::uint8_t { Params = 0, Body = 1, Credentials = 2 };

struct ParamInputState {
  ParamPanel panel = ParamPanel::Params;
  std::size_t field = 0;
  Draft draft;  ///< with the operation; its request values are the fields edited here
  std::size_t cursor = 0;
  std::size_t body_scroll = 0;
  std::size_t params_scroll = 0;
  bool operator==(const ParamInputState&) const = default;
};

struct PluginEntry {
  std::string name;
  std::string version;
  std::string description;
  bool enabled = false;
  bool locked = false;
  bool operator==(const PluginEntry&) const = default;
};

struct PluginConfigState {
  Draft draft;  ///< with the request; the selection made here replaces its plug-ins
  std::vector<PluginEntry> plugins;
  std::optional<std::vector<std::string>> previous_selection;
  std::size_t selected = 0;
  bool loaded = false;
  bool operator==(const PluginConfigState&) const = default;
};

enum class ServerStatus : std::uint8_t { NotChecked = 0, Checking = 1, Responding = 2, NotResponding = 3 };

struct ServerConfigState {
  Draft draft;  ///< with the plug-ins; its server URL is the text typed here
  bool suggestion_active = false;
  std::size_t suggestion_index = 0;
  std::vector<init::PortSuggestion> suggestions;
  std::optional<std::string> url_error;
  std::optional<Instant> last_edit;
  std::size_t cursor = 0;
  bool probe_done = false;
  ServerStatus server_status = ServerStatus::NotChecked;
  bool operator==(const ServerConfigState&) const = default;
};

/// The outcome of the wizard's run, kept by the Review screen.
using ExecutionResult = std::shared_ptr<const verifier::VerificationRun>;

/// The entries of the Review's step list, in their order; Continue only once a run has finished.
enum class ReviewEntry : std::uint8_t { Run, Endpoint, Params, Plugins, Server, Continue };

/// The parts of the Review screen that keys move between.
enum class ReviewArea : std::uint8_t { Steps, Results, AiAssist };

struct ReviewState {
  Draft draft;  ///< complete: what a run generates its test case from
  std::string plugins_summary;
  std::optional<std::string> testcase_path;
  ExecutionResult results;
  std::optional<std::pair<std::string, Instant>> status_message;
  ReviewEntry item = ReviewEntry::Run;
  std::size_t result_row = 0;
  std::size_t ai_item = 0;  ///< the row of the AI Assist menu, whose rows depend on the run
  ReviewArea area = ReviewArea::Steps;
  bool operator==(const ReviewState&) const = default;
};

struct ExecutionStatus {
  enum class Kind : std::uint8_t { Preparing, Generating, Executing, Completed, Failed };
  Kind kind = Kind::Preparing;
  std::string message;  ///< for Failed
  bool operator==(const ExecutionStatus&) const = default;
};

struct TestExecutionState {
  std::vector<std::string> log;
  std::string testcase_path;
  ExecutionStatus status;
  double progress = 0;
  bool operator==(const TestExecutionState&) const = default;
};

struct CompletionState {
  ReviewState review;  ///< with the test case written and run
  bool all_passed = false;
  bool operator==(const CompletionState&) const = default;
};

/// What an Error screen's recovery option does: Retry and Back restore the screen before the error
/// (where its action can be taken again), StartOver shows Welcome.
enum class RecoveryAction : std::uint8_t { Retry, Back, StartOver };

struct RecoveryOption {
  std::string label;
  char32_t key = 0;
  RecoveryAction action = RecoveryAction::Retry;
  bool operator==(const RecoveryOption&) const = default;
};

struct ErrorInfo {
  std::string title;
  std::string message;
  std::optional<std::string> details;
  std::vector<RecoveryOption> recovery_options;
  bool operator==(const ErrorInfo&) const = default;
};

/// The screen shown, with its state; the alternatives in the wizard's order.
using Screen = std::variant<WelcomeState, AuthState, OpenApiSelectState, EndpointSelectState, ParamInputState,
                            PluginConfigState, ServerConfigState, ReviewState, TestExecutionState, CompletionState,
                            ErrorInfo>;

}  // namespace tamso::wizard
