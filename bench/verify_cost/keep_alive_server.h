#pragma once
// A minimal HTTP/1.1 server on 127.0.0.1 that keeps connections open: GET /pets/1 and /pets/2 answer
// one pet as JSON, anything else 404. One thread per connection. It notes when the first request
// after `reset` arrived, to time a program's start-up from outside.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <set>

class KeepAliveServer {
 public:
  KeepAliveServer();
  ~KeepAliveServer();
  KeepAliveServer(const KeepAliveServer&) = delete;
  KeepAliveServer& operator=(const KeepAliveServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const;
  /// Forgets the first request's time and the counts.
  void reset();
  /// When the first request since `reset` arrived; the epoch when none did.
  std::chrono::steady_clock::time_point first_request() const;
  int requests() const { return requests_.load(); }
  int connections() const { return connections_.load(); }

 private:
  void accept_loop();
  void serve(int fd);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> first_ns_{0};
  std::atomic<int> requests_{0};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::atomic<int> active_{0};
  std::set<int> open_fds_;
  std::thread acceptor_;
};
