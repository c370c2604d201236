#pragma once
// Internal to the WASI host: reading and writing the guest's streams, shared by io and filesystem.

#include <string_view>

#include "wasm/wasi/host.h"

namespace tamso::wasm::wasi::detail {

/// Most bytes one read hands over, which bounds the host's buffer when a guest asks for more than it could
/// hold; the guest asks again for the rest.
inline constexpr uint64_t kMaxRead = 64 * 1024 * 1024;
/// What check-write permits at once; every write completes before it returns.
inline constexpr uint64_t kWritePermit = 1024 * 1024;

/// stream-error closed.
Value stream_closed();
/// stream-error last-operation-failed, with a new error resource.
Value stream_failed(State& state, std::string message, int errno_value);

/// Room for a read of up to `len` bytes (at most kMaxRead) at `pos` of `fd`: no more than a regular file
/// holds from `pos`, so a large `len` costs no larger buffer than the data.
uint64_t read_room(int fd, uint64_t pos, uint64_t len);

/// result<list<u8>, stream-error>: up to `len` bytes (at most kMaxRead).
Value read_stream(State& state, InputStream& in, uint64_t len);
/// result<_, stream-error>: writes all of `bytes`.
Value write_stream(State& state, OutputStream& out, std::string_view bytes);

}  // namespace tamso::wasm::wasi::detail
