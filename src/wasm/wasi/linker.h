#pragma once
// Registers the synchronous WASI 0.2.6 host with a component linker.

#include <functional>

#include "support/error.h"
#include "wasm/component/linker.h"
#include "wasm/component/store.h"
#include "wasm/wasi/context.h"

namespace tamso::wasm::wasi {

/// Finds the WASI context of a store; null when the store has none, which traps the calling guest.
using ContextOf = std::function<WasiContext*(component::Store& store)>;

/// Defines every function and resource of the WASI 0.2.6 interfaces of the cli, clocks, filesystem, io,
/// random and sockets packages (stable parts only) under their versioned names ("wasi:io/streams@0.2.6").
/// Guests importing other 0.2.x versions link as long as their types agree. Fails when the linker already
/// defines one of them.
Result<void> add_to_linker(component::Linker& linker, ContextOf context_of);

/// As above, for stores whose data is a std::shared_ptr<WasiContext>.
Result<void> add_to_linker(component::Linker& linker);

}  // namespace tamso::wasm::wasi
