// Components in the text format: the same model as their binary form, abbreviations, runtime calls and
// errors with line and column.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "component_dump.h"
#include "plugin_fixture.h"
#include "wasm/text/component_file.h"

namespace tamso::wasm::text {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes source_fixture(const std::string& file) {
  std::ifstream in(std::string(TAMSO_SOURCE_DIR) + "/tests/fixtures/plugins/" + file, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture source " << file;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string dump_of(Bytes file) {
  auto component = read_component(std::move(file));
  if (!component) return "error: " + component.error().full();
  return testing::dump(**component);
}

// Each text fixture is also assembled by jco at build time; both must decode to the same component.
TEST(ComponentTextTest, FixturesDecodeAsTheirBinaryFromJco) {
  for (const char* name : {"text_types", "text_calls", "text_nested"}) {
    std::string from_text = dump_of(source_fixture(std::string(name) + ".wat"));
    std::string from_binary = dump_of(testing::fixture_bytes(std::string(name) + ".wasm"));
    EXPECT_EQ(from_text, from_binary) << name;
    EXPECT_EQ(from_text.find("error:"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tamso::wasm::text
