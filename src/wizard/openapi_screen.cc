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
constexpr std::size_t kPathsShown = 8;

Block box(std::string title) {
  return Block{.borders = Borders::All, .style = Style::fg_of(Named::White), .title = Line(std::move(title))};
}

fs::path working_directory() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path(".") : cwd;
}

Text file_row(const OpenApiSelectState& state, std::size_t i, std::size_t width, const fs::path& base) {
  const std::string& file = state.files[i];
  const bool selected = i == state.selected;
  const auto preview = state.previews.find(file);
  const std::string path = display_path(file, base);
  const std::string title = preview != state.previews.end() ? preview->second.title : "(parsing...)";
  const std::size_t used = char_count(path) + char_count(title) + 2;
  const std::size_t filler = width > 2 + used ? width - 2 - used : 1;
  const Style rest = selected ? kSelected : kDim;
  const Style path_style = selected && preview != state.previews.end() ? kSelected
                           : preview == state.previews.end()           ? kDim
                                                                       : Style{};
  return Text(Line({Span(selected ? "> " : "  "), Span(path, path_style),
                    Span(std::string(std::max<std::size_t>(filler, 1), ' '), rest), Span(title, rest)}));
}

}  // namespace

std::vector<Line> openapi_preview_lines(const OpenApiSelectState& state) {
  if (state.scanning) return {Line(""), Line("Loading...")};
  if (state.selected >= state.files.size()) return {Line(""), Line("No file selected")};
  const auto found = state.previews.find(state.files[state.selected]);
  if (found == state.previews.end()) return {Line(""), Line(Span("Parsing...", Style::fg_of(Named::Yellow)))};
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
  if (p.paths.size() > kPathsShown)
    lines.emplace_back(Span(fmt::format("    ... ({} more)", p.paths.size() - kPathsShown), kDim));
  if (p.paths.empty()) lines.emplace_back(Span("    none", kDim));
  lines.emplace_back("");
  lines.emplace_back(std::vector<Span>{Span("  Endpoints: ", bold), Span(std::to_string(p.operation_count))});
  return lines;
}

std::string display_path(const std::string& path, const fs::path& base) {
  const fs::path file(path);
  const fs::path absolute = file.is_absolute() ? file : base / file;
  const fs::path relative = absolute.lexically_normal().lexically_relative(base.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") return path;
  return "./" + relative.string();
}

void render_openapi_select(Frame& frame, const Rect& area, const OpenApiSelectState& state, std::uint64_t& spinner) {
  if (state.files.empty()) {
    const Block block = box("OpenAPI Files");
    frame.render(block, area);
    const Rect inner = block.inner(area);
    if (state.scanning) {
      const auto rows = vertical(inner, {Min(0), Length(1), Min(0)});
      frame.render(Paragraph{.text = Text(fmt::format("{} Scanning for OpenAPI files...", next_spinner_frame(spinner))),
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
  const fs::path base = working_directory();
  List list{.block = box("OpenAPI Files")};
  const std::size_t width = halves[0].width;
  for (std::size_t i = 0; i < state.files.size(); ++i) list.items.push_back(file_row(state, i, width, base));
  if (state.scanning) list.items.emplace_back(Line(Span("  Scanning for more files...", kDim)));
  frame.render(list, halves[0]);
  Paragraph preview{.text = Text(openapi_preview_lines(state)), .block = box("Preview"), .wrap = Wrap{.trim = true}};
  scroll_pane(preview, halves[1], state.preview_scroll);
  frame.render(preview, halves[1]);
}

std::pair<Hints, Hints> openapi_help_bar_hints(const OpenApiSelectState& state) {
  if (!state.files.empty()) return {{{"↑↓", "Navigate"}}, {{"⏎", "Select"}, {"␛/⌫", "Back"}, {"^X", "Exit"}}};
  if (state.scanning) return {{}, {{"␛/⌫", "Back"}, {"^X", "Exit"}}};
  return {{{"r", "Retry Scan"}}, {{"␛/⌫", "Back"}, {"^X", "Exit"}}};
}

}  // namespace tamso::wizard
