/*
 * Builds the report after a run as plain strings and writes them to standard output in one piece.
 * render_summary puts the counts, times and results table together, and adds print_failures when
 * the statistics count a failed test case. Failure blocks go down through write_failure to
 * write_line, which wraps long text so that the bar on the left continues. Width and colour come
 * in through ReportStyle, so the render functions never ask the terminal themselves; the two print
 * functions do, through for_stdout.
 */
#include "verifier/console_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "cli/color_choice.h"
#include "cli/environment.h"
#include "cli/style.h"
#include "cli/table.h"
#include "cli/terminal.h"
#include "support/text.h"
#include "support/utf8.h"
#include "support/try.h"

namespace tamso::verifier {

namespace {

using models::DataValue;

constexpr std::string_view kBar = "│";
// Ten bytes but eight columns, since "│" takes three bytes in UTF-8. indent_failure_lines relies
// on that: it puts the bar and 10 - 3 = 7 spaces before a continuation, which lines up with this
// prefix.
constexpr std::string_view kMessagePrefix = "│       ";
constexpr cli::Style kRuleStyle{.bold = true, .foreground = cli::Color::BrightBlue};

// Digits of `fraction` (of `digits` places) without trailing zeros, after a point; empty when zero.
std::string fraction_text(std::int64_t fraction, int digits) {
  // Without this, two whole seconds would print as "2.s", because the loop below stops at the
  // point.
  if (fraction == 0) return {};
  // The zero padding keeps each digit in its place: 5'000'000 of 9 places gives ".005000000", then
  // ".005".
  std::string text = fmt::format(".{:0{}}", fraction, digits);
  while (text.back() == '0') text.pop_back();
  return text;
}

std::string plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

// Lines of a message: split at "\n" with a "\r" before it dropped; a final line end adds no line.
std::vector<std::string_view> message_lines(std::string_view message) {
  std::vector<std::string_view> lines;
  while (!message.empty()) {
    const std::size_t end = message.find('\n');
    std::string_view line = message.substr(0, end);
    // A "\r" belongs to the line end only when a "\n" follows, so one that ends the whole message
    // stays in the text.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    message.remove_prefix(end + 1);
  }
  return lines;
}

// "PREFIX" + text wrapped for it, as one report line.
void write_line(std::string& out, std::size_t width, std::string_view prefix, std::string_view text) {
  out += prefix;
  // The prefix is measured in bytes: with kMessagePrefix and a width of 80, pieces of 70
  // characters result.
  out += indent_failure_lines(width, prefix.size(), text);
  out += '\n';
}

// Numbers the items from 1. A non-empty map is read as a mismatch, of which only "error" and
// "location" are shown; any other item, an empty map included, is printed as its own text.
void write_list_items(std::string& out, std::size_t width, const models::DataList& items) {
  std::size_t number = 0;
  for (const auto& item : items) {
    ++number;
    const models::DataMap* map = item.if_map();
    if (map != nullptr && !map->empty()) {
      const DataValue* error = item.find("error");
      const DataValue* location = item.find("location");
      const std::string prefix = location != nullptr
                                     ? fmt::format("│           {}) {} -> ", number, location->to_string())
                                     : fmt::format("│           {}) ", number);
      write_line(out, width, prefix, error != nullptr ? error->to_string() : "Unknown error");
    } else {
      write_line(out, width, fmt::format("│           {}) ", number), item.to_string());
    }
  }
}

// The pairs point into `map`, which must outlive them unchanged. Sorting by key gives the report a
// fixed order that does not depend on how the map iterates.
std::vector<std::pair<const std::string*, const DataValue*>> sorted_entries(const models::DataMap& map) {
  std::vector<std::pair<const std::string*, const DataValue*>> entries;
  for (const auto& [key, value] : map) entries.emplace_back(&key, &value);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  return entries;
}

// A list becomes a heading with numbered items, an inner map a heading with numbered "key ->
// value" lines, and any other value shares the line with its key. Numbers start again under each
// heading.
void write_map_details(std::string& out, std::size_t width, const models::DataMap& details) {
  for (const auto& [key, value] : sorted_entries(details)) {
    if (const models::DataList* items = value->if_list()) {
      out += fmt::format("│       {}:\n", *key);
      write_list_items(out, width, *items);
    } else if (const models::DataMap* inner = value->if_map()) {
      out += fmt::format("│       {}:\n", *key);
      std::size_t number = 0;
      for (const auto& [inner_key, inner_value] : sorted_entries(*inner)) {
        write_line(out, width, fmt::format("│           {}) {} -> ", ++number, *inner_key), inner_value->to_string());
      }
    } else {
      write_line(out, width, fmt::format("│       {}: ", *key), value->to_string());
    }
  }
}

// Details that are a list or a map take the place of the error message. The message is used when
// there are no details or they are of another kind.
void write_failure(std::string& out, std::size_t width, const OperationResult& failure) {
  out += fmt::format("│   Operation '{}':\n", failure.operation);
  out += "│\n";
  const DataValue* details = failure.details ? &*failure.details : nullptr;
  if (details != nullptr && details->is_list()) {
    write_list_items(out, width, *details->if_list());
    out += "│\n";
  } else if (details != nullptr && details->is_map()) {
    write_map_details(out, width, *details->if_map());
    out += "│\n";
  } else {
    const std::string* message = failure.result.error_message();
    const std::string_view text = message != nullptr ? std::string_view(*message) : std::string_view();
    // A missing or empty message gives no lines, which leaves just the operation's heading and the
    // bar below it.
    for (std::string_view line : message_lines(text)) {
      write_line(out, width, kMessagePrefix, line);
    }
  }
}

cli::TableCell result_cell(const OperationOutcome& outcome) {
  if (outcome.is_ok()) return {"OK", cli::Style::color(cli::Color::Green)};
  if (outcome.is_skipped()) return {"SKIPPED", cli::Style::color(cli::Color::Yellow)};
  return {"FAILED", cli::Style::color(cli::Color::Red)};
}

}  // namespace

ReportStyle ReportStyle::for_stdout() {
  const bool terminal = cli::is_terminal(cli::kStdout);
  return {.width = cli::terminal_columns_or(cli::kStdout, 80),
          .styled_headings = cli::styling_enabled(),
          .coloured_results = cli::colour_for_stream(terminal, cli::process_environment())};
}

std::string section_heading(std::string_view title, std::size_t width, bool styled) {
  // The five columns besides the title are "─[", two spaces and "]". "Failures" at width 80 uses 8
  // + 5 = 13, so 67 dashes follow. The title counts in bytes, which equals columns for ASCII
  // titles.
  const std::size_t used = title.size() + 5;
  std::string rest = "]";
  for (std::size_t i = used; i < width; ++i) rest += "─";
  const cli::Style style = kRuleStyle.enabled_if(styled);
  return fmt::format("{} {} {}", cli::paint("─[", style), title, cli::paint(rest, style));
}

std::string format_duration(std::chrono::nanoseconds duration) {
  // A negative duration is shown as "0ns".
  const std::int64_t n = std::max<std::int64_t>(duration.count(), 0);
  // The remainder is printed with as many places as the unit has below it, so nothing is rounded:
  // 1'500'000'000 gives 1 and ".5", hence "1.5s", and 999'999 stays below the next unit as
  // "999.999µs".
  if (n >= 1'000'000'000) return fmt::format("{}{}s", n / 1'000'000'000, fraction_text(n % 1'000'000'000, 9));
  if (n >= 1'000'000) return fmt::format("{}{}ms", n / 1'000'000, fraction_text(n % 1'000'000, 6));
  if (n >= 1'000) return fmt::format("{}{}µs", n / 1'000, fraction_text(n % 1'000, 3));
  return fmt::format("{}ns", n);
}

std::string indent_failure_lines(std::size_t width, std::size_t prefix_length, std::string_view text) {
  // The first test also keeps the unsigned subtraction from wrapping round. The second compares
  // bytes while the loop counts characters: with room for 10, six "é" are 12 bytes and enter the
  // loop, but come out uncut.
  if (width <= prefix_length || text.size() <= width - prefix_length) return std::string(text);
  const std::size_t room = width - prefix_length;
  // The bar replaces three bytes of the prefix; the minimum keeps the subtraction at zero or above
  // for a shorter prefix.
  const std::string continuation =
      fmt::format("\n{}{}", kBar, std::string(prefix_length - std::min<std::size_t>(prefix_length, 3), ' '));
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!utf8::is_continuation(text[i])) {
      // The break is put in only when another character is about to start, so no multi-byte
      // character is split and text that exactly fills the room gets no empty line after it. With
      // room for 4, "abcdefghi" becomes "abcd", "efgh" and "i".
      if (characters == room) {
        out += continuation;
        characters = 0;
      }
      ++characters;
    }
    out += text[i];
  }
  return out;
}

// The pointers refer to elements of `results`, so the vector must outlive them and must not be
// resized meanwhile.
std::vector<const OperationResult*> collect_failed_operations(const std::vector<OperationResult>& results) {
  std::vector<const OperationResult*> failed;
  for (const auto& result : results) {
    if (result.result.is_error()) failed.push_back(&result);
  }
  return failed;
}

Result<std::string> print_failures(const RunResults& results, const ReportStyle& style) {
  // Formatting runs through fmt, which reports a bad format by exception; the report must not.
  try {
    std::string out = fmt::format("\n{}\n\n", section_heading("Failures", style.width, style.styled_headings));
    for (const auto& entry : results) {
      const auto failed = collect_failed_operations(entry.results);
      if (failed.empty()) continue;
      out += fmt::format("┌─ Testcase '{}'\n│\n", entry.name);
      for (const OperationResult* failure : failed) write_failure(out, style.width, *failure);
      out += "└─\n\n";
    }
    return out;
  } catch (const std::exception& error) {
    return fail("Cannot format the failure report: {}", error.what());
  }
}

std::string render_results_table(const RunResults& results, bool coloured) {
  cli::Table table;
  table.set_header({"Testcase", "Operation", "Target", "Result"});
  for (const auto& entry : results) {
    // Reset for each test case, so the name appears once per group. A test case without results
    // adds no row at all.
    bool first = true;
    for (const auto& result : entry.results) {
      // Names can come from a results file of another job: no control character reaches the terminal.
      table.add_row({first ? text::escape_controls(entry.name) : std::string(), text::escape_controls(result.operation),
                     text::escape_controls(result.target), result_cell(result.result)});
      first = false;
    }
  }
  return table.render(coloured);
}

void print_results_table(const RunResults& results) {
  const std::string text =
      fmt::format("\n{}\n\n", render_results_table(results, ReportStyle::for_stdout().coloured_results));
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushing here puts the table out before anything the process later writes around the stdio
  // buffer.
  std::fflush(stdout);
}

std::string render_summary(const VerificationStats& stats, const RunResults& results,
                           std::chrono::nanoseconds execution_time, std::chrono::nanoseconds setup_time,
                           const ReportStyle& style) {
  std::string out = fmt::format("\n{}\n\n", section_heading("Summary", style.width, style.styled_headings));
  out += fmt::format("Executed {} test case{} ({} passed, {} failed)\n", stats.testcases, plural(stats.testcases),
                     stats.testcases_passed, stats.testcases_failed);
  out +=
      fmt::format("Executed {} operation{} ({} passed, {} failed, {} skipped)\n", stats.operations,
                  plural(stats.operations), stats.operations_passed, stats.operations_failed, stats.operations_skipped);
  out += fmt::format("Execution time {}\n", format_duration(execution_time));
  out += fmt::format("Setup time {}\n", format_duration(setup_time));
  out += fmt::format("\n{}\n\n", render_results_table(results, style.coloured_results));
  // The counter in `stats` decides whether the section appears, while its blocks come from
  // `results`; the two must describe the same run.
  if (stats.testcases_failed != 0) {
    auto failures = print_failures(results, style);
    // When formatting the failures fails, an empty line takes their place and the rest of the
    // report is still returned.
    out += failures ? *failures + "\n" : "\n";
  }
  return out;
}

void print_summary(const VerificationStats& stats, const RunResults& results, std::chrono::nanoseconds execution_time,
                   std::chrono::nanoseconds setup_time) {
  const std::string text = render_summary(stats, results, execution_time, setup_time, ReportStyle::for_stdout());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace tamso::verifier
