/*
 * Validates a command description by walking the tree of commands from the root down.
 * check_level() tests one command's arguments, hands each to check_arg() for the rules that
 * concern it alone, then calls itself for each subcommand. The names of global options travel down
 * with the recursion, because those options are also accepted below the command that declares
 * them. The first mistake found ends the walk and becomes the error.
 */
#include "cli/command.h"

#include <algorithm>
#include <set>

#include "support/try.h"

namespace tamso::cli {

namespace {

bool has_id(const CommandSpec& command, const std::string& id) {
  return std::any_of(command.args.begin(), command.args.end(), [&](const ArgSpec& arg) { return arg.id == id; });
}

Result<void> check_arg(const CommandSpec& command, const ArgSpec& arg) {
  const bool positional = arg.kind == ArgKind::Positional;
  if (arg.id.empty()) return fail("An argument of command '{}' has no id", command.name);
  if (positional && (!arg.long_name.empty() || arg.short_name != 0)) {
    return fail("Positional argument '{}' of command '{}' has an option name", arg.id, command.name);
  }
  if (!positional && arg.long_name.empty() && arg.short_name == 0) {
    return fail("Option '{}' of command '{}' has neither a long nor a short name", arg.id, command.name);
  }
  // These names stay reserved even in a command without version text, so -V cannot be reused
  // there.
  if (arg.long_name == "help" || arg.short_name == 'h' || arg.long_name == "version" || arg.short_name == 'V') {
    return fail("Option '{}' of command '{}' takes a name of the built-in help or version options", arg.id, command.name);
  }
  const bool takes_values = arg.kind == ArgKind::Option || positional;
  if (!takes_values && (arg.delimiter != 0 || !arg.env.empty() || !arg.possible_values.empty() || arg.check)) {
    return fail("Argument '{}' of command '{}' takes no value but has value settings", arg.id, command.name);
  }
  if (arg.missing_by_id && !arg.required) {
    return fail("Argument '{}' of command '{}' reports a missing value but is not required", arg.id, command.name);
  }
  // Both lists are looked up in this command only, so an id declared by a parent counts as
  // unknown.
  for (const auto* ids : {&arg.conflicts_with, &arg.requires_args}) {
    for (const auto& id : *ids) {
      if (!has_id(command, id)) return fail("Argument '{}' of command '{}' names unknown argument '{}'", arg.id, command.name, id);
    }
  }
  return {};
}

// `inherited_names` is a by-value copy, so names added for one command do not leak into its
// siblings.
Result<void> check_level(const CommandSpec& command, std::set<std::string> inherited_names) {
  const std::set<std::string> ancestors_globals = inherited_names;
  std::set<std::string> ids;
  bool positionals = false;
  for (const auto& arg : command.args) {
    if (!ids.insert(arg.id).second) return fail("Command '{}' declares argument '{}' twice", command.name, arg.id);
    TRY(check_arg(command, arg));
    positionals = positionals || arg.kind == ArgKind::Positional;
    std::vector<std::string> names;
    if (!arg.long_name.empty()) names.push_back("--" + arg.long_name);
    if (arg.short_name != 0) names.push_back(std::string("-") + arg.short_name);
    for (auto& name : names) {
      if (!inherited_names.insert(name).second) {
        return fail("Option name '{}' is used twice in command '{}'", name, command.name);
      }
    }
  }
  if (positionals && !command.subcommands.empty()) {
    return fail("Command '{}' has both positional arguments and subcommands", command.name);
  }
  // Starts again from the ancestors' names so that this command's non-global ones are left out: a
  // subcommand may reuse a parent's -f unless the parent marks it global.
  std::set<std::string> global_names = ancestors_globals;
  for (const auto& arg : command.args) {
    if (!arg.global) continue;
    if (!arg.long_name.empty()) global_names.insert("--" + arg.long_name);
    if (arg.short_name != 0) global_names.insert(std::string("-") + arg.short_name);
  }
  std::set<std::string> sub_names;
  for (const auto& sub : command.subcommands) {
    // A declared "help" is refused beside the built-in one, since the parser tests for the
    // built-in word first and would not reach it.
    if (!sub_names.insert(sub.name).second || (command.help_subcommand && sub.name == "help")) {
      return fail("Command '{}' declares subcommand '{}' twice", command.name, sub.name);
    }
    TRY(check_level(sub, global_names));
  }
  return {};
}

}  // namespace

Result<void> check_command(const CommandSpec& command) { return check_level(command, {}); }

}  // namespace tamso::cli
