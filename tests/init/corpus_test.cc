// Loads every description of the pinned @readme/oas-examples package: documents written by others.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "init/endpoint_builder.h"
#include "init/openapi_discovery.h"
#include "init/openapi_document.h"

namespace tamso::init {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(TAMSO_SOURCE_DIR) / "tools/node_modules/@readme/oas-examples";

std::vector<fs::path> corpus_files(std::string_view version) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus / version)) {
    const auto extension = entry.path().extension();
    if (entry.is_regular_file() && (extension == ".json" || extension == ".yaml")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Each 3.x document gives endpoints, or fails with the loader's own message; none crashes.
TEST(OasExamplesCorpus, EveryOpenApi3DocumentLoadsOrFailsCleanly) {
  std::size_t loaded_count = 0;
  std::size_t files = 0;
  for (std::string_view version : {"3.0", "3.1"}) {
    for (const fs::path& path : corpus_files(version)) {
      ++files;
      SCOPED_TRACE(path.string());
      auto loaded = load_openapi_file(path);
      if (!loaded) {
        const std::string& message = loaded.error().message();
        EXPECT_TRUE(message.starts_with("Failed to parse JSON OpenAPI document: ") ||
                    message.starts_with("Failed to parse YAML OpenAPI document: "))
            << loaded.error().full();
        std::cout << "refused " << path.lexically_relative(kCorpus).string() << ": " << loaded.error().full() << "\n";
        continue;
      }
      ++loaded_count;
      const auto endpoints = build_endpoints(loaded->document);
      EXPECT_EQ(endpoints.size(), loaded->operation_count);
      for (const Endpoint& endpoint : endpoints) EXPECT_FALSE(endpoint.operation_id.empty());
    }
  }
  ASSERT_GT(files, 50u) << "the corpus is missing; run scripts/install-deps";
  // The corpus is made of valid descriptions: every one loads.
  EXPECT_EQ(loaded_count, files);
}

// Swagger 2 files are not discovered, and loading one gives the parse error.
TEST(OasExamplesCorpus, SwaggerTwoIsSkippedAndRefused) {
  std::vector<fs::path> found;
  scan_openapi_files(kCorpus / "2.0", [&](fs::path path) { found.push_back(std::move(path)); });
  EXPECT_TRUE(found.empty());

  for (const fs::path& path : corpus_files("2.0")) {
    auto loaded = load_openapi_file(path);
    ASSERT_FALSE(loaded) << path;
    EXPECT_TRUE(loaded.error().message().starts_with("Failed to parse ")) << loaded.error().full();
    EXPECT_EQ(loaded.error().causes().front(), "the document: missing field 'openapi'");
  }
}

// Discovery finds every 3.x document of the corpus.
TEST(OasExamplesCorpus, DiscoveryFindsEveryOpenApi3Document) {
  for (std::string_view version : {"3.0", "3.1"}) {
    std::size_t found = 0;
    scan_openapi_files(kCorpus / version, [&](const fs::path&) { ++found; });
    EXPECT_EQ(found, corpus_files(version).size()) << version;
  }
}

}  // namespace
}  // namespace tamso::init
