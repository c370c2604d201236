/*
 * Sorts a command line into one of four outcomes by its first argument and builds the matching
 * help text; both functions only return values and print nothing.
 */
#include "release/release_args.h"

#include <fmt/format.h>

#include "release/styled_text.h"

namespace tamso::release {

ArgsOutcome check_release_args(std::span<const std::string> args, const ReleaseTexts& texts) {
  if (args.size() < 2) return ArgsOutcome::Continue;
  const std::string& first = args[1];
  if (first == "-h" || first == "--help") return ArgsOutcome::Help;
  if (first == "-V" || first == "--version") return ArgsOutcome::Version;
  // With reject_other set, an unknown option such as "-x" or an empty argument is Rejected too.
  return texts.reject_other ? ArgsOutcome::Rejected : ArgsOutcome::Continue;
}

std::string release_help(const ReleaseTexts& texts) {
  return fmt::format("{}\n\n{} [OPTIONS]\n\n{}\n   {}\n        Print help\n   {}\n        Print version\n\n",
                     texts.about, bold(texts.usage), bold("Options:"), bold("-h, --help"), bold("-V, --version"));
}

}  // namespace tamso::release
