#include "support/secrets.h"

#include <array>
#include <string>

#include "support/text.h"

namespace tamso {

bool is_secret_key(std::string_view key) {
  const std::string lower = text::to_lower_ascii(key);
  static constexpr std::array<std::string_view, 7> kSuffixes = {"secret", "token", "password", "passwd",
                                                                "api_key", "apikey", "key_material"};
  for (std::string_view suffix : kSuffixes) {
    if (lower.ends_with(suffix)) return true;
  }
  return lower == "authorization" || lower == "cookie";
}

}  // namespace tamso
