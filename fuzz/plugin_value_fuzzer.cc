// libFuzzer entry for the plug-in configuration values: any text through the NAME:KEY=VALUE reader
// and the value literal grammar.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "models/data_literal.h"
#include "verifier/plugin_config_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamso;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto value = verifier::parse_plugin_config_value(text)) (void)value->value.to_string();
  if (auto literal = models::data::parse_data_value(text)) (void)literal->to_string();
  return 0;
}
