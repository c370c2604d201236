/*
 * Runs the registration of the core test case format against an in-memory catalogue and checks the
 * entry it inserts. Registering twice must leave one entry, which holds only if both calls use the
 * same key.
 */
#include "verifier/core_test_case_format.h"

#include <map>

#include <gtest/gtest.h>

namespace tamso::verifier {
namespace {

// A catalogue as the plug-in manager keeps it: entries by key, a later insert replacing.
class MapCatalogue : public CatalogueRegistry {
 public:
  // std::move only casts, so the key is still whole when it is looked up.
  void insert_catalogue_entry(CoreCatalogueEntry entry) override { entries[entry.key] = std::move(entry); }
  std::map<std::string, CoreCatalogueEntry> entries;
};

TEST(CoreTestCaseFormat, RegistersOneCoreEntry) {
  MapCatalogue catalogue;
  register_core_test_case_format(catalogue);
  register_core_test_case_format(catalogue);
  ASSERT_EQ(catalogue.entries.size(), 1u);
  const CoreCatalogueEntry& entry = catalogue.entries.at("test-case-file/tamso");
  EXPECT_EQ(entry.key, "test-case-file/tamso");
  EXPECT_EQ(entry.owner, std::nullopt);
  EXPECT_EQ(entry.metadata,
            models::DataValue::map({{"content-type", models::DataValue::string("application/tamso+yaml")}}));
  EXPECT_EQ(entry.capability, models::CapabilityKind::test_case_file());
}

}  // namespace
}  // namespace tamso::verifier
