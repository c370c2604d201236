// SGR styles, the display width that aligns columns, and the rules that decide when to colour.

#include <gtest/gtest.h>

#include "cli/color_choice.h"
#include "cli/display_width.h"
#include "cli/parse_helpers.h"
#include "cli/style.h"

namespace tamso::cli {
namespace {

using testing::Env;
using testing::fixed_environment;

// Expected strings fix the escape format: attribute codes come first in rising order (bold 1, dim
// 2, italic 3, underline 4), then the colour code, joined by semicolons in one sequence. A plain
// style yields bare text without even a reset.
TEST(Style, WritesAttributesThenColourAndResets) {
  struct Case {
    Style style;
    std::string expected;
  } cases[] = {
      {Style::plain(), "x"},
      {Style::bold_text(), "\x1b[1mx\x1b[0m"},
      {Style::color(Color::Yellow), "\x1b[33mx\x1b[0m"},
      {Style::color(Color::Red), "\x1b[31mx\x1b[0m"},
      {Style{.bold = true, .foreground = Color::BrightBlue}, "\x1b[1;94mx\x1b[0m"},
      {Style{.bold = true, .dim = true, .italic = true, .underline = true, .foreground = Color::Green},
       "\x1b[1;2;3;4;32mx\x1b[0m"},
  };
  // The eager route through paint and the formatter route through styled must give identical bytes
  // for the same style.
  for (const auto& c : cases) {
    EXPECT_EQ(paint("x", c.style), c.expected);
    EXPECT_EQ(fmt::format("{}", styled("x", c.style)), c.expected);
  }
  EXPECT_EQ(paint("x", Style::bold_text().enabled_if(false)), "x");
}

// The format spec belongs to the wrapped value, so padding lands between the escapes: "ab" with
// "{:<5}" gains three spaces before the reset. The alternate form reaches the error too and prints
// its whole chain.
TEST(Style, FormatSpecAppliesInsideTheStyledPiece) {
  const std::string usage = "Usage: brenk versions";
  EXPECT_EQ(fmt::format("{} [OPTIONS]", styled(usage, Style::bold_text())),
            "\x1b[1mUsage: brenk versions\x1b[0m [OPTIONS]");
  EXPECT_EQ(fmt::format("{:<5}|", styled("ab", Style::bold_text())), "\x1b[1mab   \x1b[0m|");
  EXPECT_EQ(fmt::format("{:#}", styled(Error("outer", Error("inner")), Style::color(Color::Red))),
            "\x1b[31mouter: inner\x1b[0m");
}

// Columns differ from bytes: "│ü" takes five bytes but two columns, and each of the two CJK
// characters fills two.
TEST(DisplayWidth, CountsTerminalColumns) {
  EXPECT_EQ(display_width(""), 0u);
  EXPECT_EQ(display_width("plain"), 5u);
  EXPECT_EQ(display_width("│ü"), 2u);
  EXPECT_EQ(display_width("日本"), 4u);
  EXPECT_EQ(display_width("e\xcc\x81"), 1u);  // e and a combining acute accent
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(display_width("a\xff" "b"), 3u);   // an invalid byte shows as one replacement character
}

// Here a non-empty NO_COLOR disables colour whatever its text, so "0" disables it as well.
TEST(ColorChoice, NoColorRule) {
  struct Case {
    Env env;
    bool terminal;
    bool colour;
  } cases[] = {
      {{}, true, true},
      {{{"NO_COLOR", "1"}}, true, false},
      {{{"NO_COLOR", "0"}}, true, false},
      {{{"NO_COLOR", ""}}, true, true},
      {{{"NO_COLOR", "\xff"}}, true, true},  // not UTF-8: counts as unset
      {{}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(colour_for_stream(c.terminal, fixed_environment(c.env)), c.colour)
        << (c.env.empty() ? "-" : c.env.begin()->second) << " terminal " << c.terminal;
  }
}

// This rule reads NO_COLOR differently: empty disables styling and "0" does not. Both streams must
// be terminals, and CLICOLOR_FORCE overrides CLICOLOR=0 but neither a redirect nor NO_COLOR=1.
TEST(ColorChoice, ClicolorRule) {
  const StreamFacts both{.stdout_terminal = true, .stderr_terminal = true};
  struct Case {
    const char* name;
    StreamFacts streams;
    Env env;
    bool styled;
  } cases[] = {
      {"terminals, nothing set", both, {}, true},
      {"standard output redirected", {.stdout_terminal = false, .stderr_terminal = true}, {}, false},
      {"standard error redirected", {.stdout_terminal = true, .stderr_terminal = false}, {}, false},
      {"forced but redirected", {.stdout_terminal = false, .stderr_terminal = true}, {{"CLICOLOR_FORCE", "1"}}, false},
      {"CLICOLOR=0", both, {{"CLICOLOR", "0"}}, false},
      {"CLICOLOR=1", both, {{"CLICOLOR", "1"}}, true},
      {"CLICOLOR=0 overridden by force", both, {{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}}, true},
      {"CLICOLOR_FORCE=0 does not force", both, {{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "0"}}, false},
      {"NO_COLOR=1", both, {{"NO_COLOR", "1"}}, false},
      {"NO_COLOR empty", both, {{"NO_COLOR", ""}}, false},
      {"NO_COLOR=0", both, {{"NO_COLOR", "0"}}, true},
      {"NO_COLOR wins over force", both, {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clicolor_styling(c.streams, fixed_environment(c.env)), c.styled) << c.name;
  }
}

// The switch is shared by the process, so the test turns it off again at the end to leave the
// starting state intact for other tests.
TEST(ColorChoice, ProcessSwitchStartsOff) {
  EXPECT_FALSE(styling_enabled());
  set_styling_enabled(true);
  EXPECT_TRUE(styling_enabled());
  set_styling_enabled(false);
}

}  // namespace
}  // namespace tamso::cli
