#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the client tests, optionally over TLS with a
// certificate made when it starts. Each connection gets its own thread; routes by path:
//   /echo            200, the body is the request head, a blank line and the request body
//   /status/N        status N
//   /redirect/N      302 to /redirect/N-1; /redirect/0 answers 200 "done"
//   /loop            302 to itself
//   /redirect-to?U   302 to U
//   /gzip /deflate /br /zstd   kCompressedText, compressed with that encoding
//   /broken-gzip     Content-Encoding gzip over bytes that are not gzip
//   /headers         repeated Set-Cookie headers and a value with a byte above 0x7E
//   /conn            the number of the connection that carries the request
//   /slow-head       no answer until the server stops
//   /slow-body       a head promising 100 bytes, 10 bytes, then nothing until the server stops
//   /drop            closes the connection without an answer
//   /drop-body       a head promising 100 bytes, 10 bytes, then closes
//   /endless         a head without length, then bytes until the client goes away
// A request whose target is an absolute URL (as sent to a proxy) is answered like /echo.
// Routes added with add_route() are answered before these.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamso::web::testing {

inline constexpr std::string_view kCompressedText = "The same text in every encoding, repeated. The same text.";

/// `text` compressed with "gzip", "deflate", "br" or "zstd".
std::string compress_text(std::string_view encoding, std::string_view text);

class TestServer {
 public:
  /// Starts listening on 127.0.0.1 with a free port; with `tls` the server speaks HTTPS with a
  /// fresh self-signed certificate for 127.0.0.1 and localhost.
  explicit TestServer(bool tls = false);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:PORT" + path (https with TLS).
  std::string url(std::string_view path) const;
  /// PEM file holding the server's certificate (TLS only).
  const std::string& certificate_file() const { return cert_file_; }
  /// Connections accepted so far.
  int connections() const { return connections_.load(); }
  /// The head of the last request received (request line and headers, CRLF line ends).
  std::string last_request_head() const;
  /// Answers `path` (query ignored) with `status` and `reason`, the header lines `headers` (each
  /// ended by CRLF; Content-Length is added) and `body`. Replaces an earlier route of the path.
  void add_route(std::string path, int status, std::string reason, std::string headers, std::string body);

 private:
  struct Tls;
  void accept_loop();
  void serve(int fd, int number);
  void wait_for_stop();

  bool tls_;
  std::unique_ptr<Tls> tls_state_;
  std::string cert_file_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::string last_head_;
  std::map<std::string, std::string> routes_;  // path -> the whole response
  std::thread acceptor_;
};

}  // namespace tamso::web::testing
