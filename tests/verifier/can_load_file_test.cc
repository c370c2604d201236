// The host callback "can_load_file": argument unpacking, the answer, and its registration.

#include "verifier/can_load_file.h"

#include <gtest/gtest.h>

namespace tamso::verifier {
namespace {

using models::DataValue;

// Makes a bytes value, which the callback tells apart from a string with the same content.
DataValue bytes_of(std::string_view text) {
  return DataValue::bytes(models::Bytes(std::vector<std::uint8_t>(text.begin(), text.end())));
}

// A nullopt leaves the key out of the map altogether, which is how the cases express a missing
// extension or header.
DataValue argument(std::optional<DataValue> ext, std::optional<DataValue> header) {
  models::DataMap entries{{"file_name", DataValue::string("pets.yaml")}};
  if (ext) entries.emplace("ext", *ext);
  if (header) entries.emplace("file_header", *header);
  return DataValue::map(std::move(entries));
}

TEST(CanLoadFileCallback, AnswersFromExtensionAndHeader) {
  const std::string header = "tamso-testcase-file: v1\ntitle: x";
  // Lua files need no header, while yaml and yml need the test case header, before which white
  // space is allowed. The extension is compared with its case. Values of the wrong kind, down to a
  // list or null as the whole argument, must give a plain false and not an error.
  const struct {
    const char* name;
    DataValue argument;
    bool expected;
  } cases[] = {
      {"lua without header", argument(DataValue::string("lua"), std::nullopt), true},
      {"yaml with test case header", argument(DataValue::string("yaml"), bytes_of(header)), true},
      {"json with test case header", argument(DataValue::string("json"), bytes_of(header)), false},
      {"yml after leading white space", argument(DataValue::string("yml"), bytes_of("  \ntamso-testcase-file: v1\n")),
       true},
      {"yaml with another document", argument(DataValue::string("yaml"), bytes_of("openapi: 3.1.0\n")), false},
      {"header given as text", argument(DataValue::string("yaml"), DataValue::string(header)), false},
      {"upper-case extension", argument(DataValue::string("YAML"), bytes_of(header)), false},
      {"integer extension", argument(DataValue::integer(1), bytes_of(header)), false},
      {"no extension", argument(std::nullopt, bytes_of(header)), false},
      {"list argument", DataValue::list({DataValue::string("lua")}), false},
      {"null argument", DataValue::null(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(can_load_file_callback(c.argument), DataValue::boolean(c.expected)) << c.name;
  }
}

TEST(CanLoadFileCallback, RegistrationReplacesAnEarlierCallback) {
  auto manager = plugin_manager::build_plugin_linker(config::Settings{}, nullptr, "0.0.13");
  ASSERT_TRUE(manager.has_value()) << manager.error().full();
  (*manager)->register_core_callback("can_load_file", [](const DataValue&) { return DataValue::boolean(true); });
  register_can_load_file_callback(**manager, "can_load_file");
  const auto answer = (*manager)->core_callbacks().call("can_load_file", argument(DataValue::string("json"), std::nullopt));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, DataValue::boolean(false));
  // The counterpart to the refusal above: a Lua file is accepted even with an empty header.
  EXPECT_TRUE((*manager)->core_callbacks().can_load_file("run.lua", "lua", {}));
}

}  // namespace
}  // namespace tamso::verifier
