#pragma once
// The grammar of a tamso-repl command line: the eleven commands, their arguments, the parse of one
// line into a ReplCommand or a parse outcome (help or usage error), and the key help block.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command.h"
#include "cli/parse_exit.h"
#include "web/url.h"

namespace tamso::repl {

namespace command {
struct Debug {};
struct Info {};
struct Trace {};
struct Exit {};
struct LoadDefaultPlugins {};
struct LoadPlugin {
  std::string name;
  bool force = false;
};
struct Plugins {};
struct PluginConfig {
  std::string name;
  std::string key;
  std::string value;
};
struct TestFile {
  std::filesystem::path path;
};
struct Url {
  web::Url url;
};
struct Verify {};
}  // namespace command

/// One parsed command line, in the order of the commands in the grammar.
using ReplCommand =
    std::variant<command::Debug, command::Info, command::Trace, command::Exit, command::LoadDefaultPlugins,
                 command::LoadPlugin, command::Plugins, command::PluginConfig, command::TestFile, command::Url,
                 command::Verify>;

/// The grammar "verifier-cli": the eleven commands with their about texts and arguments, the
/// built-in help command, a command word required (an empty line asks for help).
cli::CommandSpec build_repl_command();

/// Splits `line` into words at white space (no quoting), puts ">" in front as the program name and
/// parses them. Help and usage errors come back as the parser's outcome, help texts styled.
std::expected<ReplCommand, cli::ParseExit> parse_repl_line(std::string_view line);

/// "Keys:" and the thirteen key lines (key texts bold), then an empty line.
std::string key_help_text();

}  // namespace tamso::repl
