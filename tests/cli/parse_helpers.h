#pragma once
// Parsing with a fixed environment, for tests.

#include <map>
#include <string>
#include <vector>

#include "cli/parser.h"

namespace tamso::cli::testing {

using Env = std::map<std::string, std::string>;

inline Environment fixed_environment(Env env) {
  return [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
    const auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

inline std::expected<ArgMatches, ParseExit> parse_words(const CommandSpec& command, std::vector<std::string> words,
                                                        Env env = {}, bool styled_help = false) {
  return parse(command, words, ParseOptions{.environment = fixed_environment(std::move(env)), .styled_help = styled_help});
}

}  // namespace tamso::cli::testing
