#pragma once
// The help texts of a command level: the short form (-h) and the long form (--help).

#include <string>

#include "cli/detail/command_path.h"
#include "cli/environment.h"

namespace tamso::cli::detail {

enum class HelpForm { Short, Long };

/// The help of `path`'s command, ending with a line feed. The long form falls back to the short one
/// when nothing differs. `env` supplies the current values shown beside environment bindings;
/// `styled` writes headings bold and underlined and literal words (command words, option names) bold.
std::string render_help(const CommandPath& path, HelpForm form, const Environment& env, bool styled);

}  // namespace tamso::cli::detail
