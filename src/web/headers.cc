/*
 * Finds header fields by name and checks names, values and methods against HTTP's character rules.
 * Names and methods pass the same token test, and both lookups compare names with ASCII letter
 * case folded. The lookups return views into the caller's list, so a result is good only while
 * that list stays alive and unchanged.
 */
#include "web/headers.h"

#include "support/text.h"

namespace tamso::web {
namespace {

bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::to_lower_ascii(a) == text::to_lower_ascii(b);
}

}  // namespace

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (same_name(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::vector<std::string_view> find_headers(const HeaderList& headers, std::string_view name) {
  std::vector<std::string_view> values;
  for (const auto& header : headers) {
    if (same_name(header.name, name)) values.emplace_back(header.value);
  }
  return values;
}

bool is_valid_header_name(std::string_view name) { return is_token(name); }

bool is_valid_header_value(std::string_view value) {
  for (const char ch : value) {
    // Without the cast, a byte such as 0xE9 would be negative where char is signed and be refused
    // as below 0x20.
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

bool is_valid_method(std::string_view method) { return is_token(method); }

}  // namespace tamso::web
