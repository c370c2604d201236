/*
 * Checks how a Report is drawn as a text frame around an excerpt of its source. DiagnosticSource
 * splits the text into lines and maps character offsets to them; render uses that to place the
 * header position, the line numbers and the mark under the labelled span. Expected frames are
 * compared whole, so every space counts.
 */
#include "diagnostics/report.h"

#include <gtest/gtest.h>

namespace tamso::diagnostics {
namespace {

// Offsets count characters, not bytes, and end is exclusive.
std::string render_at(std::string_view text, std::size_t start, std::size_t end, std::optional<std::string> help = {}) {
  const DiagnosticSource source("cases.yaml", std::string(text));
  return render(Report{"Something is wrong", Label{start, end, "here"}, std::move(help)}, source);
}

TEST(DiagnosticSource, IndexesLinesInCharacters) {
  // "\r\n" is one line break and a lone "\r" is another, and the final "\n" opens an empty fourth
  // line. "é" is one character but two bytes.
  const DiagnosticSource source("x", "ab\r\né\rc\n");
  ASSERT_EQ(source.lines().size(), 4u);
  EXPECT_EQ(source.lines()[1].start_char, 4u);
  EXPECT_EQ(source.lines()[1].start_byte, 4u);
  EXPECT_EQ(source.lines()[1].char_length, 1u);
  EXPECT_EQ(source.lines()[1].byte_length, 2u);
  EXPECT_EQ(source.lines()[2].start_char, 6u);
  EXPECT_EQ(source.line_of(0), 0u);
  EXPECT_EQ(source.line_of(3), 0u);  // inside "\r\n"
  EXPECT_EQ(source.line_of(4), 1u);
  EXPECT_EQ(source.line_of(8), 3u);  // one past the end
}

TEST(RenderReport, LabelsASpanWithinOneLine) {
  // The second line starts at offset 9, so offset 19 is its column 11.
  EXPECT_EQ(render_at("title: x\nsequence: '3'\n", 19, 22),
            "Error: Something is wrong\n"
            "  ┌─ cases.yaml:2:11\n"
            "  │\n"
            "2 │ sequence: '3'\n"
            "  │           ─── here");
}

TEST(RenderReport, CountsCharactersAndExpandsTabs) {
  // The label covers "ü" (one character, two bytes) after a tab that widens to four columns.
  EXPECT_EQ(render_at("\tü: 1", 1, 2),
            "Error: Something is wrong\n"
            "  ┌─ cases.yaml:1:2\n"
            "  │\n"
            "1 │     ü: 1\n"
            "  │     ─ here");
}

TEST(RenderReport, EmptySpanAndHelp) {
  // An empty span still gets one dash.
  EXPECT_EQ(render_at("a:\n", 2, 2, "Try again"),
            "Error: Something is wrong\n"
            "  ┌─ cases.yaml:1:3\n"
            "  │\n"
            "1 │ a:\n"
            "  │   ─ here\n"
            "  │\n"
            "  └─ help: Try again");
}

TEST(RenderReport, SpansOverSeveralLinesAreBracketedAndLongOnesElided) {
  EXPECT_EQ(render_at("a:\n  b: 1\n  c: 2\nd: 3\n", 0, 16),
            "Error: Something is wrong\n"
            "  ┌─ cases.yaml:1:1\n"
            "  │\n"
            "1 │ ┌ a:\n"
            "2 │ │   b: 1\n"
            "3 │ │   c: 2\n"
            "  │ └─────── here");
  std::string long_text;
  for (int i = 1; i <= 12; ++i) long_text += "k" + std::to_string(i) + ": v\n";
  EXPECT_EQ(render_at(long_text, 0, long_text.size()),
            "Error: Something is wrong\n"
            "   ┌─ cases.yaml:1:1\n"
            "   │\n"
            " 1 │ ┌ k1: v\n"
            " 2 │ │ k2: v\n"
            " 3 │ │ k3: v\n"
            "   ┆ ┆\n"
            "11 │ │ k11: v\n"
            "12 │ │ k12: v\n"
            "   │ └─────── here");
}

TEST(RenderReport, NeverEmitsControlCharacters) {
  const DiagnosticSource source("cases.yaml", "a: \x1b[31mred\n");
  const std::string out = render(Report{"Bad \x1b[0m", Label{3, 12, "x\x07"}, std::nullopt}, source);
  // The cast keeps UTF-8 bytes from 0x80 up from comparing as negative where char is signed.
  for (char c : out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << out;
  EXPECT_NE(out.find("a: ␛[31mred"), std::string::npos) << out;
}

TEST(RenderReport, ClampsOffsetsBeyondTheText) {
  // Both offsets become 2, the text's length.
  EXPECT_EQ(render_at("ab", 5, 9),
            "Error: Something is wrong\n"
            "  ┌─ cases.yaml:1:3\n"
            "  │\n"
            "1 │ ab\n"
            "  │   ─ here");
}

}  // namespace
}  // namespace tamso::diagnostics
