/*
 * Scans test case files for a plug-in list by looking at lines, without parsing. run_loads_plugins
 * asks the command line and settings first and reads files only if those name none, stopping at
 * the first file for which names_plugins says yes.
 */
#include "verifier_cli/plugin_warm_up.h"

#include <fstream>
#include <iterator>
#include <string>

namespace tamso::verifier_cli {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  // Leading blanks go first, so "# note" is seen as a comment, while "a#b" is kept, since a
  // comment needs a space before it.
  text.remove_prefix(first);
  if (const auto comment = text.find(" #"); comment != std::string_view::npos) text = text.substr(0, comment);
  if (text.starts_with('#')) return {};
  return text.substr(0, text.find_last_not_of(" \t\r") + 1);
}

}  // namespace

bool names_plugins(std::string_view text) {
  constexpr std::string_view kKey = "plugins:";
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    // May pass the end by one on a last line without a newline; the loop conditions allow for it.
    at = end + 1;
    if (!line.starts_with(kKey)) continue;
    const std::string_view value = trimmed(line.substr(kKey.size()));
    // The first such key decides: "plugins: []" gives false, "plugins: [a]" gives true.
    if (!value.empty()) return value != "[]" && value != "~" && value != "null";
    // A block list: its first item follows, indented or not.
    while (at < text.size()) {
      const std::size_t next_end = std::min(text.find('\n', at), text.size());
      const std::string_view next = text.substr(at, next_end - at);
      at = next_end + 1;
      const std::string_view item = trimmed(next);
      if (item.empty()) continue;
      return item.starts_with('-') && (next.starts_with(' ') || next.starts_with('-'));
    }
    return false;
  }
  return false;
}

bool run_loads_plugins(const Cli& cli, const config::Settings& settings) {
  if (!cli.plugins.empty() || (settings.core_plugins && !settings.core_plugins->empty())) return true;
  for (const std::string& path : cli.test_files) {
    std::ifstream file(path, std::ios::binary);
    if (!file) continue;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (names_plugins(text)) return true;
  }
  return false;
}

}  // namespace tamso::verifier_cli
