/*
 * Creates a plug-in's WASI context from the settings and tells the linker how to find that context
 * in a running store.
 */
#include "plugin_manager/plugin_wasi.h"

#include <any>

#include "plugin_manager/plugin_store_data.h"
#include "wasm/wasi/linker.h"

namespace tamso::plugin_manager {

Result<std::unique_ptr<wasm::wasi::WasiContext>> make_plugin_wasi(const config::Settings& settings) {
  std::optional<std::filesystem::path> output_dir;
  if (settings.output_dir) output_dir = *settings.output_dir;
  return wasm::wasi::plugin_context(output_dir);
}

Result<void> add_wasi_to_linker(wasm::component::Linker& linker) {
  return wasm::wasi::add_to_linker(linker, [](wasm::component::Store& store) -> wasm::wasi::WasiContext* {
    // The pointer form of any_cast yields null rather than throwing when the store holds another
    // type.
    auto* data = std::any_cast<std::shared_ptr<PluginStoreData>>(&store.data());
    return data && *data ? (*data)->wasi.get() : nullptr;
  });
}

}  // namespace tamso::plugin_manager
