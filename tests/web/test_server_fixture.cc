/*
 * Serves canned HTTP/1.1 answers on a loopback port, plain or over TLS, and compresses bodies with
 * zlib, Brotli or zstd. An acceptor thread registers each connection under the mutex and hands it
 * to its own thread, which reads requests from one buffer and answers them in turn until a write
 * fails, a route ends the connection or the server stops. Routes, the last head and the list of
 * open sockets are shared under that same mutex. Shutdown works by shutting the sockets down,
 * which wakes threads blocked in accept, read or write, before joining them.
 */
#include "web/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <brotli/encode.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "web/test_certificate.h"

namespace tamso::web::testing {
namespace {

// The window bits also select the wrapper: 15 gives the zlib format, which HTTP calls "deflate",
// and adding 16 (31) gives gzip.
std::string zlib_compress(std::string_view text, int window_bits) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // One call completes the stream because the output is at least deflateBound bytes; total_out
  // then trims the excess.
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string compress_text(std::string_view encoding, std::string_view text) {
  if (encoding == "gzip") return zlib_compress(text, 31);
  if (encoding == "deflate") return zlib_compress(text, 15);
  if (encoding == "br") {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    size_t size = out.size();
    // `size` goes in as the buffer's capacity and comes back as the compressed length.
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
  }
  // Any name other than the three above ends up here as zstd.
  std::string out(ZSTD_compressBound(text.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
  return out;
}

namespace {

// One accepted connection, plain or TLS.
struct Connection {
  // Neither handle is owned: serve() frees the SSL object and closes the descriptor.
  int fd;
  SSL* ssl = nullptr;

  long read(char* buffer, size_t size) {
    return ssl != nullptr ? SSL_read(ssl, buffer, static_cast<int>(size)) : ::recv(fd, buffer, size, 0);
  }
  // Loops because a send may take only part of the data. False means the peer is gone or the
  // socket was shut down, and serve() then ends the connection.
  bool write(std::string_view data) {
    while (!data.empty()) {
      const long n = ssl != nullptr ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                                    : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
};

// `headers` must be empty or end in CRLF, since the blank line follows it directly: 200, "OK", ""
// and "done" give "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone".
std::string response(int status, std::string_view reason, std::string_view headers, std::string_view body) {
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\n{}\r\n{}", status, reason, body.size(), headers, body);
}

// Searches a lower-cased copy but cuts the value from the original, as offsets are the same in
// both. The first match wins; a missing header and an empty one both give "".
std::string header_value(std::string_view head, std::string_view lower_name) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto at = lower.find(fmt::format("\r\n{}:", lower_name));
  if (at == std::string::npos) return {};
  // Skips CR, LF and the colon besides the name: for "content-length" the value starts 17
  // characters after the match.
  const auto start = at + lower_name.size() + 3;
  const auto end = head.find("\r\n", start);
  std::string value(head.substr(start, end - start));
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  return value;
}

}  // namespace

struct TestServer::Tls {
  TestCertificate certificate;
  SSL_CTX* context = nullptr;
  ~Tls() { SSL_CTX_free(context); }
};

TestServer::TestServer(bool tls) : tls_(tls) {
  // Process-wide. SSL_write sends without MSG_NOSIGNAL, so a client that hangs up on a TLS
  // connection would otherwise kill the test process.
  std::signal(SIGPIPE, SIG_IGN);
  if (tls_) {
    tls_state_ = std::make_unique<Tls>();
    tls_state_->context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(tls_state_->context, tls_state_->certificate.certificate());
    SSL_CTX_use_PrivateKey(tls_state_->context, tls_state_->certificate.key());
    cert_file_ = tls_state_->certificate.certificate_file();
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // The port stays 0, so the kernel picks a free one, which getsockname reads back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("test server cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because the threads read the listening socket and the TLS context without a
  // lock.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. Once the acceptor is joined, no connection or thread can be added, so the
// sockets can be shut down and `threads_` walked without the lock. The lock taken after setting
// `stopping_` also ensures that a thread in wait_for_stop() either sees the flag or is already
// waiting when the notification comes.
TestServer::~TestServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  {
    std::lock_guard guard(mutex_);
    for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stop_signal_.notify_all();
  for (auto& thread : threads_) thread.join();
}

std::string TestServer::url(std::string_view path) const {
  return fmt::format("{}://127.0.0.1:{}{}", tls_ ? "https" : "http", port_, path);
}

std::string TestServer::last_request_head() const {
  std::lock_guard guard(mutex_);
  return last_head_;
}

void TestServer::add_route(std::string path, int status, std::string reason, std::string headers, std::string body) {
  std::lock_guard guard(mutex_);
  // The whole response is built here, so serve() only has to write it out.
  routes_[std::move(path)] = response(status, reason, headers, body);
}

void TestServer::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard guard(mutex_);
    // Checked again because shutdown may have begun while accept was returning; a late connection
    // gets no thread.
    if (stopping_) {
      ::close(fd);
      break;
    }
    open_fds_.push_back(fd);
    const int number = ++connections_;
    threads_.emplace_back([this, fd, number] { serve(fd, number); });
  }
}

// Callers must not hold `mutex_`. The wait releases it, so other connections carry on, and gives
// up after 20 seconds even if the server is still running.
void TestServer::wait_for_stop() {
  std::unique_lock lock(mutex_);
  stop_signal_.wait_for(lock, std::chrono::seconds(20), [this] { return stopping_.load(); });
}

void TestServer::serve(int fd, int number) {
  Connection connection{fd};
  if (tls_) {
    connection.ssl = SSL_new(tls_state_->context);
    SSL_set_fd(connection.ssl, fd);
    if (SSL_accept(connection.ssl) <= 0) {
      SSL_free(connection.ssl);
      ::close(fd);
      return;
    }
  }
  // Outlives a single request: bytes read beyond one request are the start of the next on the same
  // connection.
  std::string buffer;
  char chunk[4096];
  bool open = true;
  while (open && !stopping_) {
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      const long n = connection.read(chunk, sizeof chunk);
      if (n <= 0) {
        open = false;
        break;
      }
      buffer.append(chunk, static_cast<size_t>(n));
    }
    if (!open) break;
    // Keeps the CRLF of the last header line but not the blank line, which /echo adds back; the
    // erase below drops all four bytes.
    const std::string head = buffer.substr(0, head_end + 2);
    buffer.erase(0, head_end + 4);
    const auto length_text = header_value(head, "content-length");
    const std::size_t length = length_text.empty() ? 0 : std::stoul(length_text);
    while (buffer.size() < length) {
      const long n = connection.read(chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    // If the client closes early, the body is just what arrived, and the request is still
    // answered.
    const std::string body = buffer.substr(0, std::min(length, buffer.size()));
    buffer.erase(0, body.size());
    {
      std::lock_guard guard(mutex_);
      // Stored before the answer is written, so a client that has its response can already read
      // this head.
      last_head_ = head;
    }
    const auto target_start = head.find(' ') + 1;
    const std::string target = head.substr(target_start, head.find(' ', target_start) - target_start);
    const std::string path = target.substr(0, target.find('?'));
    const std::string query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);

    std::string routed;
    {
      std::lock_guard guard(mutex_);
      // Copied so that the socket write happens outside the lock. A stored response is never
      // empty, so empty means no route.
      if (const auto route = routes_.find(path); route != routes_.end()) routed = route->second;
    }
    if (!routed.empty()) {
      open = connection.write(routed);
    } else if (path == "/echo" || target.starts_with("http://")) {
      open = connection.write(response(200, "OK", "Content-Type: text/plain\r\n", head + "\r\n" + body));
    } else if (path.starts_with("/status/")) {
      const int status = std::stoi(path.substr(8));
      open = connection.write(response(status, "Custom Reason", "", fmt::format("status {}", status)));
    } else if (path.starts_with("/redirect/")) {
      // "/redirect/2" leads to /redirect/1, then /redirect/0, so N is the number of redirects
      // followed before "done".
      const int left = std::stoi(path.substr(10));
      open = left == 0 ? connection.write(response(200, "OK", "", "done"))
                       : connection.write(response(302, "Found", fmt::format("Location: /redirect/{}\r\n", left - 1), ""));
    } else if (path == "/loop") {
      open = connection.write(response(302, "Found", "Location: /loop\r\n", ""));
    } else if (path == "/redirect-to") {
      open = connection.write(response(302, "Found", fmt::format("Location: {}\r\n", query), ""));
    } else if (path == "/gzip" || path == "/deflate" || path == "/br" || path == "/zstd") {
      const std::string encoding = path.substr(1);
      open = connection.write(response(200, "OK", fmt::format("Content-Encoding: {}\r\n", encoding),
                                       compress_text(encoding, kCompressedText)));
    } else if (path == "/broken-gzip") {
      open = connection.write(response(200, "OK", "Content-Encoding: gzip\r\n", "this is not gzip data at all"));
    } else if (path == "/headers") {
      open = connection.write(response(200, "OK",
                                       "Set-Cookie: a=1\r\nX-Bin: caf\xe9\r\nSet-Cookie: b=2\r\n"
                                       "Content-Type: text/plain; charset=utf-8\r\n",
                                       "h"));
    } else if (path == "/conn") {
      open = connection.write(response(200, "OK", "", std::to_string(number)));
    } else if (path == "/slow-head") {
      wait_for_stop();
      open = false;
    } else if (path == "/slow-body" || path == "/drop-body") {
      // Written by hand because response() would state the true length of 10.
      connection.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
      if (path == "/slow-body") wait_for_stop();
      open = false;
    } else if (path == "/endless") {
      // Without a Content-Length the body ends only when the connection closes, so the client
      // keeps reading.
      connection.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      const std::string chunk(64 * 1024, 'x');
      // Ends when a write fails, either because the client left or because the destructor shut the
      // socket down.
      while (!stopping_ && connection.write(chunk)) {
      }
      open = false;
    } else if (path == "/drop") {
      open = false;
    } else {
      open = connection.write(response(404, "Not Found", "", "no such route"));
    }
  }
  {
    // Removed from the list before closing: a closed descriptor number can be reused, and the
    // destructor would then shut down an unrelated socket.
    std::lock_guard guard(mutex_);
    std::erase(open_fds_, fd);
  }
  if (connection.ssl != nullptr) {
    SSL_shutdown(connection.ssl);
    SSL_free(connection.ssl);
  }
  ::close(fd);
}

}  // namespace tamso::web::testing
