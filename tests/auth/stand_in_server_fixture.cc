#include "auth/stand_in_server.h"

#include <cctype>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace tamso::auth::testing {

StandInServer::StandInServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the stand-in server could not listen");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

StandInServer::~StandInServer() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopped_changed_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::string StandInServer::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::vector<ReceivedRequest> StandInServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void StandInServer::serve() {
  for (;;) {
    pollfd waiting{listener_, POLLIN, 0};
    ::poll(&waiting, 1, 50);
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
    }
    if ((waiting.revents & POLLIN) == 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

namespace {

bool read_request(int client, ReceivedRequest& request) {
  std::string data;
  char buffer[4096];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    data.append(buffer, std::size_t(got));
  }
  std::string head = data.substr(0, head_end);
  std::string rest = data.substr(head_end + 4);
  auto line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  auto space = request_line.find(' ');
  request.method = request_line.substr(0, space);
  request.target = request_line.substr(space + 1, request_line.rfind(' ') - space - 1);
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers[name] = value;
    pos = end + 2;
  }
  std::size_t length = request.headers.contains("content-length") ? std::stoul(request.headers["content-length"]) : 0;
  while (rest.size() < length) {
    ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    rest.append(buffer, std::size_t(got));
  }
  request.body = rest.substr(0, length);
  return true;
}

}  // namespace

void StandInServer::answer(int client) {
  ReceivedRequest request;
  if (!read_request(client, request)) return;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  CannedResponse response = handler_(request);
  if (response.hang) {
    std::unique_lock lock(mutex_);
    stopped_changed_.wait(lock, [this] { return stopped_; });
    return;
  }
  std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nConnection: close\r\n", response.status,
                                response.reason, response.body.size());
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "\r\n" + response.body;
  std::string_view pending = out;
  while (!pending.empty()) {
    ssize_t sent = ::send(client, pending.data(), pending.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    pending.remove_prefix(std::size_t(sent));
  }
}

}  // namespace tamso::auth::testing
