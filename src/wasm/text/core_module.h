#pragma once
// Core module text to binary, through wabt's text parser. Only this pair of files sees wabt's types.

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tamso::wasm::text {

/// Assembles one `(module ...)` written in the core text format. `text` holds exactly that module and starts
/// at line `line`, column `column` of its file, which errors report. Fails with wabt's first complaint: a
/// syntax, name resolution or validation error.
Result<std::vector<uint8_t>> core_module_binary(std::string_view text, uint32_t line, uint32_t column);

}  // namespace tamso::wasm::text
