// wasi:io: error, poll and streams. Every stream source the host offers is ready at once (memory,
// regular files, the host's standard output), so blocking variants behave like their plain ones and only
// clock pollables ever make a guest wait.

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/try.h"
#include "wasm/wasi/host.h"
#include "wasm/wasi/streams.h"

namespace tamso::wasm::wasi::detail {

Value stream_closed() { return Value::from_case(TypeKind::kVariant, 1); }

// The error becomes an entry in the state's table and the guest receives an owning handle, so the
// entry stays until that handle is dropped. errno_value is 0 when the failure came from a sink and
// not from a system call.
Value stream_failed(State& state, std::string message, int errno_value) {
  uint32_t rep = state.add(IoError{std::move(message), errno_value});
  return Value::from_case(TypeKind::kVariant, 0, {v_own(rep)});
}

// Bounds the buffer by what a regular file still holds, so a large request near the end allocates
// little: size 100, pos 90 and len 50 give 10, and pos 100 gives 0. For other descriptors, or when
// fstat fails, only the kMaxRead cap applies.
uint64_t read_room(int fd, uint64_t pos, uint64_t len) {
  len = std::min(len, kMaxRead);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return len;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  return size > pos ? std::min(len, size - pos) : 0;
}

// Returns the whole result value, ok with bytes or a stream error. End of data and failure both
// set `closed`, so later reads answer closed without touching the source.
Value read_stream(State& state, InputStream& in, uint64_t len) {
  if (in.closed) return v_err(stream_closed());
  len = std::min(len, kMaxRead);
  if (in.memory) {
    MemoryInput& m = *in.memory;
    // The end shows only on the read after the last byte: 10 bytes read 8 at a time give 8, then
    // 2, then closed. At the end even a zero-length read closes a memory stream.
    if (m.pos >= m.bytes.size()) {
      in.closed = true;
      return v_err(stream_closed());
    }
    size_t n = std::min<size_t>(len, m.bytes.size() - m.pos);
    std::string_view chunk(m.bytes.data() + m.pos, n);
    m.pos += n;
    return v_ok(v_bytes(chunk));
  }
  // At the end of a regular file the buffer is empty, so pread returns 0 and the check below
  // reports the end.
  std::vector<uint8_t> buffer(read_room(in.file->get(), in.pos, len));
  ssize_t n;
  // pread leaves the descriptor's own offset alone; the stream's position lives in in.pos. A read
  // interrupted by a signal is retried.
  do n = ::pread(in.file->get(), buffer.data(), buffer.size(), static_cast<off_t>(in.pos));
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    in.closed = true;
    return v_err(stream_failed(state, fmt::format("Reading the file failed: {}", std::strerror(errno)), errno));
  }
  // A zero-length request also reads 0 bytes, but it must yield an empty list and leave the stream
  // open, hence the test on `len`.
  if (n == 0 && len > 0) {
    in.closed = true;
    return v_err(stream_closed());
  }
  // pread may return less than was asked, so the unused tail is cut off before the guest sees it.
  buffer.resize(static_cast<size_t>(n));
  in.pos += static_cast<uint64_t>(n);
  return v_ok(v_bytes(std::move(buffer)));
}

namespace {

// Repeats until the whole view is written, since pwrite may stop short: if 6 of 10 bytes go in at
// 100, the last 4 go to 106. `error` is set only on failure.
Result<void> write_file(int fd, uint64_t pos, std::string_view bytes, int& error) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return fail("Writing the file failed: {}", std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    pos += static_cast<uint64_t>(n);
  }
  return {};
}

}  // namespace

// Writes everything or fails; a failure closes the stream, though part of the bytes may already
// have reached the file.
Value write_stream(State& state, OutputStream& out, std::string_view bytes) {
  if (out.closed) return v_err(stream_closed());
  int error = 0;
  Result<void> written;
  if (out.sink) {
    written = out.sink->write(bytes);
  } else {
    // An append stream looks up the file's end before each write, because the file may have grown
    // since the last one. If fstat fails, the previous position is used.
    if (out.append) {
      struct stat st;
      if (::fstat(out.file->get(), &st) == 0) out.pos = static_cast<uint64_t>(st.st_size);
    }
    written = write_file(out.file->get(), out.pos, bytes, error);
    if (written) out.pos += bytes.size();
  }
  if (!written) {
    out.closed = true;
    return v_err(stream_failed(state, written.error().full(), error));
  }
  return v_ok();
}

namespace {

// A deadline equal to `now` counts as ready. When this is false the deadline has a value, which
// wait_any relies on to read it.
bool is_ready(const Pollable& p, uint64_t now) { return !p.deadline || *p.deadline <= now; }

void sleep_until(uint64_t deadline) {
  timespec ts{static_cast<time_t>(deadline / 1'000'000'000u), static_cast<long>(deadline % 1'000'000'000u)};
  // The deadline is absolute, so sleeping again after a signal does not lengthen the wait.
  // clock_nanosleep returns its error code directly and does not set errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// Indices of the ready pollables, waiting for the earliest deadline when none is ready.
std::vector<uint32_t> wait_any(const std::vector<Pollable*>& pollables) {
  // Needs at least one pollable, since with none nothing could become ready. After a sleep the
  // clock is read again and all entries are rechecked, so deadlines that passed together are
  // reported together.
  while (true) {
    uint64_t now = monotonic_now();
    std::vector<uint32_t> ready;
    uint64_t earliest = UINT64_MAX;
    for (size_t i = 0; i < pollables.size(); ++i) {
      // Results are positions in the input, ascending: at time 600, deadlines of 500, none and 900
      // give 0 and 1.
      if (is_ready(*pollables[i], now)) ready.push_back(static_cast<uint32_t>(i));
      else earliest = std::min(earliest, *pollables[i]->deadline);
    }
    if (!ready.empty()) return ready;
    sleep_until(earliest);
  }
}

void define_error(Registrar& r) {
  const Types& ty = r.types;
  r.resource("io/error", "error", ty.error);
  r.func("io/error", "[method]error.to-debug-string", {t_borrow(ty.error)}, t(TypeKind::kString),
         [](State& s, std::span<const Value> a) -> Ret { return ret(v_string(TRY(s.get<IoError>(a[0].handle))->message)); });
}

void define_poll(Registrar& r) {
  const Types& ty = r.types;
  const std::string_view io = "io/poll";
  r.resource(io, "pollable", ty.pollable);
  r.func(io, "[method]pollable.ready", {t_borrow(ty.pollable)}, t(TypeKind::kBool),
         [](State& s, std::span<const Value> a) -> Ret {
           return ret(v_bool(is_ready(*TRY(s.get<Pollable>(a[0].handle)), monotonic_now())));
         });
  r.func(io, "[method]pollable.block", {t_borrow(ty.pollable)}, nullptr, [](State& s, std::span<const Value> a) -> Ret {
    wait_any({TRY(s.get<Pollable>(a[0].handle))});
    return ret();
  });
  r.func(io, "poll", {t_list(t_borrow(ty.pollable))}, t_list(t(TypeKind::kU32)),
         [](State& s, std::span<const Value> a) -> Ret {
           // wait_any would never return for an empty list, so the call fails before reaching it.
           if (a[0].items.empty()) return fail("The guest polled an empty list of pollables");
           std::vector<Pollable*> pollables;
           // The guest's order is kept, so the indices wait_any returns fit the guest's own list.
           for (const auto& handle : a[0].items) pollables.push_back(TRY(s.get<Pollable>(handle.handle)));
           std::vector<Value> indices;
           for (uint32_t i : wait_any(pollables)) indices.push_back(v_u32(i));
           return ret(Value::from_items(TypeKind::kList, std::move(indices)));
         });
}

void define_input_stream(Registrar& r) {
  const Types& ty = r.types;
  const std::string_view io = "io/streams";
  ValTypePtr self = t_borrow(ty.input_stream);
  ValTypePtr u64 = t(TypeKind::kU64);
  r.resource(io, "input-stream", ty.input_stream);
  auto read = [](State& s, std::span<const Value> a) -> Ret {
    return ret(read_stream(s, *TRY(s.get<InputStream>(a[0].handle)), a[1].u));
  };
  auto skip = [](State& s, std::span<const Value> a) -> Ret {
    Value read = read_stream(s, *TRY(s.get<InputStream>(a[0].handle)), a[1].u);
    // The error case has the same payload type in both results, so it passes through unchanged;
    // only the ok payload turns from bytes into their count.
    if (read.index != 0) return ret(read);
    return ret(v_ok(v_u64(read.items[0].list_size())));
  };
  ValTypePtr bytes_or_error = t_result(t_list(t(TypeKind::kU8)), ty.stream_error);
  r.func(io, "[method]input-stream.read", {self, u64}, bytes_or_error, read);
  r.func(io, "[method]input-stream.blocking-read", {self, u64}, bytes_or_error, read);
  r.func(io, "[method]input-stream.skip", {self, u64}, t_result(u64, ty.stream_error), skip);
  r.func(io, "[method]input-stream.blocking-skip", {self, u64}, t_result(u64, ty.stream_error), skip);
  r.func(io, "[method]input-stream.subscribe", {self}, t_own(ty.pollable), [](State& s, std::span<const Value> a) -> Ret {
    // The lookup only checks that the handle names an input stream; the new pollable keeps no link
    // to it and has no deadline.
    TRY(s.get<InputStream>(a[0].handle));
    return ret(v_own(add_pollable(s)));
  });
}

// Going over the permit fails the call itself and is not reported as a stream error, so the stream
// is not marked closed.
Result<OutputStream*> writable(State& s, const Value& handle, uint64_t len) {
  OutputStream* out = TRY(s.get<OutputStream>(handle.handle));
  if (len > kWritePermit) return fail("The guest wrote {} bytes where {} were permitted", len, kWritePermit);
  return out;
}

void define_output_stream(Registrar& r) {
  const Types& ty = r.types;
  const std::string_view io = "io/streams";
  ValTypePtr self = t_borrow(ty.output_stream);
  ValTypePtr u64 = t(TypeKind::kU64);
  ValTypePtr done = t_result(nullptr, ty.stream_error);
  r.resource(io, "output-stream", ty.output_stream);
  r.func(io, "[method]output-stream.check-write", {self}, t_result(u64, ty.stream_error),
         [](State& s, std::span<const Value> a) -> Ret {
           if (TRY(s.get<OutputStream>(a[0].handle))->closed) return ret(v_err(stream_closed()));
           // The permit is a constant, not a balance: writes do not reduce it, and the limit
           // applies to each write separately.
           return ret(v_ok(v_u64(kWritePermit)));
         });
  auto write = [](State& s, std::span<const Value> a) -> Ret {
    // `scratch` must live through the write, as bytes_of may return a view into it.
    std::string scratch;
    return ret(write_stream(s, *TRY(writable(s, a[0], a[1].list_size())), bytes_of(a[1], scratch)));
  };
  auto zeroes = [](State& s, std::span<const Value> a) -> Ret {
    // The length is checked before the string of zeroes is built, so a guest cannot request an
    // allocation larger than kWritePermit.
    OutputStream* out = TRY(writable(s, a[0], a[1].u));
    return ret(write_stream(s, *out, std::string(a[1].u, '\0')));
  };
  // write_stream hands bytes straight to the sink or file and queues none here, so a flush only
  // reports whether the stream is closed.
  auto flush = [](State& s, std::span<const Value> a) -> Ret {
    if (TRY(s.get<OutputStream>(a[0].handle))->closed) return ret(v_err(stream_closed()));
    return ret(v_ok());
  };
  auto splice = [](State& s, std::span<const Value> a) -> Ret {
    OutputStream* out = TRY(s.get<OutputStream>(a[0].handle));
    InputStream* in = TRY(s.get<InputStream>(a[1].handle));
    // Checked before reading, because bytes taken from the input could not be put back once the
    // output refused them.
    if (out->closed) return ret(v_err(stream_closed()));
    // The cap keeps one splice within the limit of an ordinary write. With 3 bytes left and 10
    // requested, 3 are moved and 3 is returned.
    Value read = read_stream(s, *in, std::min(a[2].u, kWritePermit));
    if (read.index != 0) return ret(read);
    std::string scratch;
    Value written = write_stream(s, *out, bytes_of(read.items[0], scratch));
    // A failed write gives the guest the output's error, but the input has already advanced past
    // the bytes read.
    if (written.index != 0) return ret(written);
    return ret(v_ok(v_u64(read.items[0].list_size())));
  };
  r.func(io, "[method]output-stream.write", {self, t_list(t(TypeKind::kU8))}, done, write);
  r.func(io, "[method]output-stream.blocking-write-and-flush", {self, t_list(t(TypeKind::kU8))}, done, write);
  r.func(io, "[method]output-stream.flush", {self}, done, flush);
  r.func(io, "[method]output-stream.blocking-flush", {self}, done, flush);
  r.func(io, "[method]output-stream.subscribe", {self}, t_own(ty.pollable), [](State& s, std::span<const Value> a) -> Ret {
    TRY(s.get<OutputStream>(a[0].handle));
    return ret(v_own(add_pollable(s)));
  });
  r.func(io, "[method]output-stream.write-zeroes", {self, u64}, done, zeroes);
  r.func(io, "[method]output-stream.blocking-write-zeroes-and-flush", {self, u64}, done, zeroes);
  r.func(io, "[method]output-stream.splice", {self, t_borrow(ty.input_stream), u64}, t_result(u64, ty.stream_error), splice);
  r.func(io, "[method]output-stream.blocking-splice", {self, t_borrow(ty.input_stream), u64},
         t_result(u64, ty.stream_error), splice);
}

}  // namespace

void define_io(Registrar& r) {
  // No status is checked between these calls: the Registrar remembers a failure and turns the
  // remaining definitions into no-ops.
  define_error(r);
  define_poll(r);
  define_input_stream(r);
  define_output_stream(r);
}

}  // namespace tamso::wasm::wasi::detail
