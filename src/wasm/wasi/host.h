#pragma once
// Internal to the WASI host: the WIT types of the interfaces, short builders of component values, and the
// registrar through which each package defines its functions.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "wasm/component/linker.h"
#include "wasm/component/value.h"
#include "wasm/wasi/linker.h"
#include "wasm/wasi/state.h"

namespace tamso::wasm::wasi::detail {

using component::ResourceTypePtr;
using component::TypeKind;
using component::Value;
using component::ValType;
using component::ValTypePtr;

/// The interfaces' version; a guest's other 0.2.x versions link against it.
inline constexpr std::string_view kVersion = "0.2.6";

/// Every resource and named type of the interfaces, built once per linker.
struct Types {
  Types();

  ResourceTypePtr error, pollable, input_stream, output_stream;
  ResourceTypePtr terminal_input, terminal_output;
  ResourceTypePtr descriptor, directory_entry_stream;
  ResourceTypePtr network, resolve_address_stream, tcp_socket, udp_socket;
  ResourceTypePtr incoming_datagram_stream, outgoing_datagram_stream;

  ValTypePtr stream_error;
  ValTypePtr datetime;
  ValTypePtr descriptor_type, descriptor_flags, descriptor_stat, path_flags, open_flags, new_timestamp;
  ValTypePtr directory_entry, fs_error_code, advice, metadata_hash_value;
  ValTypePtr net_error_code, ip_address_family, ip_address, ip_socket_address, shutdown_type;
  ValTypePtr incoming_datagram, outgoing_datagram;
};

// ---- types ----
ValTypePtr t(TypeKind kind);
ValTypePtr t_list(ValTypePtr element);
ValTypePtr t_option(ValTypePtr element);
ValTypePtr t_result(ValTypePtr ok, ValTypePtr err);
ValTypePtr t_tuple(std::vector<ValTypePtr> types);
ValTypePtr t_own(const ResourceTypePtr& resource);
ValTypePtr t_borrow(const ResourceTypePtr& resource);

// ---- values ----
Value v_bool(bool v);
Value v_u8(uint64_t v);
Value v_u16(uint64_t v);
Value v_u32(uint64_t v);
Value v_u64(uint64_t v);
Value v_string(std::string v);
/// A list<u8>, in the compact form.
Value v_bytes(std::string_view bytes);
Value v_bytes(std::vector<uint8_t> bytes);
Value v_enum(uint32_t index);
Value v_flags(uint32_t bits);
Value v_own(uint32_t rep);
Value v_tuple(std::vector<Value> items);
Value v_record(std::vector<Value> fields);
Value v_none();
Value v_some(Value v);
Value v_ok();
Value v_ok(Value v);
Value v_err(Value v);
/// The bytes of a list<u8>: a view of its compact form, or of `scratch` holding a per-element list's bytes.
std::string_view bytes_of(const Value& list, std::string& scratch);

/// What a host function answers: no value, or one.
using Ret = Result<std::vector<Value>>;
inline Ret ret() { return std::vector<Value>{}; }
inline Ret ret(Value v) { return std::vector<Value>{std::move(v)}; }

/// A host function's body: the guest's WASI state and the arguments.
using Impl = std::function<Ret(State& state, std::span<const Value> args)>;

/// Defines functions and resources under "wasi:<package>/<interface>@0.2.6", keeping the first failure.
class Registrar {
 public:
  Registrar(component::Linker& linker, ContextOf context_of, const Types& types)
      : types(types), linker_(linker), context_of_(std::move(context_of)) {}

  const Types& types;

  /// A resource whose handles name entries of the state's table; dropping the last owner removes it.
  void resource(std::string_view interface, std::string_view name, const ResourceTypePtr& resource);
  /// A function; `result` null for none.
  void func(std::string_view interface, std::string_view name, std::vector<ValTypePtr> params, ValTypePtr result,
            Impl impl);
  /// The first failure, if any.
  Result<void> finish() { return std::move(status_); }

 private:
  component::Linker& linker_;
  ContextOf context_of_;
  Result<void> status_;
};

void define_io(Registrar& r);
void define_cli(Registrar& r);
void define_clocks(Registrar& r);
void define_filesystem(Registrar& r);
void define_random(Registrar& r);
void define_sockets(Registrar& r);

/// Monotonic-clock now in nanoseconds.
uint64_t monotonic_now();
/// A pollable resource, ready at once or at `deadline`.
uint32_t add_pollable(State& state, std::optional<uint64_t> deadline = std::nullopt);

}  // namespace tamso::wasm::wasi::detail
