/*
 * Looks up string keys in mappings and compares or hashes nodes by content. A Mapping keeps its
 * entries in a vector and, from kIndexFrom entries on, a KeyIndex from key hash to entry position,
 * which construction and appending keep in step with that vector. same_content and content_hash
 * walk a tree recursively under the same rules, and a change to one has to be matched in the
 * other, since equal content must give equal hashes.
 */
#include "yaml/node.h"

#include <cmath>
#include <functional>

namespace tamso::yaml {

namespace {

const std::string* string_key(const Node& key) {
  const Scalar* scalar = key.if_value();
  return scalar == nullptr ? nullptr : std::get_if<std::string>(scalar);
}

}  // namespace

Mapping::Mapping(std::vector<MappingEntry> entries) : entries_(std::move(entries)) {
  if (entries_.size() >= kIndexFrom) build_index();
}

// The index stores positions, not pointers, so a plain copy of it fits the copied entries as well.
Mapping::Mapping(const Mapping& other)
    : entries_(other.entries_), string_keys_(other.string_keys_ ? std::make_unique<KeyIndex>(*other.string_keys_) : nullptr) {}

Mapping& Mapping::operator=(const Mapping& other) {
  // The full copy is made before the old entries go, so a copy that throws leaves this mapping as
  // it was, and `other` may even lie inside this mapping.
  if (this != &other) *this = Mapping(other);
  return *this;
}

const MappingEntry* Mapping::find(std::string_view key) const {
  if (!string_keys_) {
    for (const MappingEntry& entry : entries_) {
      if (const std::string* text = string_key(entry.key); text != nullptr && *text == key) return &entry;
    }
    return nullptr;
  }
  // A hash match is confirmed by comparing the text. The dereference relies on index_entry having
  // put in only positions whose key is a string.
  const auto at = string_keys_->find(KeyIndex::hash(key), [&](std::size_t i) { return *string_key(entries_[i].key) == key; });
  return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)];
}

void Mapping::index_entry(std::size_t position) {
  if (const std::string* text = string_key(entries_[position].key)) string_keys_->insert(KeyIndex::hash(*text), position);
}

void Mapping::push_back(MappingEntry entry) {
  entries_.push_back(std::move(entry));
  // The eighth entry triggers one build over all eight; from the ninth on only the new position is
  // added.
  if (string_keys_) {
    index_entry(entries_.size() - 1);
  } else if (entries_.size() >= kIndexFrom) {
    build_index();
  }
}

void Mapping::build_index() {
  string_keys_ = std::make_unique<KeyIndex>();
  for (std::size_t i = 0; i < entries_.size(); ++i) index_entry(i);
}

Node Node::tagged(std::string tag, Node inner, Span span) {
  // The vector holds exactly one element, which if_tagged relies on when it calls front().
  std::vector<Tagged> holder;
  holder.push_back(Tagged{std::move(tag), std::move(inner)});
  return Node(span, std::in_place_index<4>, std::move(holder));
}

const Tagged* Node::if_tagged() const {
  // Content is reached by variant index, and kind() casts that same index to NodeKind, so the enum
  // and the Content alternatives must stay in the same order.
  const auto* holder = std::get_if<4>(&content_);
  return holder == nullptr ? nullptr : &holder->front();
}

const std::string* Node::if_alias() const {
  const auto* alias = std::get_if<5>(&content_);
  return alias == nullptr ? nullptr : &alias->anchor;
}

namespace {

bool same_scalar(const Scalar& a, const Scalar& b) {
  // The type is part of the value: integer 1 and double 1.0 are different keys.
  if (a.index() != b.index()) return false;
  if (const double* x = std::get_if<double>(&a)) {
    const double y = std::get<double>(b);
    // NaN counts as equal to NaN here, unlike with ==, so that a repeated NaN key is recognised as
    // the same key.
    return *x == y || (std::isnan(*x) && std::isnan(y));
  }
  return a == b;
}

std::size_t scalar_hash(const Scalar& scalar) {
  return std::visit(
      [](const auto& v) -> std::size_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return 0;
        // Every NaN must land in one bucket, and 0.0 with -0.0.
        else if constexpr (std::is_same_v<T, double>) return std::isnan(v) ? 1 : std::hash<double>{}(v == 0 ? 0.0 : v);
        else return std::hash<T>{}(v);
      },
      scalar);
}

// The seed is shifted and the value is not, so the order of the calls affects the result, as it
// should for sequences and entries.
std::size_t combine(std::size_t seed, std::size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

}  // namespace

bool Node::same_content(const Node& other) const {
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case NodeKind::Representation: return std::get<0>(content_).text == std::get<0>(other.content_).text;
    case NodeKind::Value: return same_scalar(*if_value(), *other.if_value());
    case NodeKind::Sequence: {
      const auto& a = *if_sequence();
      const auto& b = *other.if_sequence();
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a[i].same_content(b[i])) return false;
      }
      return true;
    }
    case NodeKind::Mapping: {
      const auto& a = if_mapping()->entries();
      const auto& b = other.if_mapping()->entries();
      if (a.size() != b.size()) return false;
      // Entries are compared pairwise in written order, so {a: 1, b: 2} differs from {b: 2, a: 1}.
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a[i].key.same_content(b[i].key) || !a[i].value.same_content(b[i].value)) return false;
      }
      return true;
    }
    case NodeKind::Tagged:
      return if_tagged()->tag == other.if_tagged()->tag && if_tagged()->inner.same_content(other.if_tagged()->inner);
    case NodeKind::Alias: return *if_alias() == *other.if_alias();
    case NodeKind::BadValue: return true;
  }
  return false;
}

std::size_t Node::content_hash() const {
  // Starting from the kind keeps empty collections apart: an empty sequence hashes to 2, an empty
  // mapping to 3. Different content can still collide, so a match needs same_content to confirm
  // it.
  std::size_t seed = static_cast<std::size_t>(kind());
  switch (kind()) {
    case NodeKind::Representation: return combine(seed, std::hash<std::string>{}(std::get<0>(content_).text));
    case NodeKind::Value: return combine(seed, scalar_hash(*if_value()));
    case NodeKind::Sequence:
      for (const Node& item : *if_sequence()) seed = combine(seed, item.content_hash());
      return seed;
    case NodeKind::Mapping:
      for (const auto& entry : if_mapping()->entries()) {
        seed = combine(combine(seed, entry.key.content_hash()), entry.value.content_hash());
      }
      return seed;
    case NodeKind::Tagged:
      return combine(combine(seed, std::hash<std::string>{}(if_tagged()->tag)), if_tagged()->inner.content_hash());
    case NodeKind::Alias: return combine(seed, std::hash<std::string>{}(*if_alias()));
    case NodeKind::BadValue: return seed;
  }
  return seed;
}

}  // namespace tamso::yaml
