#pragma once
// What the AI prompts and the prompt usage events need to know of the wizard's run: the chosen
// OpenAPI file, operation and server, the enabled plug-ins, and the last run once one finished.
// A plain value that the screens holding a run fill, so that its readers need none of them.

#include <optional>
#include <string>
#include <vector>

#include "wizard/state.h"

namespace tamso::wizard {

/// The outcome of the last finished run.
struct LastRun {
  std::string testcase_path;  ///< the generated test case file
  ExecutionResult results;    ///< may be empty: then it counts no failure and names no error
  bool operator==(const LastRun&) const = default;
};

struct RunContext {
  std::string spec_path;  ///< as chosen; may hold bytes that are not UTF-8
  std::string method;     ///< the operation's method text, such as GET
  std::string path;       ///< the operation's path
  std::string server_url;
  std::vector<std::string> plugins;  ///< names of the enabled plug-ins, in selection order
  std::optional<LastRun> last_run;
  bool operator==(const RunContext&) const = default;
};

/// The context of a Review state: its last run is present exactly when it has a test case path.
RunContext run_context_of(const ReviewState& review);

/// True when the last run counts at least one failed test case.
bool run_failed(const LastRun& run);

}  // namespace tamso::wizard
