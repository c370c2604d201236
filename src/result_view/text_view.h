#pragma once
// The text listing of a results file: the time stamp, the counters and each test case's results.

#include <functional>
#include <string>
#include <string_view>

#include "verifier/output.h"

namespace tamso::result_view {

/// Receives the listing one line at a time, each line ending with a line feed.
using LineSink = std::function<void(std::string_view line)>;

/// Writes the listing line by line: "timestamp: ...", "suite:" and seven counters, "operations:"
/// and per test case "    KEY:" and "      N: VALUE" (values in their text form). The test case
/// paths and the version are not shown. Cannot fail.
void render_text(const verifier::Output& output, const LineSink& sink);

}  // namespace tamso::result_view
