#pragma once
// The WASI 0.2 side of plug-in stores: what the linker gets and what each plug-in's context holds
// (environment inherited, no arguments, empty standard input, inherited standard output and error,
// the settings' output directory preopened as "/out", name lookup, TCP and UDP allowed with no
// address permitted).
//
// The WASI host is wired here and nowhere else, so the manager does not change when it does. Until
// it is linked in, add_wasi_to_linker adds nothing and a plug-in that imports a WASI interface fails
// to instantiate, naming the import.

#include <memory>
#include <optional>
#include <string>

#include "config/settings.h"
#include "support/error.h"
#include "wasm/component/linker.h"

namespace tamso::plugin_manager {

/// One plug-in's WASI context. Owns the preopened output directory.
class PluginWasi {
 public:
  PluginWasi() = default;
  PluginWasi(std::string out_dir, int out_fd) : out_dir_(std::move(out_dir)), out_fd_(out_fd) {}
  PluginWasi(const PluginWasi&) = delete;
  PluginWasi& operator=(const PluginWasi&) = delete;
  ~PluginWasi();

  /// The host directory behind "/out", as configured; none when the settings name no output directory.
  const std::optional<std::string>& out_dir() const { return out_dir_; }
  /// The open directory behind "/out", or -1.
  int out_fd() const { return out_fd_; }

 private:
  std::optional<std::string> out_dir_;
  int out_fd_ = -1;
};

/// The context for a new plug-in store. With an output directory in `settings`, opens it (relative to
/// the working directory); failing that fails with "Failed to open the output directory '{}': {os
/// error}".
Result<std::unique_ptr<PluginWasi>> make_plugin_wasi(const config::Settings& settings);

/// Adds the WASI 0.2.6 interfaces in their synchronous form to `linker`.
Result<void> add_wasi_to_linker(wasm::component::Linker& linker);

}  // namespace tamso::plugin_manager
