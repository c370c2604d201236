#include "plugin_manager/plugin_wasi.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamso::plugin_manager {

PluginWasi::~PluginWasi() {
  if (out_fd_ >= 0) ::close(out_fd_);
}

Result<std::unique_ptr<PluginWasi>> make_plugin_wasi(const config::Settings& settings) {
  if (!settings.output_dir) return std::make_unique<PluginWasi>();
  int fd = ::open(settings.output_dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return fail("Failed to open the output directory '{}': {} (os error {})", *settings.output_dir,
                std::strerror(errno), errno);
  return std::make_unique<PluginWasi>(*settings.output_dir, fd);
}

Result<void> add_wasi_to_linker(wasm::component::Linker&) { return {}; }

}  // namespace tamso::plugin_manager
