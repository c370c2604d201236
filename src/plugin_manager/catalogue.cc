/*
 * Keeps the capability entries in an ordered map and takes them out again by owner. Registering a
 * plug-in and removing it derive the owner text from the manifest in the same way, so a removal
 * finds what the registration filed. Core entries are filed through a separate call and carry no
 * owner, which keeps them out of that removal.
 */
#include "plugin_manager/catalogue.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "plugin_manager/wit/metadata.h"
#include "plugin_manager/wit/string_value.h"
#include "support/try.h"

namespace tamso::plugin_manager {

std::string catalogue_key(const models::CapabilityKind& capability, std::string_view name) {
  return fmt::format("{}/{}", capability.name(), name);
}

namespace {

// The plug-in key "{name}:{version}" that owns a manifest's entries.
std::string owner_key(const wit::Manifest& manifest) {
  return fmt::format("{}:{}", wit::decode_string_value(manifest.name), wit::decode_string_value(manifest.version));
}

}  // namespace

Result<void> Catalogue::register_plugin(const wit::Manifest& manifest) {
  const std::string owner = owner_key(manifest);
  // Every entry is built before any is filed, so a broken manifest leaves the catalogue as it was.
  std::vector<CatalogueEntry> built;
  built.reserve(manifest.capabilities.size());
  for (const wit::CapabilityEntry& capability : manifest.capabilities) {
    const auto kind = models::CapabilityKind::from_code(capability.capability);
    const std::string entry_key = wit::decode_string_value(capability.key);
    auto metadata = TRY_CONTEXT(wit::pack_unpack::unpack_metadata(capability.metadata),
                                "The metadata of capability '{}' of plugin {} is not valid",
                                catalogue_key(kind, entry_key), owner);
    built.push_back(CatalogueEntry{catalogue_key(kind, entry_key), owner, std::move(metadata), kind});
  }
  // Two capabilities of one manifest with the same key leave one entry, the later of the two.
  for (CatalogueEntry& entry : built) {
    // The key is copied out because the entry, which holds the same text, is moved away in the
    // next statement.
    std::string key = entry.key;
    entries_.insert_or_assign(std::move(key), std::move(entry));
  }
  return {};
}

void Catalogue::remove_plugin_entries(const wit::Manifest& manifest) {
  const std::string owner = owner_key(manifest);
  // A key that another plug-in has since taken over carries that plug-in's owner, so it stays. An
  // empty owner compares unequal to any string, which spares the core entries.
  std::erase_if(entries_, [&](const auto& item) { return item.second.owner == owner; });
}

void Catalogue::add_core_entry(models::CapabilityKind capability, std::string_view name, models::DataValue metadata) {
  std::string key = catalogue_key(capability, name);
  CatalogueEntry entry{key, std::nullopt, std::move(metadata), capability};
  entries_.insert_or_assign(std::move(key), std::move(entry));
}

std::optional<CatalogueEntry> Catalogue::entry_by_key(std::string_view key) const {
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tamso::plugin_manager
