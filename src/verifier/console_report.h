#pragma once
// The console report after a run: the "Summary" section, the results table and, when a test case
// failed, the "Failures" section. The texts are built by pure functions so that their exact form can
// be checked; print_summary writes them to standard output.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "verifier/run_results.h"
#include "verifier/verification_stats.h"

namespace tamso::verifier {

/// How the report is laid out and styled.
struct ReportStyle {
  std::size_t width = 80;         ///< columns the headings fill and long lines wrap at
  bool styled_headings = false;   ///< bold bright blue heading rules (the process-wide styling switch)
  bool coloured_results = false;  ///< coloured Result cells (standard output is a terminal, NO_COLOR unset or empty)

  /// For standard output now: the terminal's width (80 when it is no terminal or reports 0 columns),
  /// the process-wide styling switch, and the NO_COLOR rule for the Result cells.
  static ReportStyle for_stdout();
};

/// "─[ TITLE ]" followed by dashes up to `width` columns; the rule (not the title) bold bright blue
/// when `styled`. A width too small for any dash gives none.
std::string section_heading(std::string_view title, std::size_t width, bool styled);

/// 1.5s, 2s, 12.345ms, 7.5µs, 999ns: the largest unit that is at least 1, every digit kept down to
/// the nanosecond, trailing zeros dropped.
std::string format_duration(std::chrono::nanoseconds duration);

/// `text` wrapped for a line whose prefix is `prefix_length` bytes long: unchanged when it fits in
/// `width - prefix_length` bytes, else cut into pieces of that many characters, each continuation
/// on a new line starting "│" and `prefix_length - 3` spaces. Unchanged when no room is left.
std::string indent_failure_lines(std::size_t width, std::size_t prefix_length, std::string_view text);

/// The records of one test case whose outcome is Error, in order.
std::vector<const OperationResult*> collect_failed_operations(const std::vector<OperationResult>& results);

/// The "Failures" section: per test case with failed operations a "┌─ Testcase" block explaining
/// each failure by its message or details. Fails only when formatting a value fails.
Result<std::string> print_failures(const RunResults& results, const ReportStyle& style);

/// The results table: one row per operation result, the test case's name in its first row only.
std::string render_results_table(const RunResults& results, bool coloured);

/// Prints the table to standard output as an empty line, the table and an empty line, with the
/// Result cells coloured under the NO_COLOR rule for standard output.
void print_results_table(const RunResults& results);

/// The whole report as printed: summary lines, the table and, when a test case failed, the failures.
std::string render_summary(const VerificationStats& stats, const RunResults& results,
                           std::chrono::nanoseconds execution_time, std::chrono::nanoseconds setup_time,
                           const ReportStyle& style);

/// Prints render_summary to standard output with ReportStyle::for_stdout(). Never fails the run.
void print_summary(const VerificationStats& stats, const RunResults& results, std::chrono::nanoseconds execution_time,
                   std::chrono::nanoseconds setup_time);

}  // namespace tamso::verifier
