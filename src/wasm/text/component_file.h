#pragma once
// Plug-in files: a component in binary form or in the text format, told apart by their first bytes.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "support/error.h"
#include "wasm/component/component.h"

namespace tamso::wasm::text {

/// Whether `file` starts with the WebAssembly magic number; anything else is read as text.
bool is_binary(std::span<const uint8_t> file);

/// The component binary of a file: a binary file as it is, a text file assembled. Text is decoded once
/// here, so that every error about it (syntax or meaning) names a line and column of the text.
Result<std::vector<uint8_t>> component_binary(std::vector<uint8_t> file);

/// Decodes a file holding a component in binary form or in the text format. A core module, in either
/// form, is rejected with a message that says so.
Result<std::shared_ptr<const component::Component>> read_component(std::vector<uint8_t> file);

}  // namespace tamso::wasm::text
