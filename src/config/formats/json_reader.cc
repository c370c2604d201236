#include "config/detail/format_readers.h"

namespace tamso::config::detail {

Result<nlohmann::json> parse_json(std::string_view text) {
  bool too_deep = false;
  const nlohmann::json::parser_callback_t guard = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > kMaxNesting) too_deep = true;
    return !too_deep;
  };
  try {
    nlohmann::json value = nlohmann::json::parse(text, guard);
    if (too_deep) return fail("values are nested deeper than {} levels", kMaxNesting);
    return value;
  } catch (const nlohmann::json::parse_error& error) {
    if (too_deep) return fail("values are nested deeper than {} levels", kMaxNesting);
    // The library's text reads "[json.exception.parse_error.101] parse error at line 1, column 5: ...".
    std::string_view message = error.what();
    if (const auto at = message.find(" at line "); at != std::string_view::npos) {
      return fail("{}", message.substr(at + 4));
    }
    return fail("{}", message);
  } catch (const nlohmann::json::exception& error) {
    return fail("{}", error.what());
  }
}

}  // namespace tamso::config::detail
