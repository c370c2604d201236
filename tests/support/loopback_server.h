#pragma once
// The HTTP server of the tests and benchmarks: it listens on 127.0.0.1 only, on a port the system
// picks, answers each request from a table of routes or a handler, and records what it received.
// Answers go through cpp-httplib. A raw mode reads requests and writes answers byte for byte
// itself, for the client tests that check the wire: request heads echoed exactly, method tokens
// cpp-httplib refuses, reason phrases and header order of our choosing. In either mode an answer
// may be raw bytes, cut off, held until the server stops, or endless. Each connection has its own
// thread; the destructor ends them all and joins them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamso::support::testing {

class TestCertificate;

/// A request as it arrived.
struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case; a repeated name keeps its last value
  std::string body;
  std::string head;  // the request line and header lines as received, each ended by CRLF
  int connection = 0;  // the number of the connection that carried it, from 1
  std::chrono::steady_clock::time_point received;  // when its head was complete
};

/// Header lines in the order they are written.
using HeaderLines = std::vector<std::pair<std::string, std::string>>;

/// What the server sends back for one request.
struct Answer {
  int status = 200;
  std::string reason = "OK";  // written in raw mode; cpp-httplib writes the standard phrase
  HeaderLines headers;
  std::string body;
  bool hang = false;  // nothing (but `raw`) is written until the server stops; then the connection ends
  std::optional<std::string> raw;  // these bytes as they are, instead of a head and body
  bool close = false;  // the connection ends after the answer
  bool endless = false;  // after `raw`, bytes until the client goes away
};

using Handler = std::function<Answer(const RecordedRequest&)>;

struct ServerOptions {
  bool tls = false;  // HTTPS with a fresh self-signed certificate for 127.0.0.1 and localhost
  bool raw = false;  // requests read and answers written by this server, not cpp-httplib
  bool keep_alive = false;  // otherwise every answer says "Connection: close" and ends its connection
};

class LoopbackServer {
 public:
  /// Starts listening. Requests whose path has no route go to `handler`, or get 404 without one.
  explicit LoopbackServer(Handler handler = nullptr, ServerOptions options = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:PORT" + path ("https" with TLS).
  std::string url(std::string_view path = "") const;
  /// PEM file of the certificate, the only root a client needs (TLS only).
  const std::string& certificate_file() const;

  /// Answers requests for `path` (the target without its query) with `answer`, before the
  /// handler; replaces an earlier route of the path.
  void route(std::string path, Answer answer);

  /// Every request received so far, in order.
  std::vector<RecordedRequest> requests() const;
  /// The last request received; an empty record before the first.
  RecordedRequest last_request() const;
  /// "METHOD target" of every request so far, in order.
  std::vector<std::string> request_lines() const;
  /// Connections accepted so far.
  int connections() const;
  /// Time spent answering, from the complete request to the last byte written, over every request.
  std::chrono::nanoseconds busy_time() const;
  /// Forgets the requests, connections and time counted so far.
  void forget();

 private:
  class Engine;
  class Connection;
  struct State;

  std::unique_ptr<TestCertificate> certificate_;
  std::unique_ptr<State> state_;
  std::unique_ptr<Engine> engine_;
  std::uint16_t port_ = 0;
};

}  // namespace tamso::support::testing
