#pragma once
// The capability catalogue: who can do what for the rest of the system. Entries come from the
// capabilities that plug-in manifests declare and from core entries that the program adds for formats
// it handles itself; each is filed under "{capability}/{key}".
//
// Entries are kept in byte order of their keys, so searches walk them in the same order on every
// run and the first entry that answers yes is predictable.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "models/capability.h"
#include "models/data_value.h"
#include "plugin_manager/wit/types.h"
#include "support/error.h"

namespace tamso::plugin_manager {

/// One capability on offer.
struct CatalogueEntry {
  /// "{capability}/{entry key}", the key the catalogue files it under.
  std::string key;
  /// The plug-in key "{name}:{version}" of the plug-in that declared it; none for a core entry.
  std::optional<std::string> owner;
  /// A Map: the capability's metadata (repeated names gathered into Lists), or a core entry's Map.
  models::DataValue metadata;
  models::CapabilityKind capability;

  bool is_core() const { return !owner.has_value(); }

  bool operator==(const CatalogueEntry&) const = default;
};

/// "{capability}/{name}" with the kind's text form ("data-format", "other(12)").
std::string catalogue_key(const models::CapabilityKind& capability, std::string_view name);

class Catalogue {
 public:
  using Entries = std::map<std::string, CatalogueEntry, std::less<>>;

  /// Files every capability of `manifest` under its key, owned by "{name}:{version}"; an entry
  /// already under a key (another plug-in's, another version's, a core entry) is replaced. Fails,
  /// registering nothing, when a capability's metadata is not a well-formed value tree.
  Result<void> register_plugin(const wit::Manifest& manifest);

  /// Removes every entry owned by the manifest's "{name}:{version}"; core entries and other
  /// plug-ins' entries stay.
  void remove_plugin_entries(const wit::Manifest& manifest);

  /// Files a core entry under "{capability}/{name}", replacing one already there.
  void add_core_entry(models::CapabilityKind capability, std::string_view name, models::DataValue metadata);

  /// A copy of the entry under exactly `key`.
  std::optional<CatalogueEntry> entry_by_key(std::string_view key) const;

  /// Every entry, in byte order of the keys.
  const Entries& entries() const { return entries_; }

 private:
  Entries entries_;
};

}  // namespace tamso::plugin_manager
