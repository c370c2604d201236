#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: it answers each request through a handler and
// records what it received. One connection at a time, closed after each answer.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamso::auth::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct CannedResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hang = false;  // answer nothing until the server stops
};

class StandInServer {
 public:
  using Handler = std::function<CannedResponse(const ReceivedRequest&)>;

  explicit StandInServer(Handler handler);
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:PORT".
  std::string base_url() const;
  /// Every request received so far, in order.
  std::vector<ReceivedRequest> requests() const;

 private:
  void serve();
  void answer(int client);

  Handler handler_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopped_changed_;
  bool stopped_ = false;
  std::vector<ReceivedRequest> requests_;
  std::thread thread_;
};

}  // namespace tamso::auth::testing
