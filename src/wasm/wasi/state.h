#pragma once
// The state behind a WasiContext: its configuration and the table of the WASI resources the guest holds.
// Internal to the WASI host.

#include <dirent.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "support/error.h"
#include "support/unique_fd.h"
#include "wasm/wasi/context.h"

namespace tamso::wasm::wasi {

/// Standard input: the configured bytes, shared by every stream the guest opens on it.
struct MemoryInput {
  std::string bytes;
  size_t pos = 0;
};

/// A standard output stream's destination.
struct Sink {
  OutputSink write;
  bool terminal = false;
};

struct Preopen {
  std::shared_ptr<UniqueFd> dir;
  std::string guest;
  DirPerms dir_perms = DirPerms::kAll;
  FilePerms file_perms = FilePerms::kAll;
};

// ---- resources ----

/// wasi:io/error: a failed stream operation, with the errno behind it when there is one.
struct IoError {
  std::string message;
  int errno_value = 0;
};

/// wasi:io/poll: ready at once, or at a monotonic-clock deadline (nanoseconds).
struct Pollable {
  std::optional<uint64_t> deadline;
};

struct InputStream {
  std::shared_ptr<MemoryInput> memory;  ///< standard input
  std::shared_ptr<UniqueFd> file;       ///< a file read at `pos`
  uint64_t pos = 0;
  bool closed = false;
};

struct OutputStream {
  std::shared_ptr<Sink> sink;      ///< standard output or error
  std::shared_ptr<UniqueFd> file;  ///< a file written at `pos`, or at its end when `append`
  uint64_t pos = 0;
  bool append = false;
  bool closed = false;
};

/// Bits of wasi:filesystem descriptor-flags.
enum DescriptorFlag : uint32_t {
  kFlagRead = 1,
  kFlagWrite = 2,
  kFlagFileIntegritySync = 4,
  kFlagDataIntegritySync = 8,
  kFlagRequestedWriteSync = 16,
  kFlagMutateDirectory = 32,
};

/// An open file or directory inside a preopen. Directories carry the permissions of what lies below.
struct Descriptor {
  std::shared_ptr<UniqueFd> fd;
  bool directory = false;
  uint32_t flags = 0;  ///< DescriptorFlag bits as granted
  FilePerms file_perms = FilePerms::kAll;
};

struct DirDeleter {
  void operator()(DIR* dir) const { closedir(dir); }
};
struct DirectoryStream {
  std::unique_ptr<DIR, DirDeleter> dir;
};

struct TerminalInput {};
struct TerminalOutput {};
struct Network {};

/// An IP address as WASI carries it: four bytes, or eight 16-bit groups.
struct IpAddress {
  bool v6 = false;
  std::array<uint16_t, 8> parts{};  ///< IPv4 uses the first four, one byte each
};

struct ResolveStream {
  std::vector<IpAddress> addresses;
  size_t next = 0;
  std::optional<uint32_t> error;  ///< a wasi:sockets error-code case
};

/// Socket options a guest may set and read back; nothing is ever bound, so they stay with the host.
struct SocketOptions {
  bool keep_alive = false;
  uint64_t keep_alive_idle = 7200'000'000'000;
  uint64_t keep_alive_interval = 75'000'000'000;
  uint32_t keep_alive_count = 9;
  uint8_t hop_limit = 64;
  uint64_t receive_buffer = 131072;
  uint64_t send_buffer = 16384;
  uint64_t listen_backlog = 128;
};

struct TcpSocket {
  bool v6 = false;
  SocketOptions options;
};
struct UdpSocket {
  bool v6 = false;
  SocketOptions options;
};
/// The datagram streams of a UDP socket; a socket never gets that far, so none is ever created.
struct DatagramStream {};

using Resource = std::variant<IoError, Pollable, InputStream, OutputStream, Descriptor, DirectoryStream,
                              TerminalInput, TerminalOutput, Network, ResolveStream, TcpSocket, UdpSocket,
                              DatagramStream>;

class State {
 public:
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> args;
  std::shared_ptr<MemoryInput> stdin_input = std::make_shared<MemoryInput>();
  std::shared_ptr<Sink> stdout_sink;
  std::shared_ptr<Sink> stderr_sink;
  std::vector<Preopen> preopens;
  NetworkPolicy network;
  std::optional<uint8_t> exit_status;
  std::array<uint64_t, 2> insecure_seed{};
  uint64_t insecure_state = 0;

  State();

  /// Puts `resource` in the table; answers its representation (never 0).
  uint32_t add(Resource resource);
  /// The resource `rep` as a T; an error (which traps the guest) when it is missing or of another kind.
  template <typename T>
  Result<T*> get(uint32_t rep) {
    auto it = table_.find(rep);
    if (it == table_.end() || !std::holds_alternative<T>(it->second))
      return fail("The guest used the unknown WASI resource {}", rep);
    return &std::get<T>(it->second);
  }
  void remove(uint32_t rep) { table_.erase(rep); }
  size_t size() const { return table_.size(); }

 private:
  std::unordered_map<uint32_t, Resource> table_;
  uint32_t next_ = 1;
};

}  // namespace tamso::wasm::wasi
