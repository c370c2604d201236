/*
 * Turns core value types and function signatures into text; a signature with no parameters or no
 * results keeps the empty parentheses, as in () -> (i32).
 */
#include "wasm/engine/value.h"

#include <fmt/format.h>

namespace tamso::wasm::engine {

const char* to_string(ValType type) {
  switch (type) {
    case ValType::kI32: return "i32";
    case ValType::kI64: return "i64";
    case ValType::kF32: return "f32";
    case ValType::kF64: return "f64";
  }
  // Reached by a value outside the four enumerators.
  return "?";
}

std::string FuncType::to_string() const {
  auto list = [](const std::vector<ValType>& types) {
    std::string out;
    for (size_t i = 0; i < types.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", engine::to_string(types[i]));
    return out;
  };
  return fmt::format("({}) -> ({})", list(params), list(results));
}

}  // namespace tamso::wasm::engine
