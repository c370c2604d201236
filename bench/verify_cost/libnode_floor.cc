// The least any start-up that runs a plug-in pays here, as a process of its own:
// `libnode_floor load` only opens Debian's libnode (its load-time relocations and static
// constructors); `libnode_floor start` also starts V8 as tamso-verify does (same module and flags,
// an isolate and a context). The verify_cost bench times both beside curl's whole request.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "wasm/engine/v8_engine.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "load") == 0) {
    if (!::dlopen(TAMSO_LIBNODE_PATH, RTLD_LAZY | RTLD_LOCAL)) {
      std::fprintf(stderr, "%s\n", ::dlerror());
      return 1;
    }
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "start") == 0) {
    auto engine = tamso::wasm::engine::v8_engine();
    if (!engine) {
      std::fprintf(stderr, "%s\n", engine.error().full().c_str());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: libnode_floor load|start\n");
  return 2;
}
