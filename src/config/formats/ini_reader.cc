#include <ini.h>

#include <mutex>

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
  Collector collector;
  const std::string copy(text);
  const int result = ini_parse_string(copy.c_str(), on_entry, &collector);
  if (result > 0) return fail("line {}: expected a [section] or a name = value entry", result);
  if (result < 0) return fail("the INI reader ran out of memory");
  return collector.root;
}

}  // namespace tamso::config::detail
