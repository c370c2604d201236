#pragma once
// The YAML node tree: every node keeps its kind, its content and where it stands in the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "yaml/key_index.h"

namespace tamso::yaml {

/// A position in the text. `index` counts characters (not bytes) from 0 over the whole text;
/// `line` and `column` count from 1, the column in characters.
struct Mark {
  std::size_t index = 0;
  std::size_t line = 1;
  std::size_t column = 1;
  bool operator==(const Mark&) const = default;
};

/// Where a node stands: from its first character up to, not including, `end`.
struct Span {
  Mark start;
  Mark end;
  bool operator==(const Span&) const = default;
};

/// The node kinds. Representation stands for a plain scalar kept as unresolved text, which the
/// reader produces only when asked to; it never produces Alias, as it replaces each alias by its
/// anchor's node.
enum class NodeKind : std::uint8_t { Representation, Value, Sequence, Mapping, Tagged, Alias, BadValue };

/// A resolved scalar: null, boolean, signed 64-bit integer, double or string.
using Scalar = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

class Node;
struct MappingEntry;
struct Tagged;

/// Entries in the order written; a large mapping also keeps a hash index over the keys that are strings.
class Mapping {
 public:
  Mapping() = default;
  /// A mapping of `entries`, in their order. The caller has made sure no two keys are equal.
  explicit Mapping(std::vector<MappingEntry> entries);
  Mapping(const Mapping& other);
  Mapping& operator=(const Mapping& other);
  Mapping(Mapping&&) noexcept = default;
  Mapping& operator=(Mapping&&) noexcept = default;
  ~Mapping() = default;

  const std::vector<MappingEntry>& entries() const { return entries_; }
  std::size_t size() const;

  /// The entry whose key is the string scalar `key` (an integer 1 does not match "1"); nullptr when absent.
  const MappingEntry* find(std::string_view key) const;

  /// Appends an entry. The caller has made sure no equal key is present.
  void push_back(MappingEntry entry);

 private:
  // Below this size a scan beats hashing.
  static constexpr std::size_t kIndexFrom = 8;

  void index_entry(std::size_t position);
  void build_index();

  std::vector<MappingEntry> entries_;
  std::unique_ptr<KeyIndex> string_keys_;  // only from kIndexFrom entries on
};

/// One YAML node. Plain value type: copies are deep.
class Node {
 public:
  /// A null value at `span`.
  explicit Node(Span span = {});
  static Node value(Scalar scalar, Span span);
  static Node sequence(std::vector<Node> items, Span span);
  static Node mapping(Mapping entries, Span span);
  static Node tagged(std::string tag, Node inner, Span span);
  /// A plain scalar kept as its text, for a caller that types it by its own rules.
  static Node representation(std::string text, Span span);
  /// The text of a Representation node.
  const std::string* if_representation() const;
  static Node alias(std::string anchor, Span span);
  static Node bad_value(Span span);

  NodeKind kind() const { return static_cast<NodeKind>(content_.index()); }
  const Span& span() const { return span_; }

  /// Typed access; nullptr when the node is of another kind.
  const Scalar* if_value() const;
  const std::vector<Node>* if_sequence() const;
  const Mapping* if_mapping() const;
  const Tagged* if_tagged() const;
  /// The anchor name an alias refers to.
  const std::string* if_alias() const;

  /// Equal kind and content, spans ignored: the key equality of mappings.
  bool same_content(const Node& other) const;
  /// A hash that agrees with same_content.
  std::size_t content_hash() const;

 private:
  struct Representation {
    std::string text;
  };
  struct AliasName {
    std::string anchor;
  };
  struct BadValue {};
  // Tagged sits behind a vector so that the variant holds only complete types.
  using Content = std::variant<Representation, Scalar, std::vector<Node>, Mapping, std::vector<Tagged>, AliasName, BadValue>;

  // Builds the content in place: nodes are made by the hundred thousand.
  template <std::size_t I, typename... Args>
  Node(Span span, std::in_place_index_t<I> kind, Args&&... args) : span_(span), content_(kind, std::forward<Args>(args)...) {}

  Span span_;
  Content content_;
};

struct MappingEntry {
  Node key;
  Node value;
};

/// A node written with a tag outside the core schema, around the node it tags (resolved as if untagged).
struct Tagged {
  std::string tag;
  Node inner;
};

// Defined here, where MappingEntry and Tagged are complete: the containers above need them.
inline std::size_t Mapping::size() const { return entries_.size(); }
inline Node::Node(Span span) : Node(span, std::in_place_index<1>) {}
inline Node Node::value(Scalar scalar, Span span) { return Node(span, std::in_place_index<1>, std::move(scalar)); }
inline Node Node::sequence(std::vector<Node> items, Span span) { return Node(span, std::in_place_index<2>, std::move(items)); }
inline Node Node::mapping(Mapping entries, Span span) { return Node(span, std::in_place_index<3>, std::move(entries)); }
inline Node Node::representation(std::string text, Span span) {
  return Node(span, std::in_place_index<0>, Representation{std::move(text)});
}
inline const std::string* Node::if_representation() const {
  const auto* representation = std::get_if<0>(&content_);
  return representation == nullptr ? nullptr : &representation->text;
}
inline Node Node::alias(std::string anchor, Span span) { return Node(span, std::in_place_index<5>, AliasName{std::move(anchor)}); }
inline Node Node::bad_value(Span span) { return Node(span, std::in_place_index<6>, BadValue{}); }
inline const Scalar* Node::if_value() const { return std::get_if<1>(&content_); }
inline const std::vector<Node>* Node::if_sequence() const { return std::get_if<2>(&content_); }
inline const Mapping* Node::if_mapping() const { return std::get_if<3>(&content_); }

}  // namespace tamso::yaml
