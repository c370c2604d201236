/*
 * Builds the separated lists that go into hints, requests and log lines. Each function makes one
 * pass over its input, gathers the entry texts in input order and leaves the separators to
 * fmt::join, so an empty input gives the empty text and no separator leads or trails. Entries go
 * in as they are, without quoting or escaping.
 */
#include "verifier/text_lists.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "plugin_manager/wit/string_value.h"

namespace tamso::verifier {

std::string join_namespaces(std::span<const LoadedFile> files, std::string_view separator) {
  // Views only: the names stay owned by the files, which outlive the join below.
  std::vector<std::string_view> names;
  for (const auto& file : files) names.push_back(file.namespace_);
  return fmt::format("{}", fmt::join(names, separator));
}

std::string join_with_or(std::span<const OperationTarget> targets, std::string_view separator) {
  std::vector<std::string> entries;
  for (const auto& target : targets) {
    // An absent list and an empty one are treated alike: either way the target gives its bare
    // name.
    const auto* alternatives = target.alternatives ? &*target.alternatives : nullptr;
    if (alternatives == nullptr || alternatives->empty()) {
      entries.push_back(target.name);
    } else if (alternatives->size() == 1) {
      entries.push_back(fmt::format("{} or {}", target.name, alternatives->front()));
    } else {
      entries.push_back(target.name);
      entries.insert(entries.end(), alternatives->begin(), alternatives->end());
    }
  }
  return fmt::format("{}", fmt::join(entries, separator));
}

std::string join_query_pairs(const models::DataValue& map, std::string_view separator) {
  const models::DataMap* entries = map.if_map();
  if (entries == nullptr) return {};
  std::vector<std::string> pairs;
  for (const auto& [key, value] : *entries) pairs.push_back(fmt::format("{}={}", key, value.to_string()));
  return fmt::format("{}", fmt::join(pairs, separator));
}

std::string join_plugin_names(std::span<const plugin_manager::wit::Manifest> manifests, std::string_view separator) {
  using plugin_manager::wit::decode_string_value;
  std::vector<std::string> names;
  for (const auto& manifest : manifests) {
    names.push_back(fmt::format("{} ({})", decode_string_value(manifest.name), decode_string_value(manifest.version)));
  }
  return fmt::format("{}", fmt::join(names, separator));
}

}  // namespace tamso::verifier
