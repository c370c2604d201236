/*
 * Builds the state behind one guest's view of the host and hands out the numbers by which the
 * guest's open resources are found. The setters of WasiContext fill a State that the host
 * functions later read, and they return the context so that calls can be chained. Output goes
 * through shared sinks that start out discarding, and preopened directories are opened at
 * configuration time, not when the guest asks. plugin_context puts these pieces together and
 * yields no context if the output directory cannot be opened.
 */
#include "wasm/wasi/context.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/files.h"
#include "support/secrets.h"
#include "support/text.h"
#include "wasm/wasi/state.h"

extern char** environ;

namespace tamso::wasm::wasi {

namespace {

// Reports success for every write, so a guest whose output goes nowhere sees no stream error.
OutputSink discard() {
  return [](std::string_view) -> Result<void> { return {}; };
}

// The sink borrows the descriptor and never closes it.
OutputSink host_fd(int fd) {
  return [fd](std::string_view bytes) -> Result<void> {
    if (auto error = write_all(fd, bytes)) {
      return fail("Writing to the host's file descriptor {} failed: {}", fd, error.message());
    }
    return {};
  };
}

uint64_t random_u64() {
  uint64_t v = 0;
  // A signal can interrupt the call before it delivers anything; only that case is tried again.
  while (getrandom(&v, sizeof v, 0) < 0 && errno == EINTR) {
  }
  return v;
}

}  // namespace

// The prefix alone withholds nothing: the lowercased rest must also name a secret.
// "Tamso_Tenant_Token" becomes "tamso_tenant_token", and "tenant_token" is what is_secret_name
// judges.
bool is_withheld_env(std::string_view name) {
  const std::string lower = text::to_lower_ascii(name);
  for (std::string_view prefix : {"tamso_", "merovant_", "kelm_broker_"}) {
    if (lower.starts_with(prefix) && is_secret_name(std::string_view(lower).substr(prefix.size()))) return true;
  }
  return false;
}

State::State() {
  stdout_sink = std::make_shared<Sink>(Sink{discard(), false});
  stderr_sink = std::make_shared<Sink>(Sink{discard(), false});
  insecure_seed = {random_u64(), random_u64()};
  insecure_state = random_u64();
}

uint32_t State::add(Resource resource) {
  while (next_ == 0 || table_.contains(next_)) ++next_;
  // Zero is never handed out, and after the counter wraps, numbers still in use are skipped.
  // Without that search emplace would leave the older entry in place and the new handle would name
  // the wrong resource.
  uint32_t rep = next_++;
  table_.emplace(rep, std::move(resource));
  return rep;
}

WasiContext::WasiContext() : state_(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
WasiContext::~WasiContext() = default;
WasiContext::WasiContext(WasiContext&&) noexcept = default;
WasiContext& WasiContext::operator=(WasiContext&&) noexcept = default;

WasiContext& WasiContext::set_env(std::vector<std::pair<std::string, std::string>> env) {
  state_->env = std::move(env);
  return *this;
}

WasiContext& WasiContext::inherit_env() {
  state_->env.clear();
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    // The first equals sign divides the entry, so "A=b=c" gives the name "A" and the value "b=c".
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = text.substr(0, eq);
    if (is_withheld_env(name)) continue;
    state_->env.emplace_back(name, text.substr(eq + 1));
  }
  return *this;
}

WasiContext& WasiContext::set_args(std::vector<std::string> args) {
  state_->args = std::move(args);
  return *this;
}

WasiContext& WasiContext::set_stdin(std::string bytes) {
  state_->stdin_input = std::make_shared<MemoryInput>(MemoryInput{std::move(bytes), 0});
  return *this;
}

WasiContext& WasiContext::set_stdout(OutputSink sink, bool terminal) {
  // A new Sink is made instead of changing the old one, so streams that already share the old sink
  // keep it.
  state_->stdout_sink = std::make_shared<Sink>(Sink{std::move(sink), terminal});
  return *this;
}

WasiContext& WasiContext::set_stderr(OutputSink sink, bool terminal) {
  state_->stderr_sink = std::make_shared<Sink>(Sink{std::move(sink), terminal});
  return *this;
}

WasiContext& WasiContext::inherit_stdout() { return set_stdout(host_fd(1), ::isatty(1) == 1); }
WasiContext& WasiContext::inherit_stderr() { return set_stderr(host_fd(2), ::isatty(2) == 1); }

WasiContext& WasiContext::set_network(NetworkPolicy policy) {
  state_->network = policy;
  return *this;
}

Result<void> WasiContext::preopen_dir(const std::filesystem::path& host, std::string guest, DirPerms dir,
                                      FilePerms file) {
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail("Failed to open the directory '{}': {}", host.string(), std::strerror(errno));
  // The descriptor is shared because get-directories gives it to a new resource on each call.
  state_->preopens.push_back(Preopen{std::make_shared<UniqueFd>(fd), std::move(guest), dir, file});
  return {};
}

std::optional<uint8_t> WasiContext::exit_status() const { return state_->exit_status; }

Result<std::unique_ptr<WasiContext>> plugin_context(const std::optional<std::filesystem::path>& output_dir) {
  auto context = std::make_unique<WasiContext>();
  context->inherit_env().inherit_stdout().inherit_stderr();
  context->set_network(NetworkPolicy{.ip_name_lookup = true, .tcp = true, .udp = true});
  if (output_dir) {
    auto opened = context->preopen_dir(*output_dir, "/out", DirPerms::kAll, FilePerms::kAll);
    if (!opened) return std::unexpected(opened.error());
  }
  return context;
}

}  // namespace tamso::wasm::wasi
