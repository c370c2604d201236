// V8 lives in its own shared module (libtamso_v8_engine.so, which links libnode), opened on the first
// call: programs and runs that load no plug-in never load or relocate libnode.

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "wasm/engine/v8_engine.h"

namespace tamso::wasm::engine {

namespace {

constexpr const char* kModuleName = "libtamso_v8_engine.so";
using Start = void (*)(Result<std::shared_ptr<Engine>>*);

// Beside the running program first, then where the build put it.
std::vector<std::string> module_candidates() {
  std::vector<std::string> paths;
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    std::string dir(self, static_cast<std::size_t>(length));
    dir.resize(dir.rfind('/') + 1);
    paths.push_back(dir + kModuleName);
  }
  paths.emplace_back(TAMSO_V8_ENGINE_MODULE);
  return paths;
}

Result<std::shared_ptr<Engine>> open_engine() {
  std::string reasons;
  for (const auto& path : module_candidates()) {
    if (::access(path.c_str(), F_OK) != 0) continue;
    // Not RTLD_DEEPBIND, although it would halve libnode's relocation time: it binds libnode's
    // malloc to the C library's while the program may run another allocator (tamso-verify links
    // jemalloc), and the sanitizers refuse it.
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
      const char* reason = ::dlerror();
      reasons += reason ? reason : path;
      continue;
    }
    auto start = reinterpret_cast<Start>(::dlsym(module, "tamso_v8_engine_start"));
    if (!start) return fail("The V8 engine module {} has no entry point", path);
    Result<std::shared_ptr<Engine>> engine = fail("V8 failed to initialise");
    start(&engine);
    return engine;
  }
  if (reasons.empty()) return fail("The V8 engine module {} is missing", kModuleName);
  return fail("The V8 engine module cannot be loaded: {}", reasons);
}

}  // namespace

Result<std::shared_ptr<Engine>> v8_engine() {
  static std::once_flag once;
  static Result<std::shared_ptr<Engine>> engine = fail("V8 failed to initialise");
  std::call_once(once, [] { engine = open_engine(); });
  return engine;
}

}  // namespace tamso::wasm::engine
