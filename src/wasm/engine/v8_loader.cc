// V8 lives in its own shared module (libtamso_v8_engine.so, which links libnode), opened on the first
// call: programs and runs that load no plug-in never load or relocate libnode.

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <set>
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

using Bases = std::set<ElfW(Addr)>;

Bases loaded_objects() {
  Bases bases;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        static_cast<Bases*>(out)->insert(info->dlpi_addr);
        return 0;
      },
      &bases);
  return bases;
}

// Unmaps the resident pages of the read-only segments (symbol tables, code, constants) of the objects
// loaded since `before`. libnode's 60,000 load-time relocations read all 9 MiB of its symbol tables
// once, and V8's start runs code never needed again; those pages are clean copies of the files, so
// the process only gives back resident memory, and a page needed later is mapped again from the page
// cache. Writable segments (relocated data) are left alone.
// An object with text relocations had its read-only pages written by the loader: those must stay.
bool has_text_relocations(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry)
      if (entry->d_tag == DT_TEXTREL || (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0))
        return true;
  }
  return false;
}

void release_read_only_pages(const Bases& before) {
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (static_cast<const Bases*>(data)->contains(info->dlpi_addr) || has_text_relocations(info)) return 0;
        const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0) continue;
          // Whole pages only: a page shared with a neighbouring (possibly writable) segment stays.
          const uintptr_t begin = (info->dlpi_addr + segment.p_vaddr + page - 1) & ~(page - 1);
          const uintptr_t end = (info->dlpi_addr + segment.p_vaddr + segment.p_memsz) & ~(page - 1);
          if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
        }
        return 0;
      },
      const_cast<Bases*>(&before));
}

Result<std::shared_ptr<Engine>> open_engine() {
  std::string reasons;
  for (const auto& path : module_candidates()) {
    if (::access(path.c_str(), F_OK) != 0) continue;
    const Bases before = loaded_objects();
    // Not RTLD_DEEPBIND, although it would halve libnode's relocation time: it binds libnode's
    // malloc to the C library's while the program may run another allocator (tamso-verify links
    // jemalloc), and the sanitizers refuse it.
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
      const char* reason = ::dlerror();
      reasons += reason ? reason : path;
      continue;
    }
    release_read_only_pages(before);
    auto start = reinterpret_cast<Start>(::dlsym(module, "tamso_v8_engine_start"));
    if (!start) return fail("The V8 engine module {} has no entry point", path);
    Result<std::shared_ptr<Engine>> engine = fail("V8 failed to initialise");
    start(&engine);
    release_read_only_pages(before);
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
