#pragma once
// The usage event that tamso-verify sends after a completed run.

#include <span>
#include <string>
#include <vector>

#include "analytics/event.h"
#include "verifier/verification_stats.h"
#include "verifier_cli/cli.h"

namespace tamso::verifier_cli {

/// The lower-cased extensions of `test_files`, each once (in first-seen order); a path without an
/// extension, or with one that is not valid UTF-8, adds nothing.
std::vector<std::string> contract_source_types(std::span<const std::string> test_files);

/// The TestExecuted details of a run: operation count (low 32 bits), source types, the running
/// plug-ins' names in key order, status "failed" when a test case failed else "passed", the filter
/// options given ("tags", "operations", "failed") and "generate-fix-prompt" when that flag is set.
/// Empty lists are left out.
analytics::TestExecuted test_executed_event(const Cli& cli, const verifier::VerificationStats& stats,
                                            std::vector<std::string> running_plugins);

}  // namespace tamso::verifier_cli
