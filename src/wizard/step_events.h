#pragma once
// The wizard's usage events: "Tamso Project Initialized" when a step is completed and "Tamso
// Prompt Generated" when a prompt is copied. Nothing of it is shown and no failure changes what
// the wizard does; only copy-prompt waits for its event.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/event.h"
#include "wizard/run_context.h"

namespace tamso::wizard {

class App;

/// Hands an event to the sender; `wait` joins the send.
using UsageEventSink = std::function<void(analytics::Event event, bool wait)>;

/// Loads the settings, resolves the tenant and makes its authentication client for the user
/// details (each failure only drops the details), then sends the event with the process's usage
/// client, made on first use. Settings load without a console logger of their own, so nothing is
/// printed while the wizard owns the terminal.
void deliver_usage_event(analytics::Event event, bool wait);

/// The last component of `path` as text (invalid UTF-8 replaced); nothing when it has none.
std::optional<std::string> file_name_text(std::string_view path);

/// The distinct lower-case extensions of the context's source paths (its OpenAPI file), skipping
/// missing ones and those that are not UTF-8.
std::vector<std::string> collect_source_types(const RunContext& context);

/// The enabled plug-ins that a step event names, by the screen shown: the ServerConfig or Review
/// state's, else those of the pending run; empty without any.
std::vector<std::string> step_plugin_names(const App& app);

analytics::ProjectInitialized step_event(std::string step, std::optional<std::string> file,
                                         std::optional<std::string> status, std::vector<std::string> plugins);
analytics::PromptGenerated prompt_event(std::string_view prompt_word, const std::optional<RunContext>& context);

/// Builds and sends one "Tamso Prompt Generated" event ("generate" or "fix").
void send_prompt_event(std::string_view prompt_word, const std::optional<RunContext>& context, bool wait,
                       const UsageEventSink& sink = deliver_usage_event);

}  // namespace tamso::wizard
