#pragma once
// The editing and navigation operations every field and list of the wizard shares. A cursor is a
// character index (0 before the first character, the length after the last).

#include <optional>
#include <string>
#include <vector>

#include "init/endpoint.h"

namespace tamso::wizard {

/// Byte offset of character `index` (the end when past it).
std::size_t byte_offset(const std::string& text, std::size_t index);
/// Characters in `text`.
std::size_t length(const std::string& text);
/// Puts `ch` at `cursor` and moves the cursor past it.
void insert(std::string& text, std::size_t& cursor, char32_t ch);
/// Removes the character before `cursor`; nothing at 0.
void delete_before(std::string& text, std::size_t& cursor);
inline void move_left(std::size_t& cursor) {
  if (cursor > 0) --cursor;
}
inline void move_right(const std::string& text, std::size_t& cursor) {
  if (cursor < length(text)) ++cursor;
}
inline void move_home(std::size_t& cursor) { cursor = 0; }
inline void move_end(const std::string& text, std::size_t& cursor) { cursor = length(text); }
/// Adds `ch` at the end (for fields without a cursor).
void append(std::string& text, char32_t ch);
/// Removes the last character; nothing when empty.
void remove_last(std::string& text);

/// index − 1, not below 0.
inline std::size_t step_up(std::size_t index) { return index > 0 ? index - 1 : 0; }
/// index + 1 while below `count`.
inline std::size_t step_down(std::size_t index, std::size_t count) { return index + 1 < count ? index + 1 : index; }
/// The next index, wrapping; 0 when nothing is highlighted; nothing to do when `count` is 0.
std::optional<std::size_t> cycle_forward(std::optional<std::size_t> index, std::size_t count);
/// The previous index, wrapping; count − 1 when nothing is highlighted.
std::optional<std::size_t> cycle_backward(std::optional<std::size_t> index, std::size_t count);
/// Index of the first element whose key equals `key`; 0 when none does.
template <typename T, typename KeyOf>
std::size_t position_of(const std::vector<T>& items, const std::string& key, KeyOf key_of) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (key_of(items[i]) == key) return i;
  return 0;
}

/// The operation's responses by status key, bytewise ascending, equal keys in document order.
std::vector<init::ResponseSummary> sorted_responses(const init::Endpoint& endpoint);
/// A copy of the sorted response at `index`; none past the end.
std::optional<init::ResponseSummary> response_at(const init::Endpoint& endpoint, std::size_t index);

}  // namespace tamso::wizard
