#pragma once
// The value tree: how a recursive models::DataValue crosses the plug-in boundary as the flat WIT
// data-value, and back.
//
// Layout: a root that is no container stands alone and `nodes` is none. A list or map root has
// `nodes` (empty when the container is) holding every other node in pre-order, each node followed
// by its own subtree; the root's first child is at index 0. Packed map entries are sorted by the
// bytes of their keys, so a packed tree is deterministic. Indices are 16-bit, so a tree holds at
// most kMaxTreeNodes nodes besides its root.
//
// Trees that come from plug-ins are untrusted: unpacking and copying check every index, refuse
// cycles and nesting deeper than models::kMaxDataDepth, and bound how much a tree that points at
// the same node from several parents may expand; they fail with an error, never crash or hang.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/data_value.h"
#include "plugin_manager/wit/types.h"
#include "support/error.h"

namespace tamso::plugin_manager::wit {

/// Nodes a tree can hold besides its root: every index from 0 to 65535.
inline constexpr std::size_t kMaxTreeNodes = 65536;

/// How many bytes of copies a tree may add by referring to nodes it has already used; each repeated
/// node counts the size of a DataValue plus its text or bytes.
inline constexpr std::size_t kMaxSharedExpansion = std::size_t{64} << 20;

/// A list node's indices and the nodes of its subtree, numbered from a base index.
struct PackedList {
  std::vector<NodeIndex> indices;
  std::vector<DataValueInner> nodes;
};

/// A map node's entries and the nodes of its subtree, numbered from a base index.
struct PackedMap {
  std::vector<MapEntry> entries;
  std::vector<DataValueInner> nodes;
};

/// The tree of `value`. Fails only when the tree would need more than kMaxTreeNodes nodes.
Result<WitDataValue> pack_data_value(const models::DataValue& value);
/// The same tree; `value` is released.
Result<WitDataValue> pack_data_value_owned(models::DataValue&& value);

/// The value a tree describes; text is decoded with decode_string_value. A list or map root without
/// `nodes` gives an empty container; a key that repeats keeps the later value; a node referred to
/// twice is converted twice. Fails on a malformed tree (see above).
Result<models::DataValue> unpack_data_value(const WitDataValue& tree);
/// The same value; `tree` is released.
Result<models::DataValue> unpack_data_value_owned(WitDataValue&& tree);

/// Copies the subtree under a list node of `source` into the pre-order layout, numbering from
/// `base`: ready to follow a node list of `base` nodes whose last node is the copied list, or with
/// base 0 to be the `nodes` of a tree whose root is that list. Other nodes are copied unchanged.
Result<PackedList> copy_list_subtree(const std::vector<NodeIndex>& indices,
                                     const std::vector<DataValueInner>& source, std::size_t base);
/// The same for a map node; entries keep their order and their keys' encodings.
Result<PackedMap> copy_map_subtree(const std::vector<MapEntry>& entries, const std::vector<DataValueInner>& source,
                                   std::size_t base);

/// Points the first entry whose key equals `key` at `index`, or appends (key, index). Keys are equal
/// when their encodings (none included) and their bytes are equal.
void map_set_entry(std::vector<MapEntry>& entries, StringValue key, NodeIndex index);

/// Appends `node` to a tree's nodes, creating the list when it is none, and answers its index.
/// Fails, leaving `nodes` alone, when the list already holds kMaxTreeNodes nodes.
Result<NodeIndex> push_node(std::optional<std::vector<DataValueInner>>& nodes, DataValueInner node);

/// The display text of a tree: empty for null, the decoded text of a str, decimal numbers, doubles
/// as models::format_double, "true"/"false"; bytes, error, list and map roots are unpacked and shown
/// with DataValue's text form. A malformed tree shows as "<malformed value tree: REASON>".
std::string fmt_data_value(const WitDataValue& tree);

namespace pack_unpack {

/// The list node and subtree of `elements`, numbered from `base`.
Result<PackedList> pack_list(const models::DataList& elements, std::size_t base);
/// The map node and subtree of `entries`, in ascending byte order of the keys, numbered from `base`.
Result<PackedMap> pack_map(const models::DataMap& entries, std::size_t base);

/// The List of a list node's elements; an empty List when `nodes` is none.
Result<models::DataValue> unpack_list(const std::vector<NodeIndex>& indices,
                                      const std::optional<std::vector<DataValueInner>>& nodes);
/// The Map of a map node's entries; an empty Map when `nodes` is none.
Result<models::DataValue> unpack_map(const std::vector<MapEntry>& entries,
                                     const std::optional<std::vector<DataValueInner>>& nodes);

}  // namespace pack_unpack

}  // namespace tamso::plugin_manager::wit
