#pragma once
// Core module text to binary, through wabt's text parser. Only this pair of files sees wabt's types.

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tamso::wasm::text {

/// Assembles one `(module ...)` written in the core text format. `text` holds exactly that module, with
/// everything before it blanked out (newlines kept), so that the line and column in an error are those of
/// the file it came from. Fails with wabt's first complaint: a syntax, name resolution or validation error.
Result<std::vector<uint8_t>> core_module_binary(std::string_view text);

}  // namespace tamso::wasm::text
