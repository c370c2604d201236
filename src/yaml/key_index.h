#pragma once
// A hash index over the string keys of a list that holds the keys itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tamso::yaml {

/// Positions in a caller-owned list, found by the hash of their string key. Open addressing in one
/// flat array, so that a large mapping needs no allocation per key. Positions must fit 32 bits.
class KeyIndex {
 public:
  static std::uint32_t hash(std::string_view key) { return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key)); }

  bool empty() const { return slots_.empty(); }
  void clear() { slots_.clear(), count_ = 0; }

  /// Records `position` under `hash`. Of equal keys, the one inserted first is found.
  void insert(std::uint32_t hash, std::size_t position) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    place(Slot{hash, static_cast<std::uint32_t>(position) + 1});
    ++count_;
  }

  /// The first position under `hash` for which `is_key(position)` holds, or -1.
  template <typename IsKey>
  std::ptrdiff_t find(std::uint32_t hash, IsKey is_key) const {
    if (slots_.empty()) return -1;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.position == 0) return -1;
      if (slot.hash == hash && is_key(slot.position - 1)) return static_cast<std::ptrdiff_t>(slot.position - 1);
    }
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t position = 0;  // one past the list position; 0 marks a free slot
  };

  void place(Slot slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = slot.hash & mask;
    while (slots_[at].position != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }

  // Doubles the table, keeping insertion order within each probe run so that the first of equal keys stays first.
  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
    old.swap(slots_);
    std::vector<Slot> live;
    live.reserve(count_);
    for (const Slot& slot : old) {
      if (slot.position != 0) live.push_back(slot);
    }
    std::sort(live.begin(), live.end(), [](const Slot& a, const Slot& b) { return a.position < b.position; });
    for (const Slot& slot : live) place(slot);
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace tamso::yaml
