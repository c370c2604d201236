#pragma once
// Internals shared by the parser and the help renderer: the command level reached on a command line,
// and the ways an argument is written in usage lines, errors and help.

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace tamso::cli::detail {

/// The chain of commands from the root to the one reached, and the words that name it in usage
/// lines ("tamso-auth login"). Points into the CommandSpec, which must outlive it.
struct CommandPath {
  std::vector<const CommandSpec*> chain;
  std::string display;

  const CommandSpec& root() const { return *chain.front(); }
  const CommandSpec& current() const { return *chain.back(); }
  CommandPath child(const CommandSpec& sub) const;

  /// The arguments usable here: the command's own in declaration order, then the global ones of its
  /// ancestors, nearest ancestor first. `level` is the index in `chain` of the declaring command.
  struct Visible {
    const ArgSpec* arg;
    std::size_t level;
  };
  std::vector<Visible> visible_args() const;

  /// True when -V/--version works here.
  bool has_version() const;
  /// "name version\n" of the root command.
  std::string version_line() const;
  /// True when the long help (--help) differs from the short one here.
  bool has_long_help() const;
};

/// The value name without brackets: `value_name`, or the id in capitals.
std::string value_name(const ArgSpec& arg);
/// How errors and usage lines write an argument: "--log-level <LOG_LEVEL>", "--failed", "-v", "<OUT>".
std::string arg_display(const ArgSpec& arg);
/// The usage line without "Usage: ", optionally with the command words in bold.
std::string usage_line(const CommandPath& path, bool styled);
/// "error: {message}", the usage line and the hint to try --help, each block separated by an empty line.
std::string error_text(std::string_view usage, std::string_view message);

}  // namespace tamso::cli::detail
