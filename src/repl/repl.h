#pragma once
// tamso-repl: the state that lives from command to command, the commands that change it, the
// prompt, and the program's whole life (start-up, read loop, history).

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "models/event_bus.h"
#include "plugin_manager/plugin_manager.h"
#include "script_engine/script_engine.h"
#include "verifier/data_resolvers.h"
#include "verifier/loaded_source.h"
#include "verifier/loaded_test_case.h"
#include "verifier/manager_host.h"
#include "web/url.h"

namespace tamso::repl {

/// The program's version, handed to every component.
inline constexpr std::string_view kReplVersion = "0.0.13";

/// A test case file loaded with its plug-ins and sources.
struct ReplTestCase {
  verifier::LoadedTestCase test_case;
  std::vector<verifier::LoadedSource> sources;
};

/// What the REPL keeps between commands. One thread uses it; commands run one at a time and never
/// hold the plug-in manager while calling a loader that uses it.
struct ReplState {
  config::Settings settings;
  std::shared_ptr<models::EventBus> event_bus;
  std::shared_ptr<script_engine::ScriptEngine> engine;
  std::shared_ptr<plugin_manager::PluginManager> manager;
  /// The verification engine's view of `manager`.
  std::shared_ptr<verifier::ManagerHost> host;
  /// Built once at start-up: the environment resolver.
  std::shared_ptr<verifier::ResolverList> resolvers;
  std::optional<ReplTestCase> test_case;
  std::optional<web::Url> server_url;
};

/// "'{title}' -> {url}> ", "'{title}'> " or "> " (without style).
std::string prompt_text(const ReplState& state);

/// Parses and runs one trimmed command line, printing its output on standard output; errors are
/// reported, never returned.
void execute_repl_command(std::string_view line, ReplState& state);

/// The program on the process arguments (program name first); its exit status (0 or 3).
int repl_main(std::span<const std::string> words);

}  // namespace tamso::repl
