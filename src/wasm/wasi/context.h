#pragma once
// What one guest may see of the host through WASI: environment, arguments, standard streams, preopened
// directories and network permissions, plus the guest's open resources while it runs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"

namespace tamso::wasm::wasi {

/// Receives what the guest writes to one of its standard output streams. A failure reaches the guest as
/// a stream error and closes the stream.
using OutputSink = std::function<Result<void>(std::string_view bytes)>;

/// What a guest may do inside a preopened directory.
enum class DirPerms : uint8_t {
  kRead = 1,    ///< list it, stat and open what is inside
  kMutate = 2,  ///< create, rename and remove entries
  kAll = 3,
};
/// What a guest may do with the files it opens inside a preopened directory.
enum class FilePerms : uint8_t {
  kRead = 1,
  kWrite = 2,
  kAll = 3,
};

/// Which socket functions a guest may use. No socket address is ever permitted: binds and connects are
/// refused with access-denied whatever this says.
struct NetworkPolicy {
  bool ip_name_lookup = false;
  bool tcp = false;
  bool udp = false;
};

/// True for a variable never passed on by inherit_env(): in any letter case, a TAMSO_, MEROVANT_ or
/// KELM_BROKER_ variable whose rest names a credential (TAMSO_TENANT_TOKEN, TAMSO_SERVERS_1_SECRET,
/// MEROVANT_TOKEN, ...), as the settings read them.
bool is_withheld_env(std::string_view name);

class State;

/// One guest's WASI context. Starts empty: no environment, no arguments, empty standard input, standard
/// output and error discarded, nothing preopened, no network use. Not copyable; one store owns it.
class WasiContext {
 public:
  WasiContext();
  ~WasiContext();
  WasiContext(WasiContext&&) noexcept;
  WasiContext& operator=(WasiContext&&) noexcept;

  /// Replaces the environment.
  WasiContext& set_env(std::vector<std::pair<std::string, std::string>> env);
  /// Replaces the environment with the host process's, less the withheld variables.
  WasiContext& inherit_env();
  /// Replaces the arguments.
  WasiContext& set_args(std::vector<std::string> args);
  /// The bytes standard input yields before it reports end of stream.
  WasiContext& set_stdin(std::string bytes);
  /// Where standard output goes; `terminal` says whether the guest is told it writes to a terminal.
  WasiContext& set_stdout(OutputSink sink, bool terminal = false);
  WasiContext& set_stderr(OutputSink sink, bool terminal = false);
  /// Standard output and error go to the host process's (file descriptors 1 and 2).
  WasiContext& inherit_stdout();
  WasiContext& inherit_stderr();
  WasiContext& set_network(NetworkPolicy policy);

  /// Opens the host directory `host` now and offers it to the guest as `guest` ("/out"). The guest
  /// reaches nothing outside it: not through "..", absolute paths or symbolic links. Fails when the
  /// directory cannot be opened.
  Result<void> preopen_dir(const std::filesystem::path& host, std::string guest, DirPerms dir = DirPerms::kAll,
                           FilePerms file = FilePerms::kAll);

  /// The status the guest passed to exit, once it has called it (0 success, 1 failure).
  std::optional<uint8_t> exit_status() const;

  /// The configuration and the guest's open resources; for the host functions.
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

/// The context a plug-in runs with: the inherited environment (credentials withheld), no arguments, empty
/// standard input, the host's standard output and error, name lookup, TCP and UDP allowed but no address,
/// and, when `output_dir` is given, that directory preopened as "/out" with every permission.
Result<std::unique_ptr<WasiContext>> plugin_context(const std::optional<std::filesystem::path>& output_dir);

}  // namespace tamso::wasm::wasi
