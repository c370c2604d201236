// wasi:sockets. Sockets may be created where the policy allows, but no address is ever permitted: every
// bind and connect is refused with access-denied after its arguments are checked, so a socket never leaves
// the unbound state and owns no system socket. Name lookup asks the system's resolver.

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include "support/try.h"
#include "wasm/wasi/host.h"

namespace tamso::wasm::wasi::detail {

namespace {

// Cases of wasi:sockets error-code.
enum Code : uint32_t {
  // The position is the case number handed to the guest through v_enum, so the order must stay as
  // it is: kAccessDenied is 1, kInvalidState is 9 and kPermanentResolverFailure is 20.
  kUnknown = 0, kAccessDenied, kNotSupported, kInvalidArgument, kOutOfMemory, kTimeout, kConcurrencyConflict,
  kNotInProgress, kWouldBlock, kInvalidState, kNewSocketLimit, kAddressNotBindable, kAddressInUse,
  kRemoteUnreachable, kConnectionRefused, kConnectionReset, kConnectionAborted, kDatagramTooLarge,
  kNameUnresolvable, kTemporaryResolverFailure, kPermanentResolverFailure,
};

// Gives the guest an ordinary result holding an error code, which it can handle. A failed TRY in
// the functions below instead leaves as a host error and traps the guest.
Ret fail_code(uint32_t code) { return ret(v_err(v_enum(code))); }

// ---- addresses ----

Value ip_value(const IpAddress& ip) {
  // Case 0 carries a tuple of four u8 and case 1 a tuple of eight u16, so the element type has to
  // change together with the count.
  std::vector<Value> parts;
  for (size_t i = 0; i < (ip.v6 ? 8u : 4u); ++i) parts.push_back(ip.v6 ? v_u16(ip.parts[i]) : v_u8(ip.parts[i]));
  return Value::from_case(TypeKind::kVariant, ip.v6 ? 1 : 0, {v_tuple(std::move(parts))});
}

// The IP address inside an ip-socket-address value, and its port.
IpAddress ip_of(const Value& socket_address, uint16_t& port) {
  // The variant's payload is a record. The IPv4 record is port then address; the IPv6 one has the
  // flow info between them, which is why the address sits at index 1 or 2.
  const Value& record = socket_address.items[0];
  IpAddress ip;
  ip.v6 = socket_address.index == 1;
  port = static_cast<uint16_t>(record.items[0].u);
  const Value& address = record.items[ip.v6 ? 2 : 1];
  for (size_t i = 0; i < address.items.size() && i < 8; ++i) ip.parts[i] = static_cast<uint16_t>(address.items[i].u);
  return ip;
}

bool is_ipv4_mapped(const IpAddress& ip) {
  return ip.v6 && std::all_of(ip.parts.begin(), ip.parts.begin() + 5, [](uint16_t p) { return p == 0; }) &&
         ip.parts[5] == 0xffff;
}
bool is_unspecified(const IpAddress& ip) {
  return std::all_of(ip.parts.begin(), ip.parts.begin() + (ip.v6 ? 8 : 4), [](uint16_t p) { return p == 0; });
}
// IPv6 multicast has 0xff as the high byte of the first group: ff02::1 gives 0xff02 >> 8 == 0xff.
// For IPv4 the first byte decides, 224 to 239 inclusive.
bool is_multicast(const IpAddress& ip) {
  return ip.v6 ? (ip.parts[0] >> 8) == 0xff : (ip.parts[0] >= 224 && ip.parts[0] <= 239);
}
bool is_broadcast(const IpAddress& ip) {
  return !ip.v6 && std::all_of(ip.parts.begin(), ip.parts.begin() + 4, [](uint16_t p) { return p == 255; });
}

// The checks every bind and connect makes before the permission check; an error-code case or none.
std::optional<uint32_t> check_address(bool socket_v6, const Value& socket_address, bool remote) {
  uint16_t port = 0;
  IpAddress ip = ip_of(socket_address, port);
  // The address must be of the socket's own family, and a mapped IPv4 address is refused even on
  // an IPv6 socket.
  if (ip.v6 != socket_v6 || is_ipv4_mapped(ip) || is_multicast(ip) || is_broadcast(ip)) return kInvalidArgument;
  if (remote && (is_unspecified(ip) || port == 0)) return kInvalidArgument;
  return std::nullopt;
}

// ---- name lookup ----

std::optional<IpAddress> parse_ip(const std::string& text) {
  // Tries IPv4 first, then IPv6; the 16-byte buffer fits either. inet_pton wants all four decimal
  // parts, so "127.1" is no literal here and is treated as a name.
  IpAddress ip;
  unsigned char bytes[16];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
    for (size_t i = 0; i < 4; ++i) ip.parts[i] = bytes[i];
    return ip;
  }
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
    ip.v6 = true;
    // The bytes are in network order, so the first of each pair is the high half: 0x20 and 0x01
    // make the group 0x2001.
    for (size_t i = 0; i < 8; ++i) ip.parts[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return ip;
  }
  return std::nullopt;
}

// A syntactically valid host name: ASCII labels of letters, digits, '-' and '_' up to 63 long, 253 in all;
// other text must be Unicode, which the resolver converts to ASCII.
bool valid_name(const std::string& name) {
  std::string_view rest = name;
  // One trailing dot marks a fully qualified name and is not counted. "example.com." passes, while
  // "." becomes empty and is refused.
  if (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
  if (rest.empty() || rest.size() > 253) return false;
  size_t label = 0;
  for (unsigned char c : rest) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    // Bytes from 0x80 up pass unexamined as parts of UTF-8 text. Lengths count bytes, so a
    // two-byte letter uses two of the label's 63. The unsigned loop variable keeps isalnum's
    // argument in its valid range.
    if (c < 0x80 && !isalnum(c) && c != '-' && c != '_') return false;
    if (++label > 63) return false;
  }
  // Refuses a name whose last label is empty: "a.." loses one dot above and still ends in another.
  return label > 0;
}

// Runs the whole lookup before returning, so a stream is complete when the guest first sees it. A
// failure is kept in `error` for resolve-next-address to report, while resolve-addresses itself
// still succeeds. An address literal becomes a stream of one entry without asking the resolver.
ResolveStream resolve(const std::string& name) {
  ResolveStream stream;
  if (auto ip = parse_ip(name)) {
    stream.addresses.push_back(*ip);
    return stream;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver would list every address once for each type it supports.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_IDN;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    // Separates failures worth retrying from lasting ones. Codes not named here, such as
    // EAI_MEMORY, become kUnknown. getaddrinfo leaves no list to free when it fails, so returning
    // early leaks nothing.
    stream.error = rc == EAI_AGAIN ? kTemporaryResolverFailure
                   : rc == EAI_FAIL ? kPermanentResolverFailure
                   : (rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_ADDRFAMILY) ? kNameUnresolvable
                                                                                    : kUnknown;
    return stream;
  }
  for (addrinfo* a = found; a; a = a->ai_next) {
    IpAddress ip;
    if (a->ai_family == AF_INET) {
      auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr);
      for (size_t i = 0; i < 4; ++i) ip.parts[i] = b[i];
    } else if (a->ai_family == AF_INET6) {
      auto* in = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      const unsigned char* b = in->sin6_addr.s6_addr;
      ip.v6 = true;
      for (size_t i = 0; i < 8; ++i) ip.parts[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
      // check_address would refuse a mapped address on either kind of socket, so the guest is not
      // offered one.
      if (is_ipv4_mapped(ip)) continue;
    } else {
      continue;
    }
    // Drops repeats but keeps the resolver's order, which expresses its preference. The family is
    // compared too, since an IPv4 address and an IPv6 one could hold equal parts.
    bool seen = std::any_of(stream.addresses.begin(), stream.addresses.end(),
                            [&](const IpAddress& x) { return x.v6 == ip.v6 && x.parts == ip.parts; });
    if (!seen) stream.addresses.push_back(ip);
  }
  // The addresses were copied out above, so nothing in the stream points into this list.
  freeaddrinfo(found);
  // A lookup that succeeds but yields no usable address becomes an error; otherwise the guest
  // would see an empty stream that simply ends.
  if (stream.addresses.empty()) stream.error = kNameUnresolvable;
  return stream;
}

// A Network holds no data: each instance-network call adds a new table entry, and the functions
// taking one only check that the handle names a Network.
void define_network(Registrar& r) {
  const Types& ty = r.types;
  r.resource("sockets/network", "network", ty.network);
  r.func("sockets/instance-network", "instance-network", {}, t_own(ty.network),
         [](State& s, std::span<const Value>) -> Ret { return ret(v_own(s.add(Network{}))); });

  const std::string_view lookup = "sockets/ip-name-lookup";
  r.resource(lookup, "resolve-address-stream", ty.resolve_address_stream);
  r.func(lookup, "resolve-addresses", {t_borrow(ty.network), t(TypeKind::kString)},
         t_result(t_own(ty.resolve_address_stream), ty.net_error_code), [](State& s, std::span<const Value> a) -> Ret {
           TRY(s.get<Network>(a[0].handle));
           // The policy is consulted before the name, so a guest without lookup permission gets
           // access-denied for a malformed name too, and the resolver is never reached.
           if (!s.network.ip_name_lookup) return fail_code(kAccessDenied);
           const std::string& name = a[1].text;
           if (!parse_ip(name) && !valid_name(name)) return fail_code(kInvalidArgument);
           return ret(v_ok(v_own(s.add(resolve(name)))));
         });
  r.func(lookup, "[method]resolve-address-stream.resolve-next-address", {t_borrow(ty.resolve_address_stream)},
         t_result(t_option(ty.ip_address), ty.net_error_code), [](State& s, std::span<const Value> a) -> Ret {
           ResolveStream* stream = TRY(s.get<ResolveStream>(a[0].handle));
           // The error stays set, so each further call repeats it. Without an error, `next` walks
           // the list: with two addresses the first two calls give them and later calls give none.
           if (stream->error) return fail_code(*stream->error);
           if (stream->next >= stream->addresses.size()) return ret(v_ok(v_none()));
           return ret(v_ok(v_some(ip_value(stream->addresses[stream->next++]))));
         });
  r.func(lookup, "[method]resolve-address-stream.subscribe", {t_borrow(ty.resolve_address_stream)}, t_own(ty.pollable),
         [](State& s, std::span<const Value> a) -> Ret {
           // Used only to check the handle; the pollable made next has no tie to this stream.
           TRY(s.get<ResolveStream>(a[0].handle));
           return ret(v_own(add_pollable(s)));
         });
}

// ---- options shared by TCP and UDP sockets ----

// Defines a getter and a setter of one option; a setter refuses 0 when `nonzero`.
template <typename Socket, typename Field>
void define_option(Registrar& r, std::string_view interface, std::string_view prefix, const std::string& name,
                   ValTypePtr type, Field SocketOptions::*field, bool nonzero) {
  // The registered functions run after this call has returned, so they capture the field pointer
  // and the kind by value and none of the locals by reference.
  const Types& ty = r.types;
  ValTypePtr self = t_borrow(prefix == "tcp-socket" ? ty.tcp_socket : ty.udp_socket);
  TypeKind kind = type->kind;
  r.func(interface, fmt::format("[method]{}.{}", prefix, name), {self}, t_result(type, ty.net_error_code),
         [field, kind](State& s, std::span<const Value> a) -> Ret {
           Socket* socket = TRY(s.get<Socket>(a[0].handle));
           // Fields of different widths share one path by widening to 64 bits; the kind then
           // decides which sort of value goes back. A hop limit of 64 leaves as a u8, while a flag
           // turns into 0 or 1 here and a bool in the next line.
           uint64_t v = static_cast<uint64_t>(socket->options.*field);
           return ret(v_ok(kind == TypeKind::kBool ? v_bool(v != 0) : Value::from_unsigned(kind, v)));
         });
  r.func(interface, fmt::format("[method]{}.set-{}", prefix, name), {self, type}, t_result(nullptr, ty.net_error_code),
         [field, kind, nonzero](State& s, std::span<const Value> a) -> Ret {
           Socket* socket = TRY(s.get<Socket>(a[0].handle));
           // A bool argument is stored in another member of Value than an integer is, so the kind
           // chooses where to read.
           uint64_t v = kind == TypeKind::kBool ? a[1].boolean : a[1].u;
           if (nonzero && v == 0) return fail_code(kInvalidArgument);
           // The cast loses nothing as long as `type` matches the field's width, as with kU8 for
           // hop_limit and kU32 for keep_alive_count. A new option has to keep that pairing. A
           // refused 0 returns earlier and leaves the old value in place.
           socket->options.*field = static_cast<Field>(v);
           return ret(v_ok());
         });
}

// `Socket` and `prefix` must name the same kind: the prefix selects the handle type the guest
// sees, and any prefix other than "tcp-socket" selects the UDP one, while the lookups use
// `Socket`.
template <typename Socket>
void define_socket_common(Registrar& r, std::string_view interface, std::string_view prefix) {
  const Types& ty = r.types;
  ValTypePtr self = t_borrow(prefix == "tcp-socket" ? ty.tcp_socket : ty.udp_socket);
  ValTypePtr u64 = t(TypeKind::kU64);
  r.func(interface, fmt::format("[method]{}.start-bind", prefix), {self, t_borrow(ty.network), ty.ip_socket_address},
         t_result(nullptr, ty.net_error_code), [](State& s, std::span<const Value> a) -> Ret {
           Socket* socket = TRY(s.get<Socket>(a[0].handle));
           TRY(s.get<Network>(a[1].handle));
           // Bad arguments are reported ahead of the refusal: an IPv6 address on an IPv4 socket
           // gives invalid-argument, a well-formed IPv4 one access-denied.
           if (auto code = check_address(socket->v6, a[2], false)) return fail_code(*code);
           return fail_code(kAccessDenied);
         });
  r.func(interface, fmt::format("[method]{}.finish-bind", prefix), {self}, t_result(nullptr, ty.net_error_code),
         [](State& s, std::span<const Value> a) -> Ret {
           TRY(s.get<Socket>(a[0].handle));
           // start-bind always ends in an error, so there is never a bind to finish.
           return fail_code(kNotInProgress);
         });
  // Neither address exists on a socket that is neither bound nor connected, so both getters share
  // one answer.
  for (const char* which : {"local-address", "remote-address"})
    r.func(interface, fmt::format("[method]{}.{}", prefix, which), {self}, t_result(ty.ip_socket_address, ty.net_error_code),
           [](State& s, std::span<const Value> a) -> Ret {
             TRY(s.get<Socket>(a[0].handle));
             return fail_code(kInvalidState);
           });
  r.func(interface, fmt::format("[method]{}.address-family", prefix), {self}, ty.ip_address_family,
         [](State& s, std::span<const Value> a) -> Ret { return ret(v_enum(TRY(s.get<Socket>(a[0].handle))->v6 ? 1 : 0)); });
  r.func(interface, fmt::format("[method]{}.subscribe", prefix), {self}, t_own(ty.pollable),
         [](State& s, std::span<const Value> a) -> Ret {
           TRY(s.get<Socket>(a[0].handle));
           return ret(v_own(add_pollable(s)));
         });
  define_option<Socket>(r, interface, prefix, "receive-buffer-size", u64, &SocketOptions::receive_buffer, true);
  define_option<Socket>(r, interface, prefix, "send-buffer-size", u64, &SocketOptions::send_buffer, true);
}

// The member pointer picks the policy flag, so TCP and UDP are allowed independently. Argument
// case 1 means IPv6, the numbering address-family also answers with. The new socket is only a
// table entry with default options.
template <typename Socket>
Impl create_socket(bool NetworkPolicy::*allowed) {
  return [allowed](State& s, std::span<const Value> a) -> Ret {
    if (!(s.network.*allowed)) return fail_code(kAccessDenied);
    return ret(v_ok(v_own(s.add(Socket{.v6 = a[0].index == 1}))));
  };
}

// Answers `code` once the socket handle is known to be good.
template <typename Socket>
Impl refuse(uint32_t code) {
  // The lookup comes first so that a stale handle, or one of another kind, traps rather than
  // receiving an ordinary error code.
  return [code](State& s, std::span<const Value> a) -> Ret {
    TRY(s.get<Socket>(a[0].handle));
    return fail_code(code);
  };
}

void define_tcp(Registrar& r) {
  const Types& ty = r.types;
  const std::string_view tcp = "sockets/tcp";
  ValTypePtr self = t_borrow(ty.tcp_socket);
  ValTypePtr done = t_result(nullptr, ty.net_error_code);
  ValTypePtr u64 = t(TypeKind::kU64);
  r.resource(tcp, "tcp-socket", ty.tcp_socket);
  r.func("sockets/tcp-create-socket", "create-tcp-socket", {ty.ip_address_family},
         t_result(t_own(ty.tcp_socket), ty.net_error_code), create_socket<TcpSocket>(&NetworkPolicy::tcp));
  define_socket_common<TcpSocket>(r, tcp, "tcp-socket");
  r.func(tcp, "[method]tcp-socket.start-connect", {self, t_borrow(ty.network), ty.ip_socket_address}, done,
         [](State& s, std::span<const Value> a) -> Ret {
           TcpSocket* socket = TRY(s.get<TcpSocket>(a[0].handle));
           TRY(s.get<Network>(a[1].handle));
           // Passing true for `remote` makes this stricter than start-bind: port 0 and the
           // unspecified address are invalid arguments here.
           if (auto code = check_address(socket->v6, a[2], true)) return fail_code(*code);
           return fail_code(kAccessDenied);
         });
  // The finish functions answer not-in-progress because no start ever succeeds; start-listen and
  // accept answer invalid-state because they need a bound or listening socket.
  r.func(tcp, "[method]tcp-socket.finish-connect", {self},
         t_result(t_tuple({t_own(ty.input_stream), t_own(ty.output_stream)}), ty.net_error_code),
         refuse<TcpSocket>(kNotInProgress));
  r.func(tcp, "[method]tcp-socket.start-listen", {self}, done, refuse<TcpSocket>(kInvalidState));
  r.func(tcp, "[method]tcp-socket.finish-listen", {self}, done, refuse<TcpSocket>(kNotInProgress));
  r.func(tcp, "[method]tcp-socket.accept", {self},
         t_result(t_tuple({t_own(ty.tcp_socket), t_own(ty.input_stream), t_own(ty.output_stream)}), ty.net_error_code),
         refuse<TcpSocket>(kInvalidState));
  r.func(tcp, "[method]tcp-socket.is-listening", {self}, t(TypeKind::kBool), [](State& s, std::span<const Value> a) -> Ret {
    TRY(s.get<TcpSocket>(a[0].handle));
    return ret(v_bool(false));
  });
  // Written out by hand because define_option would register a getter as well, and the interface
  // has only this setter. The value is merely stored.
  r.func(tcp, "[method]tcp-socket.set-listen-backlog-size", {self, u64}, done, [](State& s, std::span<const Value> a) -> Ret {
    TcpSocket* socket = TRY(s.get<TcpSocket>(a[0].handle));
    if (a[1].u == 0) return fail_code(kInvalidArgument);
    socket->options.listen_backlog = a[1].u;
    return ret(v_ok());
  });
  // The one option that accepts zero: false reads as 0 in the setter, so refusing 0 would make it
  // impossible to turn keep-alive off.
  define_option<TcpSocket>(r, tcp, "tcp-socket", "keep-alive-enabled", t(TypeKind::kBool), &SocketOptions::keep_alive, false);
  define_option<TcpSocket>(r, tcp, "tcp-socket", "keep-alive-idle-time", u64, &SocketOptions::keep_alive_idle, true);
  define_option<TcpSocket>(r, tcp, "tcp-socket", "keep-alive-interval", u64, &SocketOptions::keep_alive_interval, true);
  define_option<TcpSocket>(r, tcp, "tcp-socket", "keep-alive-count", t(TypeKind::kU32), &SocketOptions::keep_alive_count, true);
  define_option<TcpSocket>(r, tcp, "tcp-socket", "hop-limit", t(TypeKind::kU8), &SocketOptions::hop_limit, true);
  r.func(tcp, "[method]tcp-socket.shutdown", {self, ty.shutdown_type}, done, refuse<TcpSocket>(kInvalidState));
}

void define_udp(Registrar& r) {
  const Types& ty = r.types;
  const std::string_view udp = "sockets/udp";
  ValTypePtr u64 = t(TypeKind::kU64);
  r.resource(udp, "udp-socket", ty.udp_socket);
  r.resource(udp, "incoming-datagram-stream", ty.incoming_datagram_stream);
  r.resource(udp, "outgoing-datagram-stream", ty.outgoing_datagram_stream);
  r.func("sockets/udp-create-socket", "create-udp-socket", {ty.ip_address_family},
         t_result(t_own(ty.udp_socket), ty.net_error_code), create_socket<UdpSocket>(&NetworkPolicy::udp));
  define_socket_common<UdpSocket>(r, udp, "udp-socket");
  // Needs a bound socket, so it is refused whether or not a remote address is given, and that
  // address is not checked.
  r.func(udp, "[method]udp-socket.stream", {t_borrow(ty.udp_socket), t_option(ty.ip_socket_address)},
         t_result(t_tuple({t_own(ty.incoming_datagram_stream), t_own(ty.outgoing_datagram_stream)}), ty.net_error_code),
         refuse<UdpSocket>(kInvalidState));
  // Stored in the same SocketOptions field that TCP exposes as "hop-limit"; each socket has its
  // own copy.
  define_option<UdpSocket>(r, udp, "udp-socket", "unicast-hop-limit", t(TypeKind::kU8), &SocketOptions::hop_limit, true);

  // No datagram stream can exist, since no socket is ever bound; these only trap on the unknown handle.
  ValTypePtr in = t_borrow(ty.incoming_datagram_stream), out = t_borrow(ty.outgoing_datagram_stream);
  r.func(udp, "[method]incoming-datagram-stream.receive", {in, u64},
         t_result(t_list(ty.incoming_datagram), ty.net_error_code), refuse<DatagramStream>(kInvalidState));
  // The declared result is a bare pollable, which an error code would not fit. That holds up only
  // because the handle lookup in refuse fails first, so creating datagram streams would require
  // real functions here and for the other subscribe.
  r.func(udp, "[method]incoming-datagram-stream.subscribe", {in}, t_own(ty.pollable), refuse<DatagramStream>(kInvalidState));
  r.func(udp, "[method]outgoing-datagram-stream.check-send", {out}, t_result(u64, ty.net_error_code),
         refuse<DatagramStream>(kInvalidState));
  r.func(udp, "[method]outgoing-datagram-stream.send", {out, t_list(ty.outgoing_datagram)},
         t_result(u64, ty.net_error_code), refuse<DatagramStream>(kInvalidState));
  r.func(udp, "[method]outgoing-datagram-stream.subscribe", {out}, t_own(ty.pollable), refuse<DatagramStream>(kInvalidState));
}

}  // namespace

// The three groups register separate interfaces and share the handle types in `r.types`, which is
// how a network handle from the first is accepted by the socket functions of the others.
void define_sockets(Registrar& r) {
  define_network(r);
  define_tcp(r);
  define_udp(r);
}

}  // namespace tamso::wasm::wasi::detail
