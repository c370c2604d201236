/*
 * Checks the mapping of capability kinds between names, numeric codes and objects, the text form
 * of providers, and the classes of HTTP status codes. The eight named kinds and the open-ended
 * "other" kind share one range of codes, so several checks sit where the two meet. The status
 * tests likewise concentrate on the edges of the valid range.
 */
#include "models/capability.h"

#include <gtest/gtest.h>

namespace tamso::models {
namespace {

// Matching respects case and does not trim. Even "other(12)" is not read back as code 12: a name
// that matches no kind becomes other(9), the first code after the named ones.
TEST(CapabilityKind, FromNameIsExactElseOtherNine) {
  struct Case {
    std::string_view name;
    CapabilityKind expected;
  } cases[] = {
      {"test-case-file", CapabilityKind::test_case_file()}, {"operation-file", CapabilityKind::operation_file()},
      {"dataset-file", CapabilityKind::dataset_file()},     {"data-values", CapabilityKind::data_values()},
      {"test-lifecycle", CapabilityKind::test_lifecycle()}, {"data-validator", CapabilityKind::data_validator()},
      {"network-transport", CapabilityKind::network_transport()}, {"data-format", CapabilityKind::data_format()},
      {"Data-Format", CapabilityKind::other(9)},            {" data-format", CapabilityKind::other(9)},
      {"", CapabilityKind::other(9)},                       {"other(12)", CapabilityKind::other(9)},
  };
  for (const auto& c : cases) EXPECT_EQ(CapabilityKind::from_name(c.name), c.expected) << c.name;
}

TEST(CapabilityKind, CodesNamesAndMatching) {
  EXPECT_EQ(CapabilityKind::from_code(0), CapabilityKind::other(0));
  EXPECT_EQ(CapabilityKind::from_code(0).name(), "other(0)");
  EXPECT_EQ(CapabilityKind::from_code(8), CapabilityKind::data_format());
  EXPECT_EQ(CapabilityKind::from_code(65535).name(), "other(65535)");
  EXPECT_EQ(CapabilityKind::dataset_file().name(), "dataset-file");

  EXPECT_TRUE(CapabilityKind::other(9).matches_code(9));
  EXPECT_TRUE(CapabilityKind::other(0).matches_code(0));
  EXPECT_TRUE(CapabilityKind::data_format().matches_code(8));
  EXPECT_FALSE(CapabilityKind::data_format().matches_code(9));
  // Trying the neighbouring codes as well shows that a named kind answers to its own code alone.
  for (std::uint16_t code = 0; code < 20; ++code) {
    EXPECT_EQ(CapabilityKind::test_case_file().matches_code(code), code == 1) << code;
  }
  // An "other" kind stays distinct from a named one even when it carries the same code, here 1.
  EXPECT_NE(CapabilityKind::other(1), CapabilityKind::test_case_file());
  EXPECT_TRUE(CapabilityKind::operation_file().is_file_kind());
  EXPECT_FALSE(CapabilityKind::data_values().is_file_kind());
}

TEST(CapabilityProvider, TextForm) {
  EXPECT_EQ(CapabilityProvider::core().to_string(), "Core");
  EXPECT_EQ(CapabilityProvider::plugin("json").to_string(), "Plugin(json)");
}

TEST(HttpStatusClass, RangesAndErrors) {
  struct Case {
    std::uint16_t code;
    std::string text;
  } cases[] = {
      {100, "Information (100)"}, {199, "Information (199)"}, {204, "Success (204)"},
      {301, "Redirect (301)"},    {404, "Client Error (404)"}, {599, "Server Error (599)"},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpStatusClass::from_code(c.code)->to_string(), c.text);
  // 99 and 600 lie just outside the accepted range of 100 to 599; 0 and 65535 are the limits of
  // the type.
  for (std::uint16_t bad : {0, 99, 600, 65535}) {
    EXPECT_EQ(HttpStatusClass::from_code(bad).error().message(), fmt::format("Invalid http status code {}", bad));
  }
  EXPECT_TRUE(HttpStatusClass::from_code(500)->is_error());
  // 399 is the last code before the client errors begin.
  EXPECT_FALSE(HttpStatusClass::from_code(399)->is_error());
}

}  // namespace
}  // namespace tamso::models
