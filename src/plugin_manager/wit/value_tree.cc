/*
 * Converts nested values to a flat node list with 16-bit indices and back, and copies subtrees
 * from one such list to another. The Packer writes a list from host values, the Unpacker reads one
 * into host values, and the Copier does both ends at once. The two that read a given list go
 * through a Guard, which must be told when each node is entered and left. All three recurse
 * through containers and handle scalars at the leaves. The public functions treat the root apart,
 * because it lives outside the list, and start the walk at its children.
 */
#include "plugin_manager/wit/value_tree.h"

#include <algorithm>
#include <utility>

#include "plugin_manager/wit/string_value.h"
#include "support/try.h"

namespace tamso::plugin_manager::wit {

using models::DataList;
using models::DataMap;
using models::DataValue;
using Case = DataValueInner::Case;

namespace {

std::unexpected<Error> too_many_nodes() {
  return fail("The value tree would need more than {} nodes, more than its 16-bit indices can address",
              kMaxTreeNodes);
}

// Runs before a Guard is built, so the Guard's per-node flags are sized from a bounded count.
// Exactly 65536 nodes pass, because the last one has index 65535.
Result<void> check_node_count(const std::vector<DataValueInner>& nodes) {
  if (nodes.size() > kMaxTreeNodes) {
    return fail("The value tree has {} nodes besides its root, more than the {} that its 16-bit indices can address",
                nodes.size(), kMaxTreeNodes);
  }
  return {};
}

// Callers test for List and Map first, so a null node from here stands for a Null value. Text is
// stored without an encoding name, and an error keeps only its message.
DataValueInner scalar_node(const DataValue& value) {
  switch (value.kind()) {
    case DataValue::Kind::String: return DataValueInner::str(string_value_from_string_ref(*value.if_string()));
    case DataValue::Kind::Integer: return DataValueInner::integer(*value.if_integer());
    case DataValue::Kind::UInteger: return DataValueInner::uinteger(*value.if_uinteger());
    case DataValue::Kind::Double: return DataValueInner::real(*value.if_double());
    case DataValue::Kind::Boolean: return DataValueInner::boolean(*value.if_boolean());
    case DataValue::Kind::Bytes: return DataValueInner::bytes(value.if_bytes()->data());
    case DataValue::Kind::Error: return DataValueInner::error(string_value_from_string_ref(value.if_error()->message));
    case DataValue::Kind::Null:
    case DataValue::Kind::Map:
    case DataValue::Kind::List: break;  // containers are placed by the Packer
  }
  return DataValueInner::null();
}

// Lays a subtree out in pre-order into one growing node list. A container's slot is taken before
// its children are placed, so each child's index is known as soon as it is placed.
class Packer {
 public:
  // `base` is the index the first placed node gets. For the elements [1, [2, 3], 4] and base 0 the
  // nodes are 1, list{2, 3}, 2, 3, 4 and the returned indices are 0, 1, 4; with base 10 the inner
  // list reads {12, 13} and the returned indices are 10, 11, 14.
  explicit Packer(std::size_t base) : base_(base) {}

  Result<std::vector<NodeIndex>> list_indices(const DataList& items) {
    std::vector<NodeIndex> indices;
    indices.reserve(items.size());
    for (const DataValue& item : items) indices.push_back(TRY(place(item)));
    return indices;
  }

  Result<std::vector<MapEntry>> map_entries(const DataMap& entries) {
    // The map is unordered; sorting by key bytes makes the tree the same on every run.
    std::vector<const DataMap::value_type*> sorted;
    sorted.reserve(entries.size());
    for (const auto& entry : entries) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
    std::vector<MapEntry> packed;
    packed.reserve(sorted.size());
    for (const auto* entry : sorted) {
      const NodeIndex index = TRY(place(entry->second));
      packed.emplace_back(string_value_from_string_ref(entry->first), index);
    }
    return packed;
  }

  std::vector<DataValueInner> take_nodes() { return std::move(nodes_); }

 private:
  // Places one value and, by recursion through list_indices() or map_entries(), everything below
  // it. `slot` is the position in this packer's own list, `index` the number other nodes use for
  // it.
  Result<NodeIndex> place(const DataValue& value) {
    const std::size_t slot = nodes_.size();
    const std::size_t index = base_ + slot;
    // Checked before the slot is taken, so the narrowing cast at the end cannot wrap.
    if (index >= kMaxTreeNodes) return too_many_nodes();
    nodes_.emplace_back();
    if (const DataList* items = value.if_list()) {
      // The children are placed before `nodes_[slot]` is evaluated, as assignment evaluates its
      // right side first. A reference taken earlier could dangle, because placing children may
      // reallocate `nodes_`.
      nodes_[slot] = DataValueInner::list(TRY(list_indices(*items)));
    } else if (const DataMap* entries = value.if_map()) {
      nodes_[slot] = DataValueInner::map(TRY(map_entries(*entries)));
    } else {
      nodes_[slot] = scalar_node(value);
    }
    return static_cast<NodeIndex>(index);
  }

  std::size_t base_;
  std::vector<DataValueInner> nodes_;
};

// The variable-length bytes a repeated node would copy. A list counts as 0 because its children
// are charged when they are entered themselves.
std::size_t text_size(const DataValueInner& node) {
  switch (node.kind()) {
    case Case::Str: return node.get_if<Case::Str>()->data.size();
    case Case::Error: return node.get_if<Case::Error>()->data.size();
    case Case::Bytes: return node.get_if<Case::Bytes>()->size();
    case Case::Map: {
      std::size_t size = 0;
      for (const auto& [key, index] : *node.get_if<Case::Map>()) size += key.data.size();
      return size;
    }
    default: return 0;
  }
}

// The checks every walk over an untrusted node list makes: indices in range, no node inside
// itself, bounded nesting, and bounded growth from nodes that several parents refer to.
class Guard {
 public:
  // Keeps a reference to `nodes`, so the list must outlive the guard and stay unchanged while it
  // is walked.
  explicit Guard(const std::vector<DataValueInner>& nodes)
      : nodes_(nodes), on_path_(nodes.size(), false), seen_(nodes.size(), false) {}

  /// The node at `index`, entered below `depth` enclosing containers; pair with leave().
  Result<const DataValueInner*> enter(NodeIndex index, std::size_t depth) {
    if (index >= nodes_.size()) {
      return fail("The value tree refers to node {} but holds only {} nodes", index, nodes_.size());
    }
    // Only nodes still open count, so two siblings may share a node, while a list that reaches its
    // own index again is refused before the recursion could run on without end.
    if (on_path_[index]) return fail("The value tree is not a tree: node {} lies inside itself", index);
    const DataValueInner& node = nodes_[index];
    // The root container counts as level 1 and its children are entered at depth 1. If the limit
    // were 3, containers could be entered at depths 1 and 2 but not 3, while a scalar at depth 3
    // would still pass.
    if (node.is_container() && depth >= models::kMaxDataDepth) {
      return fail("The value tree is nested deeper than {} levels", models::kMaxDataDepth);
    }
    // Sharing without a cycle can still grow exponentially: 30 lists that each name the next one
    // twice describe about a billion leaves. The first visit is free, since the list's own size
    // bounds it; each later visit is charged, and the total is never reset.
    if (seen_[index]) {
      expansion_ += sizeof(DataValue) + text_size(node);
      if (expansion_ > kMaxSharedExpansion) {
        return fail("The value tree refers to its shared nodes so often that they would expand beyond {} bytes",
                    kMaxSharedExpansion);
      }
    }
    seen_[index] = true;
    on_path_[index] = true;
    return &node;
  }

  // Clears only the open mark; `seen_` stays set so that a later visit is charged. A failed walk
  // skips this call, which does no harm because the error ends the whole walk.
  void leave(NodeIndex index) { on_path_[index] = false; }

 private:
  const std::vector<DataValueInner>& nodes_;
  std::vector<bool> on_path_;
  std::vector<bool> seen_;
  std::size_t expansion_ = 0;
};

DataValue scalar_value(const DataValueInner& node) {
  switch (node.kind()) {
    case Case::Str: return DataValue::string(decode_string_value(*node.get_if<Case::Str>()));
    case Case::Int: return DataValue::integer(*node.get_if<Case::Int>());
    case Case::Uint: return DataValue::uinteger(*node.get_if<Case::Uint>());
    case Case::Double: return DataValue::real(*node.get_if<Case::Double>());
    case Case::Boolean: return DataValue::boolean(*node.get_if<Case::Boolean>());
    case Case::Bytes: return DataValue::from_byte_slice(*node.get_if<Case::Bytes>());
    case Case::Error: return DataValue::error(decode_string_value(*node.get_if<Case::Error>()));
    case Case::Null:
    case Case::List:
    case Case::Map: break;  // containers are walked by list() and map()
  }
  return DataValue::null();
}

class Unpacker {
 public:
  explicit Unpacker(const std::vector<DataValueInner>& nodes) : guard_(nodes) {}

  /// `depth` counts the containers enclosing the elements, the list itself included.
  Result<DataValue> list(const std::vector<NodeIndex>& indices, std::size_t depth) {
    DataList items;
    items.reserve(indices.size());
    for (const NodeIndex index : indices) items.push_back(TRY(child(index, depth)));
    return DataValue::list(std::move(items));
  }

  Result<DataValue> map(const std::vector<MapEntry>& entries, std::size_t depth) {
    DataMap result;
    // Every entry is converted, even one whose key comes again later, so a malformed value fails
    // the map although it would have been replaced. Keys are compared after decoding: "a" in UTF-8
    // and "a" in UTF-16LE become one key.
    for (const auto& [key, index] : entries) {
      DataValue value = TRY(child(index, depth));
      result.insert_or_assign(decode_string_value(key), std::move(value));
    }
    return DataValue::map(std::move(result));
  }

 private:
  // Converts one node between enter() and leave(). The node stays marked as open while its
  // children are converted, which is what exposes a cycle.
  Result<DataValue> child(NodeIndex index, std::size_t depth) {
    const DataValueInner* node = TRY(guard_.enter(index, depth));
    DataValue value;
    if (const auto* indices = node->get_if<Case::List>()) {
      value = TRY(list(*indices, depth + 1));
    } else if (const auto* entries = node->get_if<Case::Map>()) {
      value = TRY(map(*entries, depth + 1));
    } else {
      value = scalar_value(*node);
    }
    guard_.leave(index);
    return value;
  }

  Guard guard_;
};

// Copies a subtree of an untrusted node list into the pre-order layout, numbered from a base.
class Copier {
 public:
  Copier(const std::vector<DataValueInner>& source, std::size_t base) : guard_(source), base_(base) {}

  Result<std::vector<NodeIndex>> list_indices(const std::vector<NodeIndex>& indices, std::size_t depth) {
    std::vector<NodeIndex> copied;
    copied.reserve(indices.size());
    for (const NodeIndex index : indices) copied.push_back(TRY(place(index, depth)));
    return copied;
  }

  Result<std::vector<MapEntry>> map_entries(const std::vector<MapEntry>& entries, std::size_t depth) {
    std::vector<MapEntry> copied;
    copied.reserve(entries.size());
    for (const auto& [key, index] : entries) {
      const NodeIndex placed = TRY(place(index, depth));
      copied.emplace_back(key, placed);
    }
    return copied;
  }

  std::vector<DataValueInner> take_nodes() { return std::move(out_); }

 private:
  // Gives each visit its own slot, so a shared source node is duplicated and the result is a true
  // tree: indices {0, 0} over one scalar, with base 5, become {5, 6}. Source nodes that are not
  // reached are left out.
  Result<NodeIndex> place(NodeIndex source_index, std::size_t depth) {
    const DataValueInner* node = TRY(guard_.enter(source_index, depth));
    const std::size_t slot = out_.size();
    const std::size_t index = base_ + slot;
    if (index >= kMaxTreeNodes) return too_many_nodes();
    out_.emplace_back();
    if (const auto* indices = node->get_if<Case::List>()) {
      out_[slot] = DataValueInner::list(TRY(list_indices(*indices, depth + 1)));
    } else if (const auto* entries = node->get_if<Case::Map>()) {
      out_[slot] = DataValueInner::map(TRY(map_entries(*entries, depth + 1)));
    } else {
      // The scalar is copied as it is, so text keeps its encoding and its bytes are not decoded.
      out_[slot] = *node;
    }
    guard_.leave(source_index);
    return static_cast<NodeIndex>(index);
  }

  Guard guard_;
  std::size_t base_;
  std::vector<DataValueInner> out_;
};

}  // namespace

Result<WitDataValue> pack_data_value(const DataValue& value) {
  if (const DataList* items = value.if_list()) {
    // The root has no index of its own, so its children start at 0. An empty container still gets
    // a `nodes` list, which is present but empty.
    PackedList packed = TRY(pack_unpack::pack_list(*items, 0));
    return WitDataValue{DataValueInner::list(std::move(packed.indices)), std::move(packed.nodes)};
  }
  if (const DataMap* entries = value.if_map()) {
    PackedMap packed = TRY(pack_unpack::pack_map(*entries, 0));
    return WitDataValue{DataValueInner::map(std::move(packed.entries)), std::move(packed.nodes)};
  }
  return WitDataValue{scalar_node(value), std::nullopt};
}

Result<WitDataValue> pack_data_value_owned(DataValue&& value) {
  // The caller's value is replaced by a default one before packing, so it is gone even when
  // packing fails.
  const DataValue consumed = std::exchange(value, DataValue());
  return pack_data_value(consumed);
}

Result<DataValue> unpack_data_value(const WitDataValue& tree) {
  if (const auto* indices = tree.value.get_if<Case::List>()) return pack_unpack::unpack_list(*indices, tree.nodes);
  if (const auto* entries = tree.value.get_if<Case::Map>()) return pack_unpack::unpack_map(*entries, tree.nodes);
  return scalar_value(tree.value);
}

Result<DataValue> unpack_data_value_owned(WitDataValue&& tree) {
  const WitDataValue consumed = std::exchange(tree, WitDataValue());
  return unpack_data_value(consumed);
}

Result<PackedList> copy_list_subtree(const std::vector<NodeIndex>& indices, const std::vector<DataValueInner>& source,
                                     std::size_t base) {
  TRY(check_node_count(source));
  Copier copier(source, base);
  // The walk must finish before take_nodes() moves the list out. Depth 1 stands for the list node
  // whose children are copied.
  std::vector<NodeIndex> copied = TRY(copier.list_indices(indices, 1));
  return PackedList{std::move(copied), copier.take_nodes()};
}

Result<PackedMap> copy_map_subtree(const std::vector<MapEntry>& entries, const std::vector<DataValueInner>& source,
                                   std::size_t base) {
  TRY(check_node_count(source));
  Copier copier(source, base);
  std::vector<MapEntry> copied = TRY(copier.map_entries(entries, 1));
  return PackedMap{std::move(copied), copier.take_nodes()};
}

// Changes the entries alone: the node a replaced index pointed to stays in its list. Encodings are
// compared as stored, so a key marked "UTF-8" does not match the same bytes without an encoding.
void map_set_entry(std::vector<MapEntry>& entries, StringValue key, NodeIndex index) {
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const MapEntry& e) { return e.first == key; });
  if (found != entries.end()) {
    found->second = index;
  } else {
    entries.emplace_back(std::move(key), index);
  }
}

Result<NodeIndex> push_node(std::optional<std::vector<DataValueInner>>& nodes, DataValueInner node) {
  // A list created here is empty and needs no size check. An existing one is checked before the
  // append, since a 65537th node would get index 65536, which wraps to 0.
  if (!nodes) {
    nodes.emplace();
  } else if (nodes->size() >= kMaxTreeNodes) {
    return fail("The value tree already holds {} nodes; another one cannot be given a 16-bit index", kMaxTreeNodes);
  }
  nodes->push_back(std::move(node));
  return static_cast<NodeIndex>(nodes->size() - 1);
}

std::string fmt_data_value(const WitDataValue& tree) {
  const DataValueInner& root = tree.value;
  switch (root.kind()) {
    case Case::Null: return "";
    case Case::Str: return decode_string_value(*root.get_if<Case::Str>());
    case Case::Int: return std::to_string(*root.get_if<Case::Int>());
    case Case::Uint: return std::to_string(*root.get_if<Case::Uint>());
    case Case::Double: return models::format_double(*root.get_if<Case::Double>());
    case Case::Boolean: return *root.get_if<Case::Boolean>() ? "true" : "false";
    case Case::Bytes:
    case Case::Error:
    case Case::List:
    case Case::Map: break;
  }
  // Only a list or map root can fail here; bytes and error roots convert directly without looking
  // at `nodes`.
  const Result<DataValue> value = unpack_data_value(tree);
  if (!value) return fmt::format("<malformed value tree: {}>", value.error().message());
  return value->to_string();
}

namespace pack_unpack {

Result<PackedList> pack_list(const DataList& elements, std::size_t base) {
  Packer packer(base);
  std::vector<NodeIndex> indices = TRY(packer.list_indices(elements));
  return PackedList{std::move(indices), packer.take_nodes()};
}

Result<PackedMap> pack_map(const DataMap& entries, std::size_t base) {
  Packer packer(base);
  std::vector<MapEntry> packed = TRY(packer.map_entries(entries));
  return PackedMap{std::move(packed), packer.take_nodes()};
}

Result<DataValue> unpack_list(const std::vector<NodeIndex>& indices,
                              const std::optional<std::vector<DataValueInner>>& nodes) {
  // Without `nodes` the indices are not looked at, so {0} gives an empty List. With a list that is
  // present but empty, the same {0} is an error.
  if (!nodes) return DataValue::list();
  TRY(check_node_count(*nodes));
  return Unpacker(*nodes).list(indices, 1);
}

Result<DataValue> unpack_map(const std::vector<MapEntry>& entries,
                             const std::optional<std::vector<DataValueInner>>& nodes) {
  if (!nodes) return DataValue::map();
  TRY(check_node_count(*nodes));
  return Unpacker(*nodes).map(entries, 1);
}

}  // namespace pack_unpack

}  // namespace tamso::plugin_manager::wit
