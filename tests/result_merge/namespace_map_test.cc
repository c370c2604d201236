#include "result_merge/namespace_map.h"

#include <gtest/gtest.h>

#include <fstream>

#include "auth/temp_dir.h"
#include "verifier/verify_run.h"

namespace tamso::result_merge {
namespace {

namespace fs = std::filesystem;

TEST(NamespaceMap, DescribesEverySourceAndKeepsSharedNamesApart) {
  auth::testing::TempDir dir;
  const auto load = [&](const std::string& name, const std::string& text) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name) << text;
    auto loaded = verifier::load_test_case_file(dir / name);
    EXPECT_TRUE(loaded.has_value()) << loaded.error().full();
    return *loaded;
  };
  const std::string first =
      "tamso-testcase-file: v1\ntitle: Pets\nsources:\n"
      "  - {name: api, path: specs/pets.ops}\n"
      "  - {name: hooks, uri: 'https://user:secret@example.test/hooks.lua'}\n";
  const std::vector<verifier::LoadedTestCase> test_cases = {
      load("a.yaml", first),
      load("b.yaml", "tamso-testcase-file: v1\nsources:\n  - {name: api, path: other.ops}\n  - {path: more.ops}\n"),
      load("copy/a.yaml", first),  // describes its sources exactly as a.yaml does: nothing new
      load("c.yaml", "tamso-testcase-file: v1\nsources:\n  - {name: api, path: third.ops}\n"),
  };
  const nlohmann::json expected = {
      {"api", {{"testcaseFile", "a.yaml"}, {"testcaseTitle", "Pets"}, {"filename", "pets.ops"}}},
      {"hooks",
       {{"testcaseFile", "a.yaml"}, {"testcaseTitle", "Pets"}, {"fileUrl", "https://[redacted]@example.test/hooks.lua"}}},
      {"api (2)", {{"testcaseFile", "b.yaml"}, {"filename", "other.ops"}}},
      {"source-2", {{"testcaseFile", "b.yaml"}, {"filename", "more.ops"}}},
      {"api (3)", {{"testcaseFile", "c.yaml"}, {"filename", "third.ops"}}},
  };
  EXPECT_EQ(build_namespace_map(test_cases), expected);
}

}  // namespace
}  // namespace tamso::result_merge
