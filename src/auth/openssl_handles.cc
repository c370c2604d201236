/*
 * Turns OpenSSL's per-thread error queue into one message, or empties it unread.
 */
#include "auth/openssl_handles.h"

#include <openssl/err.h>

namespace tamso::auth::ossl {

std::string take_error_text(const char* fallback) {
  std::string text;
  // ERR_get_error removes the oldest entry, so reasons appear in order of occurrence.
  while (unsigned long code = ERR_get_error()) {
    const char* reason = ERR_reason_error_string(code);
    if (!text.empty()) text += "; ";
    text += reason != nullptr ? reason : "unknown error";
  }
  return text.empty() ? std::string(fallback) : text;
}

void clear_errors() { ERR_clear_error(); }

}  // namespace tamso::auth::ossl
