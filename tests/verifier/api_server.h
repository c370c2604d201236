#pragma once
// A small JSON API on 127.0.0.1 for end-to-end runs: a store of pets.
//   GET /pets          200, the list of pets
//   GET /pets/{id}     200, the pet, or 404 {"error": "not found"}
//   POST /pets         201, the request body echoed
//   anything else      404
// One connection per request (the answer closes it). It counts requests and the time spent
// answering them, from the complete request to the last byte written.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tamso::verifier::testing {

class ApiServer {
 public:
  ApiServer();
  ~ApiServer();
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;

  /// "http://127.0.0.1:PORT".
  std::string url() const;
  int requests() const { return requests_.load(); }
  /// Time spent answering, summed over every request.
  std::chrono::nanoseconds busy_time() const { return std::chrono::nanoseconds(busy_ns_.load()); }
  /// Request lines received ("GET /pets/1"), in order.
  std::vector<std::string> request_lines() const;

 private:
  void accept_loop();
  void serve(int fd);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::atomic<std::int64_t> busy_ns_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread acceptor_;
};

}  // namespace tamso::verifier::testing
