/*
 * Draws the step in which an OpenAPI file is chosen: a list of the files found on the left and a
 * preview of the selected one on the right, or a single box when there are no files. A file's
 * state is read from two maps keyed by its name: an entry in previews means loaded, one only in
 * preview_errors means failed, and neither means it is still being parsed. The list row and the
 * preview apply this same order, so they agree. The functions read the state and change nothing in
 * it; layout is worked out anew for each frame.
 */
#include "wizard/openapi_screen.h"

#include "tui/block.h"
#include "tui/layout.h"
#include "tui/list.h"
#include "tui/paragraph.h"
#include "tui/utf8.h"
#include "wizard/auth_screen.h"
#include "wizard/frame.h"

namespace tamso::wizard {

using namespace tui;

namespace {

namespace fs = std::filesystem;

const Style kDim = Style::fg_of(Named::DarkGray);
const Style kSelected = Style::fg_of(Named::Black).with_bg(Named::Cyan).bold();
// A preview names at most this many paths and counts the rest in one closing line.
constexpr std::size_t kPathsShown = 8;

Block box(std::string title) {
  return Block{.borders = Borders::All, .style = Style::fg_of(Named::White), .title = Line(std::move(title))};
}

const Style kFailed = Style::fg_of(Named::Red);

// `text` on one line of at most `columns` columns (line breaks drawn as spaces), cut with "…"
// when longer.
std::string fit(std::string_view text, std::size_t columns) {
  // In four columns "abcdef" becomes "abc…": after "c" three columns are used and cut is 3, "d"
  // fills the fourth without moving cut, and "e" no longer fits. "abcd" fits exactly and comes
  // back whole.
  std::string line;
  std::size_t used = 0;
  std::size_t cut = 0;  // the bytes of `line` that leave a column for the "…"
  // next_char moves pos past the character it returns, so the loop has no step of its own and
  // never splits a multi-byte character.
  for (std::size_t pos = 0; pos < text.size();) {
    std::string_view ch = next_char(text, pos);
    if (ch == "\n" || ch == "\t") ch = " ";
    const std::size_t width = char_width(ch);
    if (used + width > columns) return columns == 0 ? std::string() : line.substr(0, cut) + "…";
    line += ch;
    used += width;
    if (used < columns) cut = line.size();
  }
  return line;
}

// The row shows the innermost reason (the parser's own words, with its place); the preview the
// whole text.
const std::string& failure_reason(const Error& error) { return error.chain().back(); }

// Builds one list row: a two-column marker, the path, filler, and the title at the right edge.
// `width` is that of the whole box, so two columns are taken off for its borders.
Text file_row(const OpenApiSelectState& state, std::size_t i, std::size_t width, const fs::path& base) {
  const std::string& file = state.files[i];
  const bool selected = i == state.selected;
  const auto preview = state.previews.find(file);
  const auto failure = state.preview_errors.find(file);
  // A preview outweighs an error for the same file, so a file that has both is shown as loaded.
  const bool failed = preview == state.previews.end() && failure != state.preview_errors.end();
  const bool loaded = preview != state.previews.end();
  const std::string path = display_path(file, base);
  std::string title = loaded ? preview->second.title : "(parsing...)";
  if (failed) {
    // What room the path leaves, one space of filler kept.
    const std::size_t room = width > 2 + char_count(path) + 3 ? width - 2 - char_count(path) - 3 : 1;
    // In a box of 40 columns a path of 10 characters leaves 40 - 2 - 10 - 3 = 25 for the reason;
    // the 3 is the marker and one space of filler. When the path takes everything, room is 1 and
    // only "…" is shown.
    title = fit("✗ " + failure_reason(failure->second), room);
  }
  const std::size_t used = char_count(path) + char_count(title) + 2;
  // With a width of 40, a path of 10 and a title of 9, used is 21 and the filler 17, which fills
  // the 38 columns inside the borders. The comparison comes first because the subtraction is
  // unsigned and would wrap around in a narrow box.
  const std::size_t filler = width > 2 + used ? width - 2 - used : 1;
  const Style rest = selected ? kSelected : kDim;
  // A file still being parsed keeps a dim path even when selected; the highlight then covers only
  // the filler and the title.
  const Style path_style = selected && (loaded || failed) ? kSelected : loaded || failed ? Style{} : kDim;
  const Style title_style = failed && !selected ? kFailed : rest;
  return Text(Line({Span(selected ? "> " : "  "), Span(path, path_style),
                    Span(std::string(std::max<std::size_t>(filler, 1), ' '), rest), Span(title, title_style)}));
}

// Breaks the error text into rows itself, since it must know which row is the last one to put the
// "…" there. Two columns go to the indent and three rows to the heading with its blank lines; a
// very small pane still gets one row of one column.
std::vector<Line> failure_lines(const Error& error, const Rect& inner) {
  // The text wraps in the pane; past what the pane holds it is cut with "…".
  const std::size_t columns = inner.width > 2 ? inner.width - 2 : 1;
  const std::size_t rows = inner.height > 3 ? inner.height - 3 : 1;
  const std::string text = fmt::format("{:#}", error);
  std::vector<Line> lines{Line(""), Line(Span("  Cannot load this file", kFailed.bold())), Line("")};
  std::string_view rest = text;
  for (std::size_t row = 0; row < rows && !rest.empty(); ++row) {
    std::size_t pos = 0;
    std::size_t used = 0;
    std::size_t space = std::string_view::npos;  // the row's last space, where a word may move down
    // Takes characters until a line feed or a full row, noting the last space passed. The text is
    // measured on a copy of pos, so the character that does not fit stays for the next row.
    while (pos < rest.size()) {
      std::size_t next = pos;
      const std::string_view ch = next_char(rest, next);
      if (ch == "\n" || used + char_width(ch) > columns) break;
      if (ch == " ") space = pos;
      used += char_width(ch);
      pos = next;
    }
    const bool full = pos < rest.size() && rest[pos] != '\n';
    // With 12 columns, "unexpected end of file" fills up at "unexpected e". The next character is
    // not a space, so the row ends at the space at 10 and "end" moves down whole. A word longer
    // than the row has no such space and is split where the row is full; a space at 0 is ignored
    // because it would give an empty row.
    const std::size_t end = full && rest[pos] != ' ' && space != std::string_view::npos && space > 0 ? space : pos;
    std::string piece(rest.substr(0, end));
    rest.remove_prefix(end);
    // Drops only the one character the row ended at, so an empty line within the message stays an
    // empty row.
    if (!rest.empty() && (rest.front() == '\n' || rest.front() == ' ')) rest.remove_prefix(1);
    // The last row takes in all remaining text and lets fit cut it: "unexpected" and "end of file"
    // in 12 columns give "unexpected …". If the rest happens to fit, it is shown without the mark.
    if (row + 1 == rows && !rest.empty()) piece = fit(piece + " " + std::string(rest), columns);
    lines.emplace_back(Span("  " + piece, kFailed));
  }
  return lines;
}

}  // namespace

std::vector<Line> openapi_preview_lines(const OpenApiSelectState& state, const Rect& inner) {
  // Tested first, so the pane shows this text for as long as a scan runs, even with files already
  // listed.
  if (state.scanning) return {Line(""), Line("Loading...")};
  // Guards the index used below, also for an empty list.
  if (state.selected >= state.files.size()) return {Line(""), Line("No file selected")};
  const auto found = state.previews.find(state.files[state.selected]);
  if (found == state.previews.end()) {
    const auto failure = state.preview_errors.find(state.files[state.selected]);
    if (failure != state.preview_errors.end()) return failure_lines(failure->second, inner);
    return {Line(""), Line(Span("Parsing...", Style::fg_of(Named::Yellow)))};
  }
  const init::FilePreview& p = found->second;
  const Style bold = Style{}.bold();
  std::vector<Line> lines{
      Line({Span("  Title    ", bold), Span(p.title)}),
      Line({Span("  Version  ", bold), Span(p.version)}),
      Line(""),
      p.description ? Line("  " + joined_lines(*p.description)) : Line(Span("  (no description)", kDim)),
      Line(""),
      Line(Span("  Paths", Style::fg_of(Named::Cyan).bold())),
  };
  for (std::size_t i = 0; i < p.paths.size() && i < kPathsShown; ++i) lines.emplace_back("    " + p.paths[i]);
  // With 11 paths, eight are listed and the line reads "... (3 more)".
  if (p.paths.size() > kPathsShown)
    lines.emplace_back(Span(fmt::format("    ... ({} more)", p.paths.size() - kPathsShown), kDim));
  if (p.paths.empty()) lines.emplace_back(Span("    none", kDim));
  lines.emplace_back("");
  // This counts operations, not paths, so it can be larger than the number of paths above.
  lines.emplace_back(std::vector<Span>{Span("  Endpoints: ", bold), Span(std::to_string(p.operation_count))});
  return lines;
}

// Works on the text of the paths alone: the disk is not read and links are not resolved. With base
// "/work/app", "api/../spec.yaml" becomes "./spec.yaml".
std::string display_path(const std::string& path, const fs::path& base) {
  const fs::path file(path);
  const fs::path absolute = file.is_absolute() ? file : base / file;
  const fs::path relative = absolute.lexically_normal().lexically_relative(base.lexically_normal());
  // A file outside the base, such as "/work/other/x.yaml" seen from "/work/app", would need "..",
  // so it is shown as it was given.
  if (relative.empty() || *relative.begin() == "..") return path;
  return "./" + relative.string();
}

void render_openapi_select(Frame& frame, const Rect& area, const OpenApiSelectState& state, std::uint64_t spinner,
                           const fs::path& base) {
  if (state.files.empty()) {
    const Block block = box("OpenAPI Files");
    frame.render(block, area);
    const Rect inner = block.inner(area);
    if (state.scanning) {
      const auto rows = vertical(inner, {Min(0), Length(1), Min(0)});
      frame.render(Paragraph{.text = Text(fmt::format("{} Scanning for OpenAPI files...", spinner_symbol(spinner))),
                             .style = Style::fg_of(Named::Cyan),
                             .alignment = Alignment::Center},
                   rows[1]);
    } else {
      frame.render(Paragraph{.text = Text("\nNo OpenAPI files found in this directory.\n\nPress 'r' to retry scan or "
                                          "'^X' to quit."),
                             .alignment = Alignment::Center},
                   inner);
    }
    return;
  }
  const auto halves = horizontal(area, {Percentage(50), Percentage(50)});
  List list{.block = box("OpenAPI Files")};
  const std::size_t width = halves[0].width;
  for (std::size_t i = 0; i < state.files.size(); ++i) list.items.push_back(file_row(state, i, width, base));
  // Added after the files, so row numbers still equal the indices into state.files.
  if (state.scanning) list.items.emplace_back(Line(Span("  Scanning for more files...", kDim)));
  frame.render(list, halves[0]);
  const Block preview_box = box("Preview");
  // The lines are built for the area inside the borders, because failure_lines measures its rows
  // by it.
  Paragraph preview{.text = Text(openapi_preview_lines(state, preview_box.inner(halves[1]))),
                    .block = preview_box,
                    .wrap = Wrap{.trim = true}};
  // Has to follow the text and the block, since the limit on scrolling depends on how many rows
  // they give.
  scroll_pane(preview, halves[1], state.preview_scroll);
  frame.render(preview, halves[1]);
}

std::pair<Hints, Hints> openapi_help_bar_hints(const OpenApiSelectState& state) {
  // The first list goes to the left end of the help bar, the second to the right. The cases are
  // tested in the same order as in the help popup's entries for this screen; keep the two in step.
  if (!state.files.empty()) return {{{"↑↓", "Navigate"}}, {{"⏎", "Select"}, {"␛/⌫", "Back"}, {"^X", "Exit"}}};
  if (state.scanning) return {{}, {{"␛/⌫", "Back"}, {"^X", "Exit"}}};
  return {{{"r", "Retry Scan"}}, {{"␛/⌫", "Back"}, {"^X", "Exit"}}};
}

}  // namespace tamso::wizard
