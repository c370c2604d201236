/*
 * Draws the Review hub and turns a finished run into the text shown there. render_review lays out
 * the whole frame: the step list above the AI menu, and beside them the results when the state has
 * both a test case path and results. The drawing code keeps nothing between frames; focus,
 * selection and run data are read from the ReviewState passed in. Selections act as positions in a
 * list, so the order in which sorted_result_rows, review_step_items and ai_assist_entries return
 * their entries gives those positions their meaning. The copy notice is drawn last, over the
 * panels.
 */
#include "wizard/review_screen.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "support/text.h"
#include "support/utf8.h"
#include "tui/block.h"
#include "tui/clear.h"
#include "tui/layout.h"
#include "tui/list.h"
#include "tui/paragraph.h"
#include "tui/table.h"
#include "wizard/endpoint_screen.h"
#include "wizard/param_screen.h"
#include "wizard/step_events.h"
#include "wizard/text_field.h"

namespace tamso::wizard {

using namespace tui;

namespace {

const Style kDim = Style::fg_of(Named::DarkGray);
const Style kCyanBold = Style::fg_of(Named::Cyan).bold();
const Style kWhiteBold = Style::fg_of(Named::White).bold();
const Style kRed = Style::fg_of(Named::Red);

Block box(std::optional<Line> title = std::nullopt, std::optional<Named> border = std::nullopt) {
  Block block{.borders = Borders::All, .style = Style::fg_of(Named::White), .title = std::move(title)};
  if (border) block.border_style = Style::fg_of(*border);
  return block;
}

// Pads on the right up to `width` as counted by length(), not by bytes; text that is already as
// long or longer is returned uncut.
std::string padded(std::string text, std::size_t width) {
  const std::size_t count = length(text);
  if (count < width) text.append(width - count, ' ');
  return text;
}

// The first 60 bytes of a body, cut back to a character boundary, and "…".
std::string body_preview(const std::string& body) {
  if (body.size() <= 60) return body;
  return body.substr(0, utf8::start_of_character(body, 60)) + "…";
}

Span detail_bar() { return Span("│", kCyanBold); }

// Puts the bar and nine spaces in front of the given spans, so that all detail lines of an opened
// step start in the same column.
Line detail(std::vector<Span> spans) {
  spans.insert(spans.begin(), {detail_bar(), Span(std::string(9, ' '))});
  return Line(std::move(spans));
}

std::string display_text(const models::DataValue& value) { return value.to_string(); }

// Appends one header and message pair, with the header on the first line only. wrap_words returns
// at least one chunk even for an empty message, so the header is never lost.
void push_wrapped_entry(std::size_t width, Style header_style, Style message_style, std::vector<Line>& lines,
                        const std::string& header, const std::string& message) {
  const std::size_t h = header.size();
  // A header that fills the width by itself passes 0, which wrap_words takes as "do not wrap"; the
  // subtraction is guarded because it is unsigned and would otherwise become huge.
  const std::vector<std::string> chunks = wrap_words(message, width > h ? width - h : 0, h);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i == 0) lines.emplace_back(std::vector<Span>{Span(header, header_style), Span(chunks[i], message_style)});
    else lines.emplace_back(std::vector<Span>{Span(std::string(h, ' ')), Span(chunks[i], message_style)});
  }
}

void push_list_entries(std::size_t width, std::vector<Line>& lines, const models::DataList& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto [header, message] = error_item_text(i, list[i]);
    push_wrapped_entry(width, kDim, kRed, lines, header, message);
  }
}

// Needs non-null results, since the statistics are read without a check; render_review calls it
// only when there are some. The failure detail is built first because its line count decides how
// the area is split.
void render_results(Frame& frame, const Rect& area, const ReviewState& review) {
  const ExecutionResult& results = review.results;
  const bool focused = review.area == ReviewArea::Results;
  const std::optional<Named> border = focused ? std::optional(Named::Cyan) : std::nullopt;
  const std::size_t width = area.width > 2 ? area.width - 2 : 0;
  std::vector<Line> detail = failure_detail_lines(review, width);
  // The failure detail gets the rows it needs before the table gets more than its header and the
  // selected row (the table scrolls to it): the reason is what the user came to read.
  const std::size_t rest = area.height > 5 ? area.height - 5 : 0;
  // The 3 extra table rows are two borders and the header; the detail's 2 are its borders. With
  // height 30, 20 results and 8 detail lines, 25 rows are left under the summary, the detail wants
  // 10 and the table gets min(23, 15) = 15. With height 12 only 7 are left, so the table falls
  // back to 4 rows, just enough for borders, header and one result, and the detail gets 3.
  const std::size_t table_rows = result_count(results) + 3, detail_rows = detail.size() + 2;
  const std::size_t table_height =
      std::min(table_rows, std::max<std::size_t>(rest > detail_rows ? rest - detail_rows : 0, 4));
  // The third part exists only when there is a detail, so parts[2] may be used only under that
  // same condition.
  const auto parts = detail.empty()
                         ? vertical(area, {Length(5), Min(3)})
                         : vertical(area, {Length(5), Length(static_cast<std::uint16_t>(table_height)), Min(0)});

  // The headline depends on failed test cases, while the numbers under it count operations.
  const bool passed = !results_failed(results);
  const auto& stats = results->stats;
  std::vector<Line> summary{
      Line(""),
      Line(Span(passed ? "✓ All Tests Passed" : "✗ Some Tests Failed",
                Style::fg_of(passed ? Named::Green : Named::Red).bold())),
      Line(Span(fmt::format("{} passed  {} failed  {} skipped  ({})", stats.operations_passed, stats.operations_failed,
                            stats.operations_skipped, duration_text(results->execution_time)),
                kDim))};
  frame.render(Paragraph{.text = Text(std::move(summary)), .block = box(Line("Last Results"), border)}, parts[0]);

  Table table{.header = Row{.cells = {Line(Span("Testcase", Style{}.bold())), Line(Span("Operation", Style{}.bold())),
                                      Line(Span("Target", Style{}.bold())), Line(Span("Result", Style{}.bold()))}},
              .widths = {Percentage(28), Percentage(27), Percentage(30), Length(8)},
              .block = box(Line("Operations"), border)};
  // failure_detail_lines sorts the same results the same way, so result_row picks the same
  // operation in the table and in the detail. Changing the order in one place only would show the
  // reason of another row.
  const std::vector<ResultRow> rows = sorted_result_rows(results);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const verifier::OperationOutcome& outcome = rows[i].result->result;
    // An outcome that is neither ok nor skipped is labelled as failed, so a further kind of
    // outcome would show as FAILED too.
    const Span label = outcome.is_ok()        ? Span("OK", Style::fg_of(Named::Green))
                       : outcome.is_skipped() ? Span("SKIPPED", Style::fg_of(Named::Yellow))
                                              : Span("FAILED", kRed);
    table.rows.push_back(Row{.cells = {Line(*rows[i].testcase), Line(rows[i].result->operation),
                                       Line(rows[i].result->target), Line(label)},
                             .style = focused && i == review.result_row ? Style{}.with_bg(Named::DarkGray).bold() : Style{}});
  }
  // The selected row stays in view when the run has more rows than the table shows.
  const Rect inner = table.block->inner(parts[1]);
  // One row of the inner height belongs to the header. While another panel has the focus, the
  // offset is worked out for row 0 instead of the remembered selection, which is not highlighted
  // then either.
  ListState state{.offset = list_offset(focused ? review.result_row : 0, rows.size(), inner.height > 1 ? inner.height - 1 : 0)};
  frame.render(table, parts[1], state);

  if (!detail.empty()) {
    // Still too short: the test case and operation lines (the table's selected row says them too)
    // scroll away before the reason does.
    const std::size_t inner = parts[2].height > 2 ? parts[2].height - 2 : 0;
    // The limit of 3 matches the test case line, the operation line and the blank line that
    // failure_detail_lines puts first. Eight lines in 6 rows scroll by 2; in 3 rows they would
    // need 5 but scroll by 3, so the first line of the reason is at the top. This has to be
    // computed before `detail` is moved into the paragraph.
    const std::size_t scroll = std::min<std::size_t>(detail.size() > inner ? detail.size() - inner : 0, 3);
    frame.render(Paragraph{.text = Text(std::move(detail)),
                           .block = box(Line("Failure Detail"), Named::Red),
                           .scroll_y = static_cast<std::uint16_t>(scroll)},
                 parts[2]);
  }
}

void render_ai_assist(Frame& frame, const Rect& area, const ReviewState& review) {
  // Without a test case path the menu is asked for as if there had been no run, even if results
  // are set, which agrees with the condition for showing the results panel.
  const auto [title, entries] = ai_assist_entries(review.testcase_path ? review.results : nullptr);
  const bool focused = review.area == ReviewArea::AiAssist;
  List list{.block = box(Line(title), focused ? std::optional(Named::Cyan) : std::nullopt)};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool selected = focused && i == review.ai_item;
    list.items.emplace_back(Line({Span(selected ? "▶ " : "  "),
                                  Span(entries[i], !focused ? kDim : selected ? kCyanBold : Style{})}));
  }
  frame.render(list, area);
}

// Centres a box of 40% of the width and 5 rows, which are two borders and three text lines. An
// area of 100 by 25 gives a width of 40 at offset 30, 10. When the area has no more than 5 rows,
// the box starts at its top edge instead of wrapping below zero.
void render_copy_notice(Frame& frame, const Rect& a, const std::string& message) {
  const std::uint16_t w = static_cast<std::uint16_t>(a.width * 40 / 100);
  const Rect popup{static_cast<std::uint16_t>(a.x + (a.width > w ? (a.width - w) / 2 : 0)),
                   static_cast<std::uint16_t>(a.y + (a.height > 5 ? (a.height - 5) / 2 : 0)), w, 5};
  // The cells are cleared first, as the panels were already drawn there and their text would
  // otherwise remain where the notice writes nothing.
  frame.render(Clear{}, popup);
  frame.render(Paragraph{.text = Text(std::vector<Line>{Line(""),
                                                        Line(Span("✓ Copied to clipboard!", Style::fg_of(Named::Green).bold())),
                                                        Line(Span(message, kDim))}),
                         .block = box(std::nullopt, Named::Green),
                         .alignment = Alignment::Center},
               popup);
}

// An opened entry's details take only the rows the other entries leave, so every entry stays
// in view; a last line says how many details did not fit.
void fit_details(std::vector<Text>& items, std::size_t opened, std::size_t rows) {
  // The selected entry can be one that is not listed, such as Continue without a test case path;
  // then nothing is opened and nothing needs shortening.
  if (opened >= items.size()) return;
  std::size_t total = 0;
  for (const Text& item : items) total += item.lines.size();
  std::vector<Line>& lines = items[opened].lines;
  // With a single detail there is nothing to gain: the "more" line would take the row it frees.
  if (total <= rows || lines.size() <= 2) return;
  // An opened entry of 10 lines beside 5 other lines in 12 rows keeps 12 - 5 - 2 = 5 details and
  // hides 10 - 1 - 5 = 4. Its own line, 5 details and the "more" line make 7, which with the other
  // 5 fill the 12 rows exactly. When the others leave two rows or fewer, no detail is kept.
  const std::size_t others = total - lines.size();
  // The entry's own line and the "more" line always stay.
  const std::size_t kept = rows > others + 2 ? rows - others - 2 : 0;
  const std::size_t hidden = lines.size() - 1 - kept;
  lines.resize(1 + kept);
  lines.push_back(detail({Span(fmt::format("… {} more", hidden), kDim)}));
}

}  // namespace

// The rows point into `results` instead of copying names and outcomes, so they are valid only as
// long as those results live unchanged. Null results give no rows.
std::vector<ResultRow> sorted_result_rows(const ExecutionResult& results) {
  std::vector<ResultRow> rows;
  if (!results) return rows;
  for (const auto& test_case : results->results)
    for (const verifier::OperationResult& result : test_case.results) rows.push_back({&test_case.name, &result});
  // The sort is stable, so operations with equal test case and operation names keep the run's
  // order and a selected index means the same row in each frame.
  std::stable_sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) {
    if (*a.testcase != *b.testcase) return *a.testcase < *b.testcase;
    return a.result->operation < b.result->operation;
  });
  return rows;
}

// Has to equal the number of rows from sorted_result_rows, because the table's height is reserved
// from this count before the rows are built.
std::size_t result_count(const ExecutionResult& results) {
  std::size_t count = 0;
  if (results)
    for (const auto& test_case : results->results) count += test_case.results.size();
  return count;
}

// A missing result counts as not failed, so callers that must tell "no run" from "passed" check
// for null first, as ai_assist_entries does.
bool results_failed(const ExecutionResult& results) { return results && results->stats.testcases_failed != 0; }

// Rounds down throughout: 12,034,900,000 ns is 12 s and 34 ms, shown as "12.034s", and anything
// under a millisecond is "0ms". From one minute on the milliseconds are dropped, and minutes are
// not turned into hours, so 3725 s reads "62m 5s".
std::string duration_text(std::chrono::nanoseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  const auto millis = (duration.count() % 1'000'000'000) / 1'000'000;
  if (seconds == 0) return fmt::format("{}ms", millis);
  if (seconds < 60) return fmt::format("{}.{:03}s", seconds, millis);
  return fmt::format("{}m {}s", seconds / 60, seconds % 60);
}

// The indent counts towards the width. "expected status 200" at width 10 and indent 2 gives
// "expected", "  status" and "  200", since 8 + 1 + 3 is already over 10. A word longer than the
// width is not split and overruns its line. Text that fits, or a width of 0, comes back unchanged.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width, std::size_t indent) {
  if (width == 0 || text.size() <= width) return {std::string(text)};
  std::vector<std::string> lines;
  std::string line;
  for (const std::string_view word : text::split_unicode_words(text)) {
    if (line.empty()) {
      line = std::string(word);
    } else if (line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line = std::string(indent, ' ') + std::string(word);
    } else {
      line += ' ';
      line += word;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  // Text in which no words are found is returned as it is, which keeps the promise of at least one
  // line that push_wrapped_entry relies on.
  if (lines.empty()) return {std::string(text)};
  return lines;
}

// `index` counts from 0 and is shown from 1. A map entry gives its "error" value as the message
// and puts "location", if present, into the header; an entry that is not a map is shown whole as
// the message.
std::pair<std::string, std::string> error_item_text(std::size_t index, const models::DataValue& entry) {
  if (const models::DataMap* map = entry.if_map()) {
    const auto error = map->find("error");
    const std::string message = error != map->end() ? display_text(error->second) : "Unknown error";
    const auto location = map->find("location");
    if (location != map->end()) return {fmt::format("    {}) {} → ", index + 1, display_text(location->second)), message};
    return {fmt::format("    {}) ", index + 1), message};
  }
  return {fmt::format("    {}) ", index + 1), display_text(entry)};
}

// An empty return also steers the layout: render_results then gives the table all the room and
// draws no detail box. That happens when another panel has the focus, the index is past the last
// row, or the selected outcome carries no error message.
std::vector<Line> failure_detail_lines(const ReviewState& review, std::size_t width) {
  std::vector<Line> lines;
  if (review.area != ReviewArea::Results) return lines;
  const std::vector<ResultRow> rows = sorted_result_rows(review.results);
  if (review.result_row >= rows.size()) return lines;
  const ResultRow& row = rows[review.result_row];
  const std::string* message = row.result->result.error_message();
  if (message == nullptr) return lines;
  lines.emplace_back(std::vector<Span>{Span("Testcase:  ", kDim), Span(*row.testcase, kWhiteBold)});
  lines.emplace_back(std::vector<Span>{Span("Operation: ", kDim), Span(row.result->operation, kWhiteBold)});
  lines.emplace_back("");
  const std::optional<models::DataValue>& details = row.result->details;
  // Structured details replace the general error message, which is shown only when the details are
  // absent or neither a map nor a list. In a map, a list value becomes a heading with numbered
  // entries and other values take one wrapped "key: value" entry.
  if (details && details->is_map()) {
    const models::DataMap& map = *details->if_map();
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    // Sorting the keys keeps the lines in a fixed order from frame to frame, whatever order the
    // map iterates in.
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
      const models::DataValue& value = map.at(key);
      if (const models::DataList* list = value.if_list()) {
        lines.emplace_back(std::vector<Span>{Span("  "), Span(key + ":", kWhiteBold)});
        push_list_entries(width, lines, *list);
      } else {
        push_wrapped_entry(width, kWhiteBold, kRed, lines, fmt::format("  {}: ", key), display_text(value));
      }
    }
  } else if (details && details->is_list()) {
    push_list_entries(width, lines, *details->if_list());
  } else {
    push_wrapped_entry(width, kWhiteBold, kRed, lines, "  ", *message);
  }
  return lines;
}

std::vector<std::string> plugin_bullets(const std::vector<PluginSelection>& plugins) {
  std::vector<std::string> bullets;
  for (const PluginSelection& p : plugins) bullets.push_back("• " + p.name);
  return bullets;
}

std::string enter_word(ReviewEntry entry) {
  // The entries are listed without a default, so a compiler that checks switches over enums can
  // point out a newly added entry that has no word yet.
  switch (entry) {
    case ReviewEntry::Run: return "Run";
    case ReviewEntry::Continue: return "Done";
    case ReviewEntry::Endpoint:
    case ReviewEntry::Params:
    case ReviewEntry::Plugins:
    case ReviewEntry::Server: break;
  }
  return "Edit";
}

// render_review uses the numeric value of the selected ReviewEntry as an index into this list, so
// an item added or moved here must be moved in the enum as well. Without the focus the entries are
// dimmed and none is opened.
std::vector<Text> review_step_items(const ReviewState& r) {
  using E = ReviewEntry;
  const Draft& draft = r.draft;
  const bool f = r.area == ReviewArea::Steps;
  const auto marker = [&](E row) { return f && r.item == row ? Span("│ ", kCyanBold) : Span("  "); };
  const Style title = f ? Style{}.bold() : kDim;
  // Adds the details only to the selected entry of a focused list, so at most one entry is more
  // than one line long. They are built for each entry regardless and dropped here.
  const auto with_details = [&](E row, Line first, std::vector<Line> details) {
    std::vector<Line> lines{std::move(first)};
    if (f && r.item == row) lines.insert(lines.end(), details.begin(), details.end());
    return Text(std::move(lines));
  };
  std::vector<Text> items;
  items.emplace_back(Line({Span(f && r.item == E::Run ? "▶ " : "  "),
                           Span("Run Verification", f ? Style::fg_of(Named::Green).bold() : kDim)}));

  // The endpoint.
  const std::string badge = " " + padded(draft.endpoint.method, 7) + " ";
  Style badge_style = kDim;
  if (f) {
    const auto [bg, fg] = method_badge_colors(draft.endpoint.method);
    badge_style = Style::fg_of(fg).with_bg(bg).bold();
  }
  const std::string oad = file_name_text(draft.spec_path).value_or(draft.spec_path);
  std::vector<Line> endpoint_details{
      detail({Span(fmt::format("ID: {}    OAD: {}", draft.endpoint.operation_id, oad), kDim)})};
  if (draft.endpoint.summary) endpoint_details.push_back(detail({Span(*draft.endpoint.summary, kDim)}));
  if (!draft.endpoint.parameters.empty())
    endpoint_details.push_back(detail({Span(fmt::format("{} parameter(s)", draft.endpoint.parameters.size()), kDim)}));
  endpoint_details.push_back(detail({Span("Expected response: " + draft.expected_response.status, kDim)}));
  items.push_back(with_details(E::Endpoint,
                               Line({marker(E::Endpoint), Span("Edit Endpoint  ", title), Span(badge, badge_style),
                                     Span(" " + draft.endpoint.path)}),
                               std::move(endpoint_details)));

  // The parameters, body and credentials.
  const std::size_t n = draft.params.size();
  // Two parameters without a body read "2 param(s)  no body"; without parameters only "body: yes"
  // or "(none)" is shown. Credentials are not part of this count, though they are listed in the
  // details.
  const std::string summary = n == 0 ? (draft.body ? "body: yes" : "(none)")
                                     : fmt::format("{} param(s)  {}", n, draft.body ? "body: yes" : "no body");
  std::vector<Line> param_details;
  for (const ParamField& p : draft.params) {
    const auto declared = std::find_if(draft.endpoint.parameters.begin(), draft.endpoint.parameters.end(),
                                       [&](const auto& d) { return d.name == p.name; });
    // A field that the endpoint does not declare counts as optional, so when empty it shows as
    // blank and not as "<required>".
    const bool required = declared != draft.endpoint.parameters.end() && declared->required;
    param_details.push_back(detail({Span(fmt::format("{:<16}", p.name), Style{}.bold()),
                                    Span(fmt::format("({:<6})  ", p.location), kDim),
                                    p.value.empty() && required ? Span("<required>", Style::fg_of(Named::Yellow))
                                                                : Span(p.value, kDim)}));
  }
  if (draft.body)
    param_details.push_back(detail({Span(fmt::format("{:<16}", "body"), Style{}.bold()), Span("(json)    ", kDim),
                                    Span(body_preview(*draft.body), kDim)}));
  for (const CredentialField& c : draft.credentials) {
    std::string shown = c.value;
    // A secret value is replaced by one dot for each unit of its length(), so the text itself
    // never reaches the frame; other kinds are shown as typed. An empty credential shows
    // "<required>" whatever its kind.
    if (is_secret(c.kind)) {
      shown.clear();
      for (std::size_t i = 0; i < length(c.value); ++i) shown += "●";
    }
    param_details.push_back(detail({Span(fmt::format("{:<16}", c.scheme_name), kDim), Span(fmt::format("({})  ", c.label), kDim),
                                    c.value.empty() ? Span("<required>", Style::fg_of(Named::Yellow)) : Span(shown, kDim)}));
  }
  items.push_back(with_details(E::Params, Line({marker(E::Params), Span("Edit Params    ", title), Span(summary, kDim)}),
                               std::move(param_details)));

  // The plug-ins and the server.
  std::string bullets;
  for (const std::string& bullet : plugin_bullets(draft.plugins)) bullets += (bullets.empty() ? "" : "  ") + bullet;
  items.push_back(with_details(E::Plugins,
                               Line({marker(E::Plugins), Span("Edit Plugins   ", title), Span(r.plugins_summary, kDim)}),
                               {detail({Span(draft.plugins.empty() ? "No plugins enabled" : bullets, kDim)})}));
  items.push_back(with_details(E::Server,
                               Line({marker(E::Server), Span("Edit Server URL", title), Span(" " + draft.server_url)}),
                               {detail({Span("Press Enter to update the target server URL.", kDim)})}));
  // Continue comes last so that leaving it out before the first run does not shift the positions
  // of the other entries.
  if (r.testcase_path)
    items.emplace_back(Line({Span(f && r.item == E::Continue ? "▶ " : "  "),
                             Span("Continue", f ? Style::fg_of(Named::Yellow).bold() : kDim),
                             Span("  View next steps", kDim)}));
  return items;
}

// The position in the returned list is what ai_item selects, so the code acting on a choice
// depends on this order. After a failed run the fix prompt comes first and the generate prompt
// moves from position 0 to 1.
std::pair<std::string, std::vector<std::string>> ai_assist_entries(const ExecutionResult& results) {
  if (!results) return {"AI Assist: Get Started", {"Copy test generation prompt"}};
  if (!results_failed(results)) return {"AI Assist: Generate Tests", {"Copy generate prompt"}};
  return {"AI Assist", {"Copy fix prompt & continue (debug errors)", "Copy generate prompt & continue (new test)"}};
}

void render_review(Frame& frame, const Rect& area, const ReviewState& review, const StepList& steps, Instant now) {
  // The step line takes a row only when there are steps; otherwise its height is 0 and the body
  // gains that row.
  const StandardAreas areas = standard_layout(area, steps.empty() ? 0 : 1, {Length(2), Min(0)});
  render_header(frame, areas.header, Line(Span("Review Configuration", kCyanBold)));
  render_step_line(frame, areas.steps, steps);
  frame.render(Paragraph{.text = Text(Line(Span("  Review your test configuration before running.", kDim)))},
               areas.body[0]);
  // Both are required: a path alone would make render_results read null results. Until then the
  // left column spans the full width and the step list has neither title nor focus border.
  const bool has_results = review.testcase_path && review.results;
  Rect left = areas.body[1];
  if (has_results) {
    const auto halves = horizontal(areas.body[1], {Percentage(40), Percentage(60)});
    left = halves[0];
    render_results(frame, halves[1], review);
  }
  const auto parts = vertical(left, {Percentage(70), Percentage(30)});
  List steps_list{.items = review_step_items(review)};
  // The items are in the entries' order.
  fit_details(steps_list.items, static_cast<std::size_t>(review.item), parts[0].height > 2 ? parts[0].height - 2 : 0);
  const bool steps_focused = review.area == ReviewArea::Steps;
  steps_list.block = has_results ? box(Line("Step Details"), steps_focused ? std::optional(Named::Cyan) : std::nullopt)
                                 : box();
  frame.render(steps_list, parts[0]);
  render_ai_assist(frame, parts[1], review);

  const auto [left_hints, right_hints] = review_help_bar_hints(review);
  render_help_bar(frame, areas.help_bar, left_hints, right_hints);
  // duration_cast drops the fraction, so 4.9 s still counts as 4 and the notice stays until a full
  // 5 s have passed. It goes away only with a later frame drawn with a newer `now`.
  if (review.status_message &&
      std::chrono::duration_cast<std::chrono::seconds>(now - review.status_message->second).count() <= 4)
    render_copy_notice(frame, area, review.status_message->first);
}

// The results panel gets no Enter hint, as only the other two areas add one; Back and Exit follow
// in each case.
std::pair<Hints, Hints> review_help_bar_hints(const ReviewState& review) {
  Hints right;
  if (review.area == ReviewArea::AiAssist) right.push_back({"⏎", "Copy Prompt"});
  else if (review.area == ReviewArea::Steps) right.push_back({"⏎", enter_word(review.item)});
  right.insert(right.end(), {{"␛/⌫", "Back"}, {"^X", "Exit"}});
  return {{{"↑↓", "Navigate"}, {"↹/←→", "Switch Panel"}}, right};
}

}  // namespace tamso::wizard
