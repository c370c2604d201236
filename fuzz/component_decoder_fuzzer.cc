// libFuzzer target: the component decoder (with its validation) and the core module reader must turn any input into a
// component or an error, never a crash, hang or sanitizer report. Build and run with fuzz/run.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wasm/component/component.h"
#include "wasm/component/type_print.h"
#include "wasm/engine/module_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  auto decoded = tamso::wasm::component::decode_component(bytes);
  if (decoded) {
    // Printing walks every type the decoder built.
    for (const auto& e : (*decoded)->type.exports)
      if (e.type.func) (void)tamso::wasm::component::to_string(*e.type.func);
    for (const auto& def : (*decoded)->definitions)
      if (auto* m = std::get_if<tamso::wasm::component::CoreModuleDef>(&def))
        (void)tamso::wasm::engine::read_module_info(m->bytes);
  }
  (void)tamso::wasm::engine::read_module_info(bytes);
  return 0;
}
