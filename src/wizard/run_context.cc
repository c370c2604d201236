/*
 * Reduces a Review state to the values the prompts need and judges a last run by its failed test
 * cases.
 */
#include "wizard/run_context.h"

namespace tamso::wizard {

RunContext run_context_of(const ReviewState& review) {
  const Draft& draft = review.draft;
  RunContext context{.spec_path = draft.spec_path,
                     .method = draft.endpoint.method,
                     .path = draft.endpoint.path,
                     .server_url = draft.server_url};
  for (const PluginSelection& plugin : draft.plugins) context.plugins.push_back(plugin.name);
  if (review.testcase_path) context.last_run = LastRun{.testcase_path = *review.testcase_path, .results = review.results};
  return context;
}

// Gives the same answer as results_failed for the same results, including false when they are
// missing.
bool run_failed(const LastRun& run) { return run.results && run.results->stats.testcases_failed != 0; }

}  // namespace tamso::wizard
