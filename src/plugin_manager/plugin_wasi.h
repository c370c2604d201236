#pragma once
// The WASI 0.2 side of plug-in stores: the WASI host in the manager's linker, and each plug-in's
// context (environment inherited less the hosted service's credentials, no arguments, empty standard
// input, inherited standard output and error, the settings' output directory preopened as "/out",
// name lookup, TCP and UDP allowed with no address permitted).

#include <memory>

#include "config/settings.h"
#include "support/error.h"
#include "wasm/component/linker.h"
#include "wasm/wasi/context.h"

namespace tamso::plugin_manager {

/// The context for a new plug-in store. With an output directory in `settings` it is opened now
/// (relative to the working directory); failing that is the error.
Result<std::unique_ptr<wasm::wasi::WasiContext>> make_plugin_wasi(const config::Settings& settings);

/// Adds the WASI 0.2.6 interfaces in their synchronous form to `linker`; they find their context in the
/// PluginStoreData of the calling store.
Result<void> add_wasi_to_linker(wasm::component::Linker& linker);

}  // namespace tamso::plugin_manager
