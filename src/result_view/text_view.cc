/*
 * Formats a results record as a plain indented listing, passing each line to the sink as soon as
 * it is built, so the whole text is never held here.
 */
#include "result_view/text_view.h"

#include <fmt/format.h>

namespace tamso::result_view {

void render_text(const verifier::Output& output, const LineSink& sink) {
  const auto& suite = output.suite;
  sink(fmt::format("timestamp: {}\n", output.timestamp));
  sink("suite:\n");
  sink(fmt::format("  testcases: {}\n", suite.testcases));
  sink(fmt::format("  testcases_passed: {}\n", suite.testcases_passed));
  sink(fmt::format("  testcases_failed: {}\n", suite.testcases_failed));
  sink(fmt::format("  operations: {}\n", suite.operations));
  sink(fmt::format("  operations_passed: {}\n", suite.operations_passed));
  sink(fmt::format("  operations_failed: {}\n", suite.operations_failed));
  sink(fmt::format("  operations_skipped: {}\n", suite.operations_skipped));
  sink("operations:\n");
  // Test cases keep the record's order, and one without results still gets its key line.
  for (const auto& [test_case, results] : output.operations) {
    sink(fmt::format("    {}:\n", test_case));
    // Numbering starts at 0 again for each test case.
    for (std::size_t i = 0; i < results.size(); ++i) sink(fmt::format("      {}: {}\n", i, results[i]));
  }
}

}  // namespace tamso::result_view
