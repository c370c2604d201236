/*
 * Edits UTF-8 text through cursors that count characters, and steps through lists by index. Each
 * edit converts the character index to a byte offset just before touching the string, since the
 * two differ once a character takes several bytes.
 */
#include "wizard/text_field.h"

#include <algorithm>

#include "support/text.h"
#include "support/utf8.h"
#include "tui/utf8.h"

namespace tamso::wizard {

// Walks from the start, so the cost grows with the index. In "aéb", index 2 is byte 3, because é
// takes two bytes.
std::size_t byte_offset(const std::string& text, std::size_t index) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < index && pos < text.size(); ++i) tui::next_char(text, pos);
  return pos;
}

std::size_t length(const std::string& text) { return tui::char_count(text); }

void insert(std::string& text, std::size_t& cursor, char32_t ch) {
  // A cursor left past the end, say after the text was replaced, is first pulled back to the end.
  cursor = std::min(cursor, length(text));
  std::string encoded;
  utf8::append(encoded, ch);
  text.insert(byte_offset(text, cursor), encoded);
  ++cursor;
}

void delete_before(std::string& text, std::size_t& cursor) {
  cursor = std::min(cursor, length(text));
  if (cursor == 0) return;
  const std::size_t start = byte_offset(text, cursor - 1);
  std::size_t end = start;
  tui::next_char(text, end);
  text.erase(start, end - start);
  --cursor;
}

void append(std::string& text, char32_t ch) { utf8::append(text, ch); }

void remove_last(std::string& text) {
  const std::size_t count = length(text);
  if (count == 0) return;
  text.erase(byte_offset(text, count - 1));
}

std::optional<std::size_t> cycle_forward(std::optional<std::size_t> index, std::size_t count) {
  if (count == 0) return index;
  if (!index) return 0;
  return (*index + 1) % count;
}

std::optional<std::size_t> cycle_backward(std::optional<std::size_t> index, std::size_t count) {
  if (count == 0) return index;
  if (!index) return count - 1;
  // Adding the count before subtracting keeps the unsigned value from wrapping below zero: index 0
  // of 4 gives 3 % 4 = 3.
  return (*index + count - 1) % count;
}

std::vector<init::ResponseSummary> sorted_responses(const init::Endpoint& endpoint) {
  std::vector<init::ResponseSummary> responses = endpoint.responses;
  // Sorts a copy, so an index into this list is not an index into the endpoint's own responses.
  std::stable_sort(responses.begin(), responses.end(),
                   [](const auto& a, const auto& b) { return a.status < b.status; });
  return responses;
}

std::optional<init::ResponseSummary> response_at(const init::Endpoint& endpoint, std::size_t index) {
  std::vector<init::ResponseSummary> responses = sorted_responses(endpoint);
  if (index >= responses.size()) return std::nullopt;
  return responses[index];
}

}  // namespace tamso::wizard
