#pragma once
// A loopback HTTP/1.1 server for the http global's tests: each path answers a canned raw
// response, and the last request is kept for inspection. One connection at a time, closed after
// each answer.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tamso::script_engine::testing {

class CannedServer {
 public:
  /// Listens on 127.0.0.1 with a free port.
  CannedServer();
  ~CannedServer();
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  /// Answers requests for `path` (the target without its query) with `status`, the given extra
  /// header lines (each ending in "\r\n") and `body`. Other paths answer 404.
  void route(const std::string& path, int status, const std::string& headers, const std::string& body);

  /// "http://127.0.0.1:PORT" + path.
  std::string url(std::string_view path) const;

  /// The last request: its head (request line and headers, CRLF line ends) and its body.
  std::string last_head() const;
  std::string last_body() const;

 private:
  void serve();
  void answer(int fd);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> responses_;
  std::string last_head_;
  std::string last_body_;
  std::thread thread_;
};

}  // namespace tamso::script_engine::testing
