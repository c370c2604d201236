/*
 * Builds the catalogue entry for the program's own test case format and hands it to a registry;
 * its key takes the capability's name, so the two agree.
 */
#include "verifier/core_test_case_format.h"

#include <fmt/format.h>

namespace tamso::verifier {

CoreCatalogueEntry core_test_case_format_entry() {
  const auto capability = models::CapabilityKind::test_case_file();
  return {fmt::format("{}/{}", capability.name(), "tamso"), std::nullopt,
          models::DataValue::map({{"content-type", models::DataValue::string("application/tamso+yaml")}}), capability};
}

void register_core_test_case_format(CatalogueRegistry& catalogue) {
  catalogue.insert_catalogue_entry(core_test_case_format_entry());
}

}  // namespace tamso::verifier
