#pragma once
// One test case from start to end: its name, its operations in sequence order, the filter, the
// resolution of each operation's data, the invocation and validation through the owning plug-in,
// the lifecycle events, captured logs, results and counters.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "models/operation.h"
#include "script_engine/script_engine.h"
#include "verifier/data_resolvers.h"
#include "verifier/loaded_source.h"
#include "verifier/loaded_test_case.h"
#include "verifier/log_capture.h"
#include "verifier/operation_filter.h"
#include "verifier/run_results.h"
#include "verifier/verification_stats.h"
#include "verifier/verifier_host.h"

namespace tamso::verifier {

/// Runs the test case at 0-based `index` of the run against `server_url`, adding its counts to
/// `stats` and its results to `results`. Failing operations never stop it.
void run_test_cases(const config::Settings& settings, std::string_view server_url,
                    const std::shared_ptr<VerifierHost>& host,
                    const std::shared_ptr<script_engine::ScriptEngine>& engine, VerificationStats& stats,
                    RunResults& results, std::size_t index, const LoadedTestCase& test_case,
                    std::span<const LoadedSource> sources, const OperationFilter* filter, LogCapture& log_capture,
                    std::shared_ptr<const GivenEnvironment> environment = nullptr);

/// The run order: negative sequences ascending, then operations without one, then 0, 1, 2 ...;
/// ties in byte order of the keys. Stable.
std::vector<models::Operation> sort_operations(std::vector<models::Operation> operations);

}  // namespace tamso::verifier
