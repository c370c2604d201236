/*
 * Checks how the first command-line argument decides between help, version, rejection and carrying
 * on, and how the help text and its terminal styling are written. The same argument lists run
 * against two sets of texts that differ in their handling of unknown arguments. The help text is
 * compared byte for byte, and the styled values are formatted on their own with width and
 * alignment.
 */
#include "release/release_args.h"

#include <gtest/gtest.h>

#include "release/styled_text.h"

namespace tamso::release {
namespace {

// The last field decides what an unknown first argument does: true rejects it, false lets the
// program carry on.
constexpr ReleaseTexts kVersions{"Displays the versions of the Brenk testing CLI tools", "Usage: brenk versions", true};
constexpr ReleaseTexts kCheck{"Checks for new versions of the Tamso CLI tools", "Usage: tamso check-version", false};

// The "p" stands in the place of the program name, so the argument looked at is the second
// element. Combined or extended forms such as -hV and --version=1 match no option.
TEST(CheckReleaseArgs, LooksAtTheWholeFirstArgumentOnly) {
  struct Case {
    std::vector<std::string> args;
    ArgsOutcome versions, check;
  } cases[] = {
      {{"p"}, ArgsOutcome::Continue, ArgsOutcome::Continue},
      {{"p", "-h"}, ArgsOutcome::Help, ArgsOutcome::Help},
      {{"p", "--help", "extra", "words"}, ArgsOutcome::Help, ArgsOutcome::Help},
      {{"p", "-V"}, ArgsOutcome::Version, ArgsOutcome::Version},
      {{"p", "--version"}, ArgsOutcome::Version, ArgsOutcome::Version},
      {{"p", "extra", "--help"}, ArgsOutcome::Rejected, ArgsOutcome::Continue},
      {{"p", "--HELP"}, ArgsOutcome::Rejected, ArgsOutcome::Continue},
      {{"p", "-help"}, ArgsOutcome::Rejected, ArgsOutcome::Continue},
      {{"p", "--version=1"}, ArgsOutcome::Rejected, ArgsOutcome::Continue},
      {{"p", "-hV"}, ArgsOutcome::Rejected, ArgsOutcome::Continue},
      {{"p", ""}, ArgsOutcome::Rejected, ArgsOutcome::Continue},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_release_args(c.args, kVersions), c.versions) << c.args.back();
    EXPECT_EQ(check_release_args(c.args, kCheck), c.check) << c.args.back();
  }
}

TEST(ReleaseHelp, WritesTheStyledBlock) {
  EXPECT_EQ(release_help(kVersions),
            "Displays the versions of the Brenk testing CLI tools\n"
            "\n"
            "\x1b[1mUsage: brenk versions\x1b[0m [OPTIONS]\n"
            "\n"
            "\x1b[1mOptions:\x1b[0m\n"
            "   \x1b[1m-h, --help\x1b[0m\n"
            "        Print help\n"
            "   \x1b[1m-V, --version\x1b[0m\n"
            "        Print version\n"
            "\n");
}

TEST(StyledText, WrapsTheValueInItsSequences) {
  // Padding belongs inside the sequences: "1.0" at width 5 becomes "1.0  " before the reset, so
  // the escape bytes do not count towards the width. A plain value gets no sequences, and bold
  // with colour 31 shares a single one, 1;31.
  struct Case {
    StyledText text;
    std::string format, expected;
  } cases[] = {
      {{"x", kPlain}, "{}", "x"},
      {{"x", kPlain}, "[{:>3}]", "[  x]"},
      {bold("b"), "{}", "\x1b[1mb\x1b[0m"},
      {red("ERROR:"), "{}", "\x1b[31mERROR:\x1b[0m"},
      {yellow("1.0"), "{:<5}|", "\x1b[33m1.0  \x1b[0m|"},
      {{"both", TextStyle{true, 31}}, "{}", "\x1b[1;31mboth\x1b[0m"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt::format(fmt::runtime(c.format), c.text), c.expected) << c.expected;
}

}  // namespace
}  // namespace tamso::release
