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

/// `text` with every control character but line feed and tab (C0, DEL and C1, ESC above all)
/// written as "\u{1b}", so text from a file cannot drive a terminal. Invalid UTF-8 is kept.
std::string escape_terminal_controls(std::string_view text);

}  // namespace tamso::result_view
