/*
 * Builds the component types and values that WASI calls exchange, and puts host functions and
 * resources on a linker. A Types object supplies the signatures, a Registrar wraps a body and
 * defines it, and a guest call then runs the wrapper, which finds the store's WASI context and
 * hands its state to the body. Types and values meet only by position: values carry case indexes
 * and unnamed fields, so the order of labels and fields in Types is a contract with the code that
 * builds values. After one failed definition the Registrar ignores later ones.
 */
#include "wasm/wasi/host.h"

#include <time.h>

#include <fmt/format.h>

namespace tamso::wasm::wasi::detail {

using component::Case;
using component::Field;
using component::ResourceType;

namespace {

ResourceTypePtr host_resource(std::string name) {
  return std::make_shared<ResourceType>(ResourceType{std::move(name), ResourceType::Origin::kHost, {}});
}

// The order given here is the record's field order. v_record passes no names, so its items must
// follow the same order. The vector is taken by value so that names and types can be moved out of
// it.
ValTypePtr record(std::vector<std::pair<std::string, ValTypePtr>> fields) {
  std::vector<Field> out;
  for (auto& [name, type] : fields) out.push_back(Field{std::move(name), std::move(type)});
  return ValType::record(std::move(out));
}

// A case's place in the list is the index that values of the variant carry, and a null type marks
// a case without payload.
ValTypePtr variant(std::vector<std::pair<std::string, ValTypePtr>> cases) {
  std::vector<Case> out;
  for (auto& [name, type] : cases) out.push_back(Case{std::move(name), std::move(type)});
  return ValType::variant(std::move(out));
}

}  // namespace

ValTypePtr t(TypeKind kind) { return ValType::primitive(kind); }
ValTypePtr t_list(ValTypePtr element) { return ValType::list(std::move(element)); }
ValTypePtr t_option(ValTypePtr element) { return ValType::option(std::move(element)); }
ValTypePtr t_result(ValTypePtr ok, ValTypePtr err) { return ValType::result(std::move(ok), std::move(err)); }
ValTypePtr t_tuple(std::vector<ValTypePtr> types) { return ValType::tuple(std::move(types)); }
ValTypePtr t_own(const ResourceTypePtr& resource) { return ValType::own(resource); }
ValTypePtr t_borrow(const ResourceTypePtr& resource) { return ValType::borrow(resource); }

Types::Types() {
  error = host_resource("error");
  pollable = host_resource("pollable");
  input_stream = host_resource("input-stream");
  output_stream = host_resource("output-stream");
  terminal_input = host_resource("terminal-input");
  terminal_output = host_resource("terminal-output");
  descriptor = host_resource("descriptor");
  directory_entry_stream = host_resource("directory-entry-stream");
  network = host_resource("network");
  resolve_address_stream = host_resource("resolve-address-stream");
  tcp_socket = host_resource("tcp-socket");
  udp_socket = host_resource("udp-socket");
  incoming_datagram_stream = host_resource("incoming-datagram-stream");
  outgoing_datagram_stream = host_resource("outgoing-datagram-stream");

  // stream_closed and stream_failed build values of this type by number: 0 carries an owned error,
  // 1 carries nothing. Swapping the cases would turn a failure into an end of stream.
  stream_error = variant({{"last-operation-failed", t_own(error)}, {"closed", nullptr}});
  datetime = record({{"seconds", t(TypeKind::kU64)}, {"nanoseconds", t(TypeKind::kU32)}});

  // v_enum takes a bare index, so inserting or reordering a label changes what existing numbers
  // mean: here "directory" is 3 and "regular-file" is 6.
  descriptor_type = ValType::enumeration({"unknown", "block-device", "character-device", "directory", "fifo",
                                          "symbolic-link", "regular-file", "socket"});
  descriptor_flags = ValType::flags({"read", "write", "file-integrity-sync", "data-integrity-sync",
                                     "requested-write-sync", "mutate-directory"});
  // descriptor_type and datetime must be assigned before this line, because the pointers are
  // copied now; moved above them, the record would hold null types.
  descriptor_stat = record({{"type", descriptor_type},
                            {"link-count", t(TypeKind::kU64)},
                            {"size", t(TypeKind::kU64)},
                            {"data-access-timestamp", t_option(datetime)},
                            {"data-modification-timestamp", t_option(datetime)},
                            {"status-change-timestamp", t_option(datetime)}});
  path_flags = ValType::flags({"symlink-follow"});
  open_flags = ValType::flags({"create", "directory", "exclusive", "truncate"});
  new_timestamp = variant({{"no-change", nullptr}, {"now", nullptr}, {"timestamp", datetime}});
  directory_entry = record({{"type", descriptor_type}, {"name", t(TypeKind::kString)}});
  // Indexes count from 0 in this order, so "access" is 0 and "no-entry" is 20.
  fs_error_code = ValType::enumeration(
      {"access", "would-block", "already", "bad-descriptor", "busy", "deadlock", "quota", "exist",
       "file-too-large", "illegal-byte-sequence", "in-progress", "interrupted", "invalid", "io", "is-directory",
       "loop", "too-many-links", "message-size", "name-too-long", "no-device", "no-entry", "no-lock",
       "insufficient-memory", "insufficient-space", "not-directory", "not-empty", "not-recoverable",
       "unsupported", "no-tty", "no-such-device", "overflow", "not-permitted", "pipe", "read-only",
       "invalid-seek", "text-file-busy", "cross-device"});
  advice = ValType::enumeration({"normal", "sequential", "random", "will-need", "dont-need", "no-reuse"});
  metadata_hash_value = record({{"lower", t(TypeKind::kU64)}, {"upper", t(TypeKind::kU64)}});

  // These indexes are unrelated to those of fs_error_code even where labels match: "would-block"
  // is 8 here and 1 there.
  net_error_code = ValType::enumeration(
      {"unknown", "access-denied", "not-supported", "invalid-argument", "out-of-memory", "timeout",
       "concurrency-conflict", "not-in-progress", "would-block", "invalid-state", "new-socket-limit",
       "address-not-bindable", "address-in-use", "remote-unreachable", "connection-refused",
       "connection-reset", "connection-aborted", "datagram-too-large", "name-unresolvable",
       "temporary-resolver-failure", "permanent-resolver-failure"});
  ip_address_family = ValType::enumeration({"ipv4", "ipv6"});
  ValTypePtr u8 = t(TypeKind::kU8), u16 = t(TypeKind::kU16);
  ValTypePtr ipv4 = t_tuple({u8, u8, u8, u8});
  ValTypePtr ipv6 = t_tuple({u16, u16, u16, u16, u16, u16, u16, u16});
  ip_address = variant({{"ipv4", ipv4}, {"ipv6", ipv6}});
  ValTypePtr ipv4_socket = record({{"port", u16}, {"address", ipv4}});
  ValTypePtr ipv6_socket = record({{"port", u16},
                                   {"flow-info", t(TypeKind::kU32)},
                                   {"address", ipv6},
                                   {"scope-id", t(TypeKind::kU32)}});
  // The cases keep the order of ip_address and ip_address_family, so index 0 means ipv4 and 1
  // means ipv6 in all three.
  ip_socket_address = variant({{"ipv4", ipv4_socket}, {"ipv6", ipv6_socket}});
  shutdown_type = ValType::enumeration({"receive", "send", "both"});
  incoming_datagram = record({{"data", t_list(u8)}, {"remote-address", ip_socket_address}});
  // Unlike an incoming datagram, the remote address is an option here, so a value needs v_some or
  // v_none around it.
  outgoing_datagram = record({{"data", t_list(u8)}, {"remote-address", t_option(ip_socket_address)}});
}

Value v_bool(bool v) { return Value::from_bool(v); }
// The unsigned builders take 64 bits whatever the target width and do no range check of their own;
// the caller keeps the value within the kind.
Value v_u8(uint64_t v) { return Value::from_unsigned(TypeKind::kU8, v); }
Value v_u16(uint64_t v) { return Value::from_unsigned(TypeKind::kU16, v); }
Value v_u32(uint64_t v) { return Value::from_unsigned(TypeKind::kU32, v); }
Value v_u64(uint64_t v) { return Value::from_unsigned(TypeKind::kU64, v); }
Value v_string(std::string v) { return Value::from_string(std::move(v)); }
Value v_bytes(std::string_view bytes) { return Value::from_bytes(bytes); }
Value v_bytes(std::vector<uint8_t> bytes) { return Value::from_bytes(std::move(bytes)); }
Value v_enum(uint32_t index) { return Value::from_case(TypeKind::kEnum, index); }
Value v_flags(uint32_t bits) { return Value::from_flags(bits); }
// `rep` is the number State::add returned for the entry, the same number the drop callback in
// Registrar::resource later removes.
Value v_own(uint32_t rep) { return Value::from_handle(TypeKind::kOwn, rep); }
Value v_tuple(std::vector<Value> items) { return Value::from_items(TypeKind::kTuple, std::move(items)); }
Value v_record(std::vector<Value> fields) { return Value::from_items(TypeKind::kRecord, std::move(fields)); }
// An option is encoded as a two-case value: index 0 for none, index 1 with a single item for some.
Value v_none() { return Value::from_case(TypeKind::kOption, 0); }
Value v_some(Value v) { return Value::from_case(TypeKind::kOption, 1, {std::move(v)}); }
// Success is index 0 and failure index 1; the stream functions test `index != 0` to pass an error
// on.
Value v_ok() { return Value::from_case(TypeKind::kResult, 0); }
Value v_ok(Value v) { return Value::from_case(TypeKind::kResult, 0, {std::move(v)}); }
Value v_err(Value v) { return Value::from_case(TypeKind::kResult, 1, {std::move(v)}); }

std::string_view bytes_of(const Value& list, std::string& scratch) {
  // An empty list of either form also takes this branch and yields a view of length zero. The view
  // borrows from `list`, or from `scratch` below, so both must outlive it unchanged.
  if (list.items.empty()) return {reinterpret_cast<const char*>(list.bytes.data()), list.bytes.size()};
  scratch = list.to_byte_string();
  return scratch;
}

void Registrar::resource(std::string_view interface, std::string_view name, const ResourceTypePtr& resource) {
  // Skipping after a failure keeps status_ from being overwritten, so finish() reports the first
  // one.
  if (!status_) return;
  // The callback captures a local copy and not `this`, since it runs when a guest drops a handle,
  // possibly after the Registrar is gone.
  ContextOf context_of = context_of_;
  auto drop = [context_of](component::Store& store, uint32_t rep) {
    // A store without a WASI context has no table to clean, so the drop does nothing.
    if (WasiContext* context = context_of(store)) context->state().remove(rep);
  };
  status_ = linker_.define_resource(fmt::format("wasi:{}@{}", interface, kVersion), name, resource, drop);
}

void Registrar::func(std::string_view interface, std::string_view name, std::vector<ValTypePtr> params,
                     ValTypePtr result, Impl impl) {
  if (!status_) return;
  auto type = std::make_shared<component::FuncType>();
  // Parameters get positional names, so two of them become "p0" and "p1"; the body likewise reads
  // its arguments by position.
  for (size_t i = 0; i < params.size(); ++i) type->params.push_back(Field{fmt::format("p{}", i), params[i]});
  type->result = std::move(result);
  ContextOf context_of = context_of_;
  std::string full = fmt::format("wasi:{}@{}", interface, kVersion);
  // The wrapper owns what it captures. `name` is only a view, so it is copied into a string that
  // stays valid for the error message in later calls.
  auto call = [context_of, impl = std::move(impl), full, fn = std::string(name)](
                  component::CallContext& context, std::span<const Value> args) -> Ret {
    // The context is looked up from the calling store on each call, so the definition itself is
    // tied to no single guest's state.
    WasiContext* wasi = context_of(context.store);
    if (!wasi) return fail("The store has no WASI context for '{}' of '{}'", fn, full);
    return impl(wasi->state(), args);
  };
  status_ = linker_.define_func(full, name, std::move(type), std::move(call));
}

uint64_t monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds are widened before the multiplication so that it runs in 64 bits: 2 s and 5 ns give
  // 2000000005.
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t add_pollable(State& state, std::optional<uint64_t> deadline) {
  // An absent deadline means ready at once, as is_ready reads it. A given one is compared with
  // monotonic_now(), so it must be an absolute time on that clock, not a duration.
  return state.add(Pollable{deadline});
}

}  // namespace tamso::wasm::wasi::detail
