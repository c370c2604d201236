#pragma once
// Core WebAssembly values and function signatures, independent of any engine.

#include <cstdint>
#include <string>
#include <vector>

namespace tamso::wasm::engine {

/// The numeric core value types; reference types never cross the host boundary here.
enum class ValType : uint8_t { kI32, kI64, kF32, kF64 };

/// "i32", "i64", "f32" or "f64".
const char* to_string(ValType type);

/// One core value with its type.
struct Value {
  ValType type = ValType::kI32;
  union {
    int32_t i32;
    int64_t i64;
    float f32;
    double f64;
  };

  Value() : i64(0) {}
  static Value from_i32(int32_t v) { Value r; r.type = ValType::kI32; r.i32 = v; return r; }
  static Value from_i64(int64_t v) { Value r; r.type = ValType::kI64; r.i64 = v; return r; }
  static Value from_f32(float v) { Value r; r.type = ValType::kF32; r.f32 = v; return r; }
  static Value from_f64(double v) { Value r; r.type = ValType::kF64; r.f64 = v; return r; }
};

/// A core function signature.
struct FuncType {
  std::vector<ValType> params;
  std::vector<ValType> results;

  bool operator==(const FuncType&) const = default;
  /// "(i32, i32) -> (i32)".
  std::string to_string() const;
};

}  // namespace tamso::wasm::engine
