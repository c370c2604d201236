#pragma once
// The verifier's own test case format, registered in the capability catalogue as a core entry so
// that lookups by capability or content type find it among the plug-in formats.

#include <optional>
#include <string>

#include "models/capability.h"
#include "models/data_value.h"

namespace tamso::verifier {

/// A catalogue entry as the plug-in manager stores it.
struct CoreCatalogueEntry {
  std::string key;                   ///< "{capability display name}/{entry name}"
  std::optional<std::string> owner;  ///< the owning plug-in; absent for a core entry
  models::DataValue metadata;        ///< a Map
  models::CapabilityKind capability = models::CapabilityKind::test_case_file();
};

/// Where core entries go: the plug-in manager's catalogue, taken for exclusive use by the caller.
/// Inserting under a stored key replaces that entry.
class CatalogueRegistry {
 public:
  virtual ~CatalogueRegistry() = default;
  virtual void insert_catalogue_entry(CoreCatalogueEntry entry) = 0;
};

/// The entry "test-case-file/tamso": no owner, metadata {"content-type": "application/tamso+yaml"}.
CoreCatalogueEntry core_test_case_format_entry();

/// Inserts core_test_case_format_entry() into the catalogue; a second call replaces the first entry.
void register_core_test_case_format(CatalogueRegistry& catalogue);

}  // namespace tamso::verifier
