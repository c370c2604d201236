/*
 * Works out which arguments apply at a command level and writes them in the notation used by usage
 * lines and errors. A CommandPath grows by child() as subcommands are entered, and visible_args()
 * walks its chain, which must hold at least the root. Both usage_line() and has_long_help() build
 * on that list, so global options of ancestors count in each.
 */
#include "cli/detail/command_path.h"

#include <algorithm>

#include "cli/style.h"

namespace tamso::cli::detail {

namespace {

// Changes ASCII letters only and ignores the locale: "log_level" becomes "LOG_LEVEL", and other
// bytes stay as they are.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

CommandPath CommandPath::child(const CommandSpec& sub) const {
  CommandPath path = *this;
  path.chain.push_back(&sub);
  path.display += ' ';
  path.display += sub.name;
  return path;
}

std::vector<CommandPath::Visible> CommandPath::visible_args() const {
  std::vector<Visible> args;
  const std::size_t last = chain.size() - 1;
  for (const auto& arg : chain[last]->args) args.push_back({&arg, last});
  // Tests before decrementing, so the unsigned index stops at zero: with `last` 2 it visits 1 and
  // 0, with `last` 0 nothing.
  for (std::size_t level = last; level-- > 0;) {
    for (const auto& arg : chain[level]->args) {
      if (arg.global) args.push_back({&arg, level});
    }
  }
  return args;
}

bool CommandPath::has_version() const {
  return !root().version.empty() && (chain.size() == 1 || root().propagate_version);
}

std::string CommandPath::version_line() const { return root().name + " " + root().version + "\n"; }

bool CommandPath::has_long_help() const {
  if (!current().long_about.empty()) return true;
  for (const auto& [arg, level] : visible_args()) {
    if (!arg->long_help.empty()) return true;
    if (std::any_of(arg->possible_values.begin(), arg->possible_values.end(),
                    [](const PossibleValue& value) { return !value.help.empty(); })) {
      return true;
    }
  }
  return false;
}

std::string value_name(const ArgSpec& arg) { return arg.value_name.empty() ? upper(arg.id) : arg.value_name; }

std::string arg_display(const ArgSpec& arg) {
  if (arg.kind == ArgKind::Positional) return "<" + value_name(arg) + ">";
  std::string out = arg.long_name.empty() ? std::string("-") + arg.short_name : "--" + arg.long_name;
  if (arg.kind == ArgKind::Option) out += " <" + value_name(arg) + ">";
  return out;
}

std::string usage_line(const CommandPath& path, bool styled) {
  std::string line = paint(path.display, Style::bold_text().enabled_if(styled));
  bool optional_options = false;
  std::string required_options, positionals;
  for (const auto& [arg, level] : path.visible_args()) {
    if (arg->kind == ArgKind::Positional) {
      const std::string name = value_name(*arg);
      positionals += arg->required ? " <" + name + ">" : " [" + name + "]";
      if (arg->multiple) positionals += "...";
    } else if (arg->required) {
      required_options += " " + arg_display(*arg);
    } else {
      // Only declared arguments set this; the built-in -h and -V do not add [OPTIONS] by
      // themselves.
      optional_options = true;
    }
  }
  // The order is fixed whatever the declaration order: a required --user, a repeatable FILE and
  // some optional option give "login [OPTIONS] --user <USER> [FILE]...".
  if (optional_options) line += " [OPTIONS]";
  line += required_options;
  line += positionals;
  const CommandSpec& command = path.current();
  if (!command.subcommands.empty()) line += command.subcommand_required ? " <COMMAND>" : " [COMMAND]";
  return line;
}

std::string error_text(std::string_view usage, std::string_view message) {
  std::string text = "error: ";
  text += message;
  text += "\n\nUsage: ";
  text += usage;
  text += "\n\nFor more information, try '--help'.\n";
  return text;
}

}  // namespace tamso::cli::detail
