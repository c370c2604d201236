/*
 * Decides which names mark a credential and replaces credentials in text with a fixed marker. A
 * process-wide registry, guarded by one mutex, adds names and values at run time to the fixed
 * lists here. redact_secrets copies its input and runs four scans over the copy in turn; the query
 * and header scans ask is_secret_name about the names they find, while the last scan searches for
 * registered values literally. Names and values have to be registered before the text that holds
 * them is redacted.
 */
#include "support/secrets.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/text.h"

namespace tamso {

namespace {

constexpr std::array<std::string_view, 4> kCredentialHeaders = {"authorization", "proxy-authorization", "cookie",
                                                                "set-cookie"};
// "signature" too: a signed URL's signature is as good as a password while it lasts.
constexpr std::array<std::string_view, 9> kSecretWords = {"token",   "secret",  "password", "passwd",   "apikey",
                                                          "api-key", "api_key", "session",  "signature"};
constexpr std::size_t kShortestSecretValue = 4;

struct Registry {
  // Not recursive: is_secret_name locks it through registered, so code that holds it must not call
  // is_secret_name.
  std::mutex mutex;
  std::set<std::string> names;  // lower case
  std::vector<std::string> values;  // longest first, so a value inside another goes with it
};

// Never destroyed: records may be written while the process ends.
Registry& registry() {
  static auto* instance = new Registry();
  return *instance;
}

bool registered(const std::string& lower) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.names.contains(lower);
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
// "%" keeps an escaped name in one piece: "user%5Btoken%5D" is read whole and counts as secret
// because it contains "token".
bool is_name_char(char c) { return is_alnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '%'; }

// What a query value holds unescaped as URL writers produce it: unreserved characters, escapes and
// the delimiters tokens and signatures use. Anything else (",", ")", "\\", quotes, blanks) ends
// the value, as do "&" and "#".
bool is_query_value_char(char c) {
  return is_alnum(c) || std::string_view("-._~%+/=:@!$*?").find(c) != std::string_view::npos;
}

void redact_values(std::string& out) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (const std::string& value : r.values) {
    // The search resumes behind the marker, not inside it; otherwise a registered value such as
    // "redacted" would match its own replacement forever.
    for (std::size_t at = out.find(value); at != std::string::npos; at = out.find(value, at + kRedactedText.size())) {
      out.replace(at, value.size(), kRedactedText);
    }
  }
}

// "scheme://user:pw@host" -> "scheme://[redacted]@host", for every "//authority" in the text.
void redact_user_info(std::string& out) {
  std::size_t from = 0;
  while ((from = out.find("//", from)) != std::string::npos) {
    const std::size_t start = from + 2;
    const std::size_t end = out.find_first_of("/?# \t\r\n\"'", start);
    const std::size_t authority_end = end == std::string::npos ? out.size() : end;
    // The last "@" ends the user info, so a password containing "@" is covered whole. In "//u:p@h"
    // start is 2, authority_end is 7 and at is 5, so "u:p" is replaced.
    const std::size_t at = out.rfind('@', authority_end - (authority_end > start ? 1 : 0));
    if (at != std::string::npos && at >= start && at < authority_end) {
      out.replace(start, at - start, kRedactedText);
      from = start + kRedactedText.size() + 1;
    } else {
      from = start;
    }
  }
}

// "?name=value" and "&name=value" of secret parameters.
void redact_query_values(std::string& out) {
  for (std::size_t at = out.find_first_of("?&"); at != std::string::npos; at = out.find_first_of("?&", at + 1)) {
    std::size_t name_end = at + 1;
    while (name_end < out.size() && is_name_char(out[name_end])) ++name_end;
    if (name_end == at + 1 || name_end >= out.size() || out[name_end] != '=') continue;
    if (!is_secret_name(std::string_view(out).substr(at + 1, name_end - at - 1))) continue;
    const std::size_t value = name_end + 1;
    std::size_t value_end = value;
    while (value_end < out.size() && is_query_value_char(out[value_end]) && out[value_end] != '&') ++value_end;
    // An empty value stays as it is. So does an existing marker, because "[" is not a query value
    // character.
    if (value_end == value) continue;
    out.replace(value, value_end - value, kRedactedText);
    // Continues at the marker's last character. For "?token=abc" the value starts at 7, the marker
    // fills 7 to 16, and the next search starts at 17.
    at = value + kRedactedText.size() - 1;
  }
}

// "Name: value", "\"Name\": \"value\"" and "\"Name\": String(\"value\")" of secret headers.
void redact_header_values(std::string& out) {
  for (std::size_t colon = out.find(':'); colon != std::string::npos; colon = out.find(':', colon + 1)) {
    std::size_t name_end = colon;
    while (name_end > 0 && out[name_end - 1] == ' ') --name_end;
    // Steps back over the closing quote of a quoted name. In "\"Cookie\": ..." the colon is at 8,
    // name_end becomes 7 and name_start 1.
    if (name_end > 0 && (out[name_end - 1] == '"' || out[name_end - 1] == '\'')) --name_end;
    std::size_t name_start = name_end;
    while (name_start > 0 && is_name_char(out[name_start - 1])) --name_start;
    if (name_start == name_end || !is_secret_name(std::string_view(out).substr(name_start, name_end - name_start))) {
      continue;
    }
    std::size_t i = colon + 1;
    while (i < out.size() && out[i] == ' ') ++i;
    // Skips the wrapper so that the quote behind it selects the quoted branch below.
    if (out.compare(i, 7, "String(") == 0) i += 7;
    if (i >= out.size() || out.compare(i, kRedactedText.size(), kRedactedText) == 0) continue;
    std::size_t end = std::string::npos;
    if (out[i] == '"' || out[i] == '\'') {
      const char quote = out[i++];
      end = i;
      while (end < out.size() && out[end] != quote) end += out[end] == '\\' ? 2 : 1;
      // A backslash skips two characters, which can carry end one past the text when the closing
      // quote is missing.
      end = std::min(end, out.size());
    } else {
      end = out.find_first_of("\r\n", i);
      if (end == std::string::npos) end = out.size();
    }
    if (end > i) {
      out.replace(i, end - i, kRedactedText);
      // Resumes after the marker, so colons that were part of the value are not taken for further
      // headers.
      colon = i + kRedactedText.size() - 1;
    }
  }
}

}  // namespace

bool is_secret_name(std::string_view name) {
  const std::string lower = text::to_lower_ascii(name);
  if (std::find(kCredentialHeaders.begin(), kCredentialHeaders.end(), lower) != kCredentialHeaders.end()) return true;
  if (lower.starts_with("x-auth")) return true;
  for (std::string_view word : kSecretWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  // The registry comes last, so names the fixed rules recognise never take the lock.
  return registered(lower);
}

void register_secret_names(std::span<const std::string> names) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (const std::string& name : names) {
    if (!name.empty()) r.names.insert(text::to_lower_ascii(name));
  }
}

void register_secret_values(std::span<const std::string> values) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (const std::string& value : values) {
    if (value.size() < kShortestSecretValue || std::find(r.values.begin(), r.values.end(), value) != r.values.end()) {
      continue;
    }
    r.values.push_back(value);
  }
  // Sorted again after each batch to keep the longest first. With "abcd" and "abcdef" registered,
  // the text "abcdef" becomes one marker; the other order would leave "ef" readable.
  std::stable_sort(r.values.begin(), r.values.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

std::string_view redact_header_value(std::string_view name, std::string_view value) {
  // The result is either the constant marker or the caller's own view, so it is valid only as long
  // as the buffer behind `value`.
  return is_secret_name(name) ? kRedactedText : value;
}

std::string redact_secrets(std::string_view text) {
  std::string out(text);
  redact_user_info(out);
  redact_query_values(out);
  redact_header_values(out);
  // Last: a value that is also a name ("token") must not hide the name the scans above go by.
  redact_values(out);
  return out;
}

}  // namespace tamso
