#include "support/secrets.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <string>

#include "support/text.h"

namespace tamso {

namespace {

constexpr std::array<std::string_view, 6> kSecretHeaders = {"authorization", "proxy-authorization", "cookie",
                                                            "set-cookie",    "x-api-key",           "api-key"};

struct Registry {
  std::mutex mutex;
  std::set<std::string> names;  // lower case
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

std::vector<std::string> header_names() {
  std::vector<std::string> names(kSecretHeaders.begin(), kSecretHeaders.end());
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  names.insert(names.end(), r.names.begin(), r.names.end());
  return names;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_name_char(char c) { return is_alnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '%'; }

// Replaces [from, to) of both texts, which stay the same length as each other.
void replace_both(std::string& out, std::string& lower, std::size_t from, std::size_t to) {
  out.replace(from, to - from, kRedactedText);
  lower.replace(from, to - from, kRedactedText);
}

// "scheme://user:pw@host" -> "scheme://[redacted]@host", for every "//authority" in the text.
void redact_user_info(std::string& out) {
  std::size_t from = 0;
  while ((from = out.find("//", from)) != std::string::npos) {
    const std::size_t start = from + 2;
    const std::size_t end = out.find_first_of("/?# \t\r\n\"'", start);
    const std::size_t authority_end = end == std::string::npos ? out.size() : end;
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
    if (!is_secret_query_parameter(std::string_view(out).substr(at + 1, name_end - at - 1))) continue;
    const std::size_t value = name_end + 1;
    std::size_t value_end = out.find_first_of("&# \t\r\n\"'<>", value);
    if (value_end == std::string::npos) value_end = out.size();
    if (value_end == value) continue;
    out.replace(value, value_end - value, kRedactedText);
    at = value + kRedactedText.size() - 1;
  }
}

// "Name: value", "\"Name\": \"value\"" and "\"Name\": String(\"value\")" of secret headers.
void redact_header_values(std::string& out) {
  std::string lower = text::to_lower_ascii(out);
  for (const std::string& name : header_names()) {
    for (std::size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
      if (at > 0 && (is_name_char(lower[at - 1]) && lower[at - 1] != '.')) continue;
      std::size_t i = at + name.size();
      if (i < lower.size() && is_name_char(lower[i])) continue;
      if (i < lower.size() && (lower[i] == '"' || lower[i] == '\'')) ++i;
      while (i < lower.size() && lower[i] == ' ') ++i;
      if (i >= lower.size() || lower[i] != ':') continue;
      ++i;
      while (i < lower.size() && lower[i] == ' ') ++i;
      if (lower.compare(i, 7, "string(") == 0) i += 7;
      if (i >= lower.size() || lower.compare(i, kRedactedText.size(), kRedactedText) == 0) continue;
      std::size_t end = std::string::npos;
      if (lower[i] == '"' || lower[i] == '\'') {
        const char quote = lower[i++];
        end = i;
        while (end < lower.size() && lower[end] != quote) end += lower[end] == '\\' ? 2 : 1;
        end = std::min(end, lower.size());
      } else {
        end = lower.find_first_of("\r\n", i);
        if (end == std::string::npos) end = lower.size();
      }
      if (end > i) replace_both(out, lower, i, end);
    }
  }
}

// The words of a parameter name: split at anything but letters and digits, and before an upper-case
// letter that follows a lower-case one ("apiKey" -> "api", "key").
std::vector<std::string> words_of(std::string_view name) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!is_alnum(c)) {
      if (!words.back().empty()) words.emplace_back();
      continue;
    }
    const bool upper = c >= 'A' && c <= 'Z';
    if (upper && i > 0 && name[i - 1] >= 'a' && name[i - 1] <= 'z' && !words.back().empty()) words.emplace_back();
    words.back() += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return words;
}

}  // namespace

bool is_secret_header(std::string_view name) {
  const std::string lower = text::to_lower_ascii(name);
  return std::find(kSecretHeaders.begin(), kSecretHeaders.end(), lower) != kSecretHeaders.end() || registered(lower);
}

bool is_secret_query_parameter(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kEndings = {"token",    "key",    "secret",
                                                               "password", "passwd", "signature"};
  for (const std::string& word : words_of(name)) {
    for (std::string_view ending : kEndings) {
      if (word.ends_with(ending)) return true;
    }
  }
  return registered(text::to_lower_ascii(name));
}

bool is_secret_key(std::string_view key) {
  const std::string lower = text::to_lower_ascii(key);
  static constexpr std::array<std::string_view, 7> kSuffixes = {"secret", "token", "password", "passwd",
                                                                "api_key", "apikey", "key_material"};
  for (std::string_view suffix : kSuffixes) {
    if (lower.ends_with(suffix)) return true;
  }
  return lower == "authorization" || lower == "cookie" || is_secret_header(lower);
}

void register_secret_names(std::span<const std::string> names) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (const std::string& name : names) {
    if (!name.empty()) r.names.insert(text::to_lower_ascii(name));
  }
}

std::string redact_secrets(std::string_view text) {
  std::string out(text);
  redact_user_info(out);
  redact_query_values(out);
  redact_header_values(out);
  return out;
}

}  // namespace tamso
