/*
 * Renders a report as text: a headline, the source position, the labelled lines with an underline,
 * and an optional help note. Renderer first clamps the label's character offsets to the source and
 * finds the lines they touch, then draws one line or a bracketed block. Offsets count characters,
 * whereas underlines need display columns, and DisplayLine carries the mapping between the two.
 * Source lines and free text are decoded and their control characters replaced before they are
 * added to the output.
 */
#include "diagnostics/report.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/text.h"
#include "support/utf8.h"

namespace tamso::diagnostics {

namespace {

constexpr std::size_t kTabWidth = 4;
// Longer labelled ranges show their first and last lines around an elision mark.
constexpr std::size_t kMaxShownLines = 6;
constexpr std::size_t kHeadLines = 3;
// Head and tail together stay below kMaxShownLines, so an elision mark always stands for at least
// two lines: a range of 7 shows 5 and hides 2.
constexpr std::size_t kTailLines = 2;

// Control characters would reach the terminal as escape sequences; show them as their pictures.
void append_visible(std::string& out, std::string_view character) {
  const auto c = static_cast<std::uint8_t>(character.front());
  if (character.size() == 1 && (c < 0x20 || c == 0x7F)) {
    // The pictures for 0x00 to 0x1F sit in the same order from U+2400, so ESC (0x1B) becomes
    // U+241B. DEL lies outside that run and needs its own value.
    const char32_t picture = c == 0x7F ? 0x2421 : 0x2400 + c;
    utf8::append(out, picture);
    return;
  }
  out.append(character);
}

// A source line as displayed, with the display column before each of its characters.
struct DisplayLine {
  std::string text;
  std::vector<std::size_t> columns;  // one more entry than characters: the column after the last

  // An index past the end gives the column after the last character. display_line adds that
  // closing entry even for an empty line, so `columns` is never empty here.
  std::size_t column(std::size_t char_index) const { return columns[std::min(char_index, columns.size() - 1)]; }
};

DisplayLine display_line(std::string_view raw) {
  const std::string line = utf8::lossy(raw);
  DisplayLine shown;
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t length = utf8::next_boundary(line, i) - i;
    shown.columns.push_back(column);
    if (line[i] == '\t') {
      // A tab fills up to the next multiple of the tab width. In "a\tb" the tab starts at column 1
      // and takes 3 spaces, so `columns` becomes 0, 1, 4, 5. Other characters count as one column
      // each.
      const std::size_t width = kTabWidth - column % kTabWidth;
      shown.text.append(width, ' ');
      column += width;
    } else {
      append_visible(shown.text, std::string_view(line).substr(i, length));
      ++column;
    }
    i += length;
  }
  shown.columns.push_back(column);
  return shown;
}

// Free text of a report (headline, label, help): line breaks and tabs stay, other controls are shown.
std::string clean(std::string_view raw) {
  const std::string decoded = utf8::lossy(raw);
  std::string out;
  for (std::size_t i = 0; i < decoded.size();) {
    const std::size_t length = utf8::next_boundary(decoded, i) - i;
    if (decoded[i] == '\n' || decoded[i] == '\t') out += decoded[i];
    else append_visible(out, std::string_view(decoded).substr(i, length));
    i += length;
  }
  return out;
}

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out.append(piece);
  return out;
}

// Serves a single rendering: run() moves the finished text out. It keeps references, so the report
// and the source must outlive it.
class Renderer {
 public:
  Renderer(const Report& report, const DiagnosticSource& source) : report_(report), source_(source) {
    // The source must have at least one line, since back() is taken unchecked. Clamping the end
    // first and the start to it afterwards ensures start_ <= end_ <= total, even for a reversed or
    // overlong label.
    const std::size_t total = source.lines().back().start_char + source.lines().back().char_length;
    end_ = std::min(report.label.end, total);
    start_ = std::min(report.label.start, end_);
    first_line_ = source.line_of(start_);
    last_line_ = source.line_of(end_);
    // A range that stops at the start of a line ends on the line before.
    if (end_ > start_ && last_line_ > first_line_ && end_ == source.lines()[last_line_].start_char) --last_line_;
    // The last line has the largest number shown, so its digit count sets the gutter width for the
    // rows.
    width_ = fmt::formatted_size("{}", last_line_ + 1);
    pad_ = std::string(width_, ' ');
  }

  std::string run() {
    const auto& line = source_.lines()[first_line_];
    const std::size_t column = std::min(start_ - line.start_char, line.char_length) + 1;
    out_ = fmt::format("Error: {}\n{} ┌─ {}:{}:{}\n{} │\n", clean(report_.message), pad_, clean(source_.name()),
                       first_line_ + 1, column, pad_);
    if (first_line_ == last_line_) single_line();
    else multi_line();
    if (report_.help) out_ += fmt::format("\n{} │\n{} └─ help: {}", pad_, pad_, clean(*report_.help));
    return std::move(out_);
  }

 private:
  DisplayLine shown(std::size_t index) const {
    const auto& line = source_.lines()[index];
    return display_line(std::string_view(source_.text()).substr(line.start_byte, line.byte_length));
  }

  std::size_t char_in_line(std::size_t index, std::size_t offset) const {
    const auto& line = source_.lines()[index];
    // The inner min makes the subtraction stop at zero for an offset before the line: offset 5
    // with a line starting at 8 gives 5 - 5 = 0. The outer one limits an end that lies beyond the
    // line's characters.
    return std::min(offset - std::min(offset, line.start_char), line.char_length);
  }

  void source_row(std::size_t index, std::string_view marker, const DisplayLine& line) {
    out_ += fmt::format("{:>{}} │ {}{}\n", index + 1, width_, marker, line.text);
  }

  // The label text after the underline; further lines of it stay aligned under the first.
  void label_row(const std::string& prefix) {
    // Counts characters, not bytes, because each "─" takes three bytes in UTF-8 but one column.
    const std::size_t prefix_width = utf8::count_characters(prefix);
    const std::string continuation = "\n" + pad_ + " │ " + std::string(prefix_width, ' ');
    std::string aligned;
    for (char c : clean(report_.label.text)) {
      if (c == '\n') aligned += continuation;
      else aligned += c;
    }
    // Writes no line break at the end; run() starts the help part with one.
    out_ += fmt::format("{} │ {}{}", pad_, prefix, aligned);
  }

  void single_line() {
    const DisplayLine line = shown(first_line_);
    source_row(first_line_, "", line);
    const std::size_t from = line.column(char_in_line(first_line_, start_));
    const std::size_t to = line.column(char_in_line(first_line_, end_));
    // An empty range still gets one mark. For "a\tb" with only the tab labelled, the columns are 1
    // and 4, which gives three marks.
    label_row(std::string(from, ' ') + repeat("─", std::max<std::size_t>(1, to - from)) + " ");
  }

  void multi_line() {
    const std::size_t count = last_line_ - first_line_ + 1;
    for (std::size_t index = first_line_; index <= last_line_; ++index) {
      const std::size_t seen = index - first_line_;
      if (count > kMaxShownLines && seen == kHeadLines) {
        out_ += fmt::format("{} ┆ ┆\n", pad_);
        index = last_line_ - kTailLines;
        continue;
      }
      source_row(index, index == first_line_ ? "┌ " : "│ ", shown(index));
    }
    const DisplayLine last = shown(last_line_);
    const std::size_t to = last.column(char_in_line(last_line_, end_));
    // Rows of the block carry a two-column marker before their text, while the corner takes one
    // column. The extra mark makes up the difference: with `to` at 5, six marks end under the
    // fifth character.
    label_row("└" + repeat("─", std::max<std::size_t>(1, to + 1)) + " ");
  }

  const Report& report_;
  const DiagnosticSource& source_;
  std::size_t start_ = 0, end_ = 0, first_line_ = 0, last_line_ = 0, width_ = 1;
  std::string pad_;
  std::string out_;
};

}  // namespace

std::string render(const Report& report, const DiagnosticSource& source) { return Renderer(report, source).run(); }

}  // namespace tamso::diagnostics
