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
  for (const auto& [test_case, results] : output.operations) {
    sink(fmt::format("    {}:\n", test_case));
    for (std::size_t i = 0; i < results.size(); ++i) sink(fmt::format("      {}: {}\n", i, results[i]));
  }
}

std::string escape_terminal_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // C1 controls: U+0080 to U+009F
      out += fmt::format("\\u{{{:x}}}", next);
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace tamso::result_view
