#include "wasm/wasi/linker.h"

#include <any>

#include "wasm/wasi/host.h"

namespace tamso::wasm::wasi {

Result<void> add_to_linker(component::Linker& linker, ContextOf context_of) {
  // The function types registered below hold on to what they use of these.
  detail::Types types;
  detail::Registrar r(linker, std::move(context_of), types);
  detail::define_io(r);
  detail::define_cli(r);
  detail::define_clocks(r);
  detail::define_filesystem(r);
  detail::define_random(r);
  detail::define_sockets(r);
  return r.finish();
}

Result<void> add_to_linker(component::Linker& linker) {
  return add_to_linker(linker, [](component::Store& store) -> WasiContext* {
    auto* context = std::any_cast<std::shared_ptr<WasiContext>>(&store.data());
    return context ? context->get() : nullptr;
  });
}

}  // namespace tamso::wasm::wasi
