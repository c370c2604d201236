/*
 * Tells an extern's kind from its variant index, so cases must follow the alternatives' order in
 * `Extern`.
 */
#include "wasm/engine/engine.h"

namespace tamso::wasm::engine {

ExternKind kind_of(const Extern& value) {
  switch (value.index()) {
    case 0: return ExternKind::kFunc;
    case 1: return ExternKind::kMemory;
    case 2: return ExternKind::kTable;
    default: return ExternKind::kGlobal;
  }
}

}  // namespace tamso::wasm::engine
