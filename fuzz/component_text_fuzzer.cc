// libFuzzer target: any file, read (and validated) as a component in binary or text form, must become a component or an
// error, never a crash, hang or sanitizer report. Build and run with fuzz/run-text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wasm/component/type_print.h"
#include "wasm/text/component_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoded = tamso::wasm::text::read_component(std::vector<uint8_t>(data, data + size));
  if (decoded)
    for (const auto& e : (*decoded)->type.exports)
      if (e.type.func) (void)tamso::wasm::component::to_string(*e.type.func);
  return 0;
}
