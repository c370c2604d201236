#include <ini.h>

#include <mutex>
#include <optional>

#include "config/detail/format_readers.h"
#include "support/text.h"

namespace tamso::config::detail {

namespace {

// The library's options are process-wide; they are set once and never changed afterwards.
void configure_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    ini_allow_multiline = false;  // an indented line is its own entry, not a continuation
    ini_use_stack = false;        // a heap line buffer that grows, so long values are not cut
    ini_allow_realloc = true;
    ini_max_line = 1 << 24;
    ini_stop_on_first_error = true;
  });
}

// The reader keeps this many bytes of a section name and drops the rest without a word, which would
// file the section's entries under another name; such names are refused instead.
constexpr std::size_t kMaxSectionName = 49;

// The number (from 1) of the first line whose section name is longer than the reader keeps.
std::optional<std::size_t> line_with_long_section_name(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::size_t number = 0;
  for (std::string_view line : text::split(text, '\n')) {
    if (++number == 1 && line.starts_with(kBom)) line.remove_prefix(kBom.size());
    const std::size_t start = line.find_first_not_of(" \t\r\v\f");
    if (start == std::string_view::npos || line[start] != '[') continue;
    const std::size_t end = line.find(']', start + 1);
    if (end != std::string_view::npos && end - start - 1 > kMaxSectionName) return number;
  }
  return std::nullopt;
}

struct Collector {
  nlohmann::json root = nlohmann::json::object();
};

// Sections name tables; a "." in a section name separates levels ("[servers.1]").
int on_entry(void* user, const char* section, const char* name, const char* value) {
  auto& collector = *static_cast<Collector*>(user);
  nlohmann::json* table = &collector.root;
  const std::string_view section_name = section == nullptr ? "" : section;
  if (!section_name.empty()) {
    int depth = 0;
    for (std::string_view part : text::split(section_name, '.')) {
      if (++depth > kMaxNesting) return 0;
      nlohmann::json& next = (*table)[std::string(part)];
      if (!next.is_object()) next = nlohmann::json::object();
      table = &next;
    }
  }
  (*table)[std::string(name)] = std::string(value == nullptr ? "" : value);
  return 1;
}

}  // namespace

Result<nlohmann::json> parse_ini(std::string_view text) {
  configure_library();
  if (text.find('\0') != std::string_view::npos) return fail("the text holds a NUL character");
  if (const auto line = line_with_long_section_name(text)) {
    return fail("line {}: the section name is longer than {} bytes", *line, kMaxSectionName);
  }
  Collector collector;
  const std::string copy(text);
  const int result = ini_parse_string(copy.c_str(), on_entry, &collector);
  if (result > 0) return fail("line {}: expected a [section] or a name = value entry", result);
  if (result < 0) return fail("the INI reader ran out of memory");
  return collector.root;
}

}  // namespace tamso::config::detail
