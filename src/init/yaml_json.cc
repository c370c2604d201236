/*
 * Walks a YAML node tree and builds the matching ordered JSON value, depth first. Scalars carry
 * over with their type, tags are unwrapped, and mapping keys are turned into text before they are
 * checked for repeats. The first problem stops the walk and travels up through TRY as an error
 * naming the line and column.
 */
#include "init/yaml_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>

#include "support/try.h"

namespace tamso::init {

namespace {

using json = nlohmann::ordered_json;

std::string where(const yaml::Node& node) {
  return fmt::format("line {} column {}", node.span().start.line, node.span().start.column);
}

json scalar_value(const yaml::Scalar& scalar) {
  return std::visit(
      [](const auto& value) -> json {
        using T = std::decay_t<decltype(value)>;
        // A null scalar is held as std::monostate, which has no JSON conversion of its own, so it
        // is mapped by hand.
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else {
          return value;
        }
      },
      scalar);
}

// Gives the text under which a key is stored and compared. Different scalars can meet in one text:
// a null key and the string "null" count as the same key, as do true and "true".
Result<std::string> key_text(const yaml::Node& key) {
  // The tag itself plays no part in the key; only the value inside it does.
  if (const yaml::Tagged* tagged = key.if_tagged()) return key_text(tagged->inner);
  const yaml::Scalar* scalar = key.if_value();
  if (scalar == nullptr) return fail("A mapping key at {} is not a scalar", where(key));
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          return value ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return value;
        } else {
          // Numbers are formatted from their value, not from the way they were spelled in the
          // source.
          return fmt::format("{}", value);
        }
      },
      *scalar);
}

}  // namespace

// Recursion is bounded: the reader refuses nesting deeper than yaml::kMaxNestingDepth.
Result<json> yaml_to_json(const yaml::Node& node) {
  switch (node.kind()) {
    case yaml::NodeKind::Value:
      return scalar_value(*node.if_value());
    case yaml::NodeKind::Sequence: {
      json array = json::array();
      const auto& items = *node.if_sequence();
      array.get_ref<json::array_t&>().reserve(items.size());
      for (const yaml::Node& item : items) array.push_back(TRY(yaml_to_json(item)));
      return array;
    }
    case yaml::NodeKind::Mapping: {
      json object = json::object();
      auto& members = object.get_ref<json::object_t&>();
      const auto& entries = node.if_mapping()->entries();
      // This reservation is needed for more than speed: the set below holds views into the stored
      // keys, and a reallocation would move short strings and leave those views dangling.
      members.reserve(entries.size());
      // The ordered map's own insert searches linearly: small mappings compare with the keys before,
      // large ones use a set so that they stay linear overall.
      constexpr std::size_t kSmall = 16;
      std::unordered_set<std::string_view> keys;
      for (const yaml::MappingEntry& entry : entries) {
        std::string key = TRY(key_text(entry.key));
        // Must run before the new member is appended, or the key would find itself. For large
        // mappings it stays false and the set decides.
        const bool repeated =
            entries.size() <= kSmall &&
            std::any_of(members.begin(), members.end(), [&](const auto& member) { return member.first == key; });
        // emplace_back appends without the ordered map's own search for the key. The value is null
        // for now because the set needs a view of the stored key, not of the local string that is
        // moved from here.
        members.emplace_back(std::move(key), nullptr);
        // The views stay valid: the members were reserved, so they never move.
        if (repeated || (entries.size() > kSmall && !keys.insert(members.back().first).second)) {
          return fail("The key '{}' at {} is written twice", members.back().first, where(entry.key));
        }
        // The nested call builds its own JSON value and leaves this vector alone, so back() is
        // still the member just added.
        members.back().second = TRY(yaml_to_json(entry.value));
      }
      return object;
    }
    case yaml::NodeKind::Tagged:
      // The tag is dropped and the value inside is converted on its own terms.
      return yaml_to_json(node.if_tagged()->inner);
    case yaml::NodeKind::Alias:
      return fail("The alias '*{}' at {} is not supported", *node.if_alias(), where(node));
    case yaml::NodeKind::BadValue:
    // Both kinds leave the switch for the error after it.
    case yaml::NodeKind::Representation:
      break;
  }
  return fail("The value at {} does not fit its tag", where(node));
}

}  // namespace tamso::init
